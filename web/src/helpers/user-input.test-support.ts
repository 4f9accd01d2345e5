// For component tests: a user's key presses and typing, delivered the way the browser and React
// see them. Never part of the page.
import { act } from "react";

/** A keydown that bubbles up from the target and that a handler may cancel. */
export function pressKey(key: string, target: EventTarget = document.body): void {
  act(() => {
    target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
  });
}

/** Types into the box the way React sees a user's input: the value set natively, then an input event. */
export function typeInto(input: HTMLInputElement, text: string): void {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    setter.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
