// For component tests: a fresh container in the document with a React root on it for each test,
// unmounted and removed after it. Never part of the page.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach } from "vitest";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface MountedRoot {
  container: HTMLDivElement;
  root: Root;
}

/** Registers the per-test container and root. With `clearStorage` localStorage is emptied first;
 *  with `language` that interface language is stored. */
export function mountedRoot(options: { language?: string; clearStorage?: boolean } = {}): MountedRoot {
  const mounted = {} as MountedRoot;
  beforeEach(() => {
    if (options.clearStorage) localStorage.clear();
    if (options.language) localStorage.setItem("varmello2-lang", options.language);
    mounted.container = document.createElement("div");
    document.body.appendChild(mounted.container);
    mounted.root = createRoot(mounted.container);
  });
  afterEach(() => {
    act(() => mounted.root.unmount());
    mounted.container.remove();
  });
  return mounted;
}
