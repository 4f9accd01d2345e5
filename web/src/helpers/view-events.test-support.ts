// For the module views' tests: the frame's props of a view, a view drawn in English with the
// browser state it reads at mount cleared between tests, and a user's clicks, typing, choices,
// chosen files and form submissions delivered the way React sees them, each followed by the
// answers and renders it started. Never part of the page.
import { act, type ReactNode } from "react";
import { expect } from "vitest";
import type { ModuleViewProps } from "../shell/views";
import { renderInLanguage } from "../i18n/in-language.test-support";
import type { MountedRoot } from "./mounted-root.test-support";
import { viewProps } from "./view-props.test-support";
import { enterValue } from "./user-input.test-support";
import { clearViewCacheMemoryForTest } from "./viewCache";
import { forgetKeptState } from "./kept-state";

/** The props the frame gives a module's view in a wide main window; its toasts go to `toasts`. */
export function moduleViewProps(
  moduleId: string,
  toasts: string[],
  extra: Partial<ModuleViewProps> = {},
): ModuleViewProps {
  return viewProps(moduleId, (text) => toasts.push(text), extra);
}

/** Lets the answers of the requests made so far, and the renders they cause, come through. */
export const settle = () =>
  act(async () => {
    for (let i = 0; i < 6; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  });

/** A click on `element` (which must be there), then `settle`. */
export async function click(element: Element | null | undefined): Promise<void> {
  expect(element).toBeTruthy();
  await act(async () => {
    element!.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });
  await settle();
}

/** Types into a text box or text area: the value set natively, then an input event. */
export async function typeText(element: HTMLInputElement | HTMLTextAreaElement, text: string): Promise<void> {
  await act(async () => enterValue(element, text));
}

/** Chooses a value of a drop-down. */
export async function choose(select: HTMLSelectElement, value: string): Promise<void> {
  await act(async () => enterValue(select, value));
}

/**
 * Makes a file input hold `files` as the browser's file list after a user's choice, then fires its
 * change. A stand-in for a file needs only what the code under test reads of it (jsdom's files
 * cannot be read as text or bytes). Then `settle`.
 */
export async function chooseFiles(input: HTMLInputElement, files: readonly object[]): Promise<void> {
  const list = Object.assign([...files], { item: (index: number) => files[index] ?? null });
  Object.defineProperty(input, "files", { configurable: true, value: list });
  await act(async () => {
    input.dispatchEvent(new Event("change", { bubbles: true }));
  });
  await settle();
}

/** Submits a form as Enter in one of its fields does, then `settle`. */
export async function submit(form: Element | null | undefined): Promise<void> {
  expect(form).toBeTruthy();
  await act(async () => {
    form!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
  });
  await settle();
}

/** The first element of a test id below `scope`. */
export const byTestId = <T extends Element = HTMLElement>(scope: ParentNode, id: string) =>
  scope.querySelector<T>(`[data-testid="${id}"]`)!;

/** Draws `view` in English on the test's root and lets its first requests answer. */
export async function mountInEnglish(dom: MountedRoot, view: ReactNode): Promise<void> {
  await renderInLanguage(dom, "en", view);
  await settle();
}

/** Clears the session storage and the view cache's memory, and empties the test's record lists. */
export function freshViewState(...lists: unknown[][]): void {
  sessionStorage.clear();
  clearViewCacheMemoryForTest();
  forgetKeptState();
  for (const list of lists) list.length = 0;
}
