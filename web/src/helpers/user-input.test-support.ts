// For component tests: a user's key presses, typing and choices, delivered the way the browser and
// React see them. Never part of the page.
import { act } from "react";

/** A keydown that bubbles up from the target and that a handler may cancel. */
export function pressKey(key: string, target: EventTarget = document.body): void {
  act(() => {
    target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
  });
}

/** A text box, a text area or a drop-down: the controls whose value a user enters. */
export type ValueControl = HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement;

/**
 * Enters `value` into `control` the way React sees a user's entry: the value set natively, then
 * an input event (a change event for a drop-down). For use inside `act`.
 */
export function enterValue(control: ValueControl, value: string): void {
  const prototype =
    control instanceof HTMLSelectElement
      ? HTMLSelectElement.prototype
      : control instanceof HTMLTextAreaElement
        ? HTMLTextAreaElement.prototype
        : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(prototype, "value")!.set!.call(control, value);
  control.dispatchEvent(new Event(control instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
}

/** Types into a text box or text area the way React sees a user's input, in one synchronous `act`. */
export function typeInto(box: HTMLInputElement | HTMLTextAreaElement, text: string): void {
  act(() => enterValue(box, text));
}
