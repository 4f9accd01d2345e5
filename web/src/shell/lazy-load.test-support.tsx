// For the tests of parts fetched when first shown: a loader whose first fetches fail as a script
// that cannot be fetched does, and a part drawn with the fetch it starts answered. Never part of
// the page.
import { act, type ComponentType, type ReactElement } from "react";
import { vi } from "vitest";
import type { MountedRoot } from "../helpers/mounted-root.test-support";

/** A loader of `component` whose first `failures` fetches fail. */
export function failingLoader<P>(component: ComponentType<P>, failures: number) {
  let calls = 0;
  return vi.fn(async () => {
    calls += 1;
    if (calls <= failures) throw new TypeError("Failed to fetch dynamically imported module");
    return component;
  });
}

/** Draws `element` (none to take it away), then lets the fetch it started answer. */
export async function showLazy(dom: MountedRoot, element: ReactElement | null): Promise<void> {
  await act(async () => dom.root.render(element));
  await act(async () => {}); // the fetch's answer
}
