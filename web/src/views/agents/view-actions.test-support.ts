// For the agents' and models' view tests: the view's requests let through, a test id looked up in
// the mounted view, and a click that waits for what it started. Never part of the page.
import { act } from "react";

/** Lets the answers of the requests made so far, and the renders they cause, come through. */
export const settle = () =>
  act(async () => {
    for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  });

/** The first element of a test id below `scope`. */
export const byTestId = <T extends Element = HTMLElement>(scope: ParentNode, id: string) =>
  scope.querySelector<T>(`[data-testid="${id}"]`)!;

/** A click on `element`, then `settle`. */
export const click = async (element: Element) => {
  await act(async () => {
    element.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });
  await settle();
};
