// For the module views' tests: a view drawn in English with its first requests answered, and the
// browser state a view reads at mount cleared between tests. Never part of the page.
import type { ReactNode } from "react";
import { clearViewCacheMemoryForTest } from "../../helpers/viewCache";
import type { MountedRoot } from "../../helpers/mounted-root.test-support";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { settle } from "../projects/view-events.test-support";

/** Draws `view` in English on the test's root and lets its first requests answer. */
export async function mountInEnglish(dom: MountedRoot, view: ReactNode): Promise<void> {
  await renderInLanguage(dom, "en", view);
  await settle();
}

/** Clears the session storage and the view cache's memory, and empties the test's record lists. */
export function freshViewState(...lists: unknown[][]): void {
  sessionStorage.clear();
  clearViewCacheMemoryForTest();
  for (const list of lists) list.length = 0;
}
