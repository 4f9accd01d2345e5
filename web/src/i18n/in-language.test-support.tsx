// For component tests: draws a tree on the test's mounted root inside the translation provider,
// so the texts read in the language the test names. Never part of the page.
import { act, type ReactNode } from "react";
import type { MountedRoot } from "../helpers/mounted-root.test-support";
import { I18nProvider } from "./I18nProvider";

export function renderInLanguage(dom: MountedRoot, lang: string, tree: ReactNode): Promise<void> {
  return act(async () => dom.root.render(<I18nProvider initialLang={lang}>{tree}</I18nProvider>));
}

/** The same, drawn synchronously; in the stored interface language unless the test names one. */
export function drawTranslated(dom: MountedRoot, tree: ReactNode, lang?: string): void {
  act(() => dom.root.render(<I18nProvider initialLang={lang}>{tree}</I18nProvider>));
}
