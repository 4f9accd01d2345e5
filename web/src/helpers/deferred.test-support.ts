// For tests of what happens while an answer is awaited: a promise the test settles when it
// chooses, and one round for what an already settled promise lets run on. Never part of the page.
import { act } from "react";

/** A promise with its resolve and reject handed to the test. */
export function deferred<T = void>() {
  let settle = { resolve: (_: T) => {}, reject: (_: unknown) => {} };
  const promise = new Promise<T>((resolve, reject) => (settle = { resolve, reject }));
  return { promise, ...settle };
}

/** Lets every promise already settled run on, and the renders they asked for. */
export const settled = () => act(async () => await new Promise((resolve) => setTimeout(resolve, 0)));
