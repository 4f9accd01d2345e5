// Saves that name the revision of the copy they were made from: the service refuses (409) a
// save of a record that another window changed since it was loaded, so that two windows never
// silently undo each other's changes. A view sends only the fields the user changed.
import { RequestFailure } from "../shell/connection";

export const STALE_RECORD_TEXT = {
  hu: "A rekordot időközben egy másik ablak módosította. Töltsd újra.",
  en: "This record was changed in another window since you opened it. Reload to see the change.",
} as const;

export const RELOAD_TEXT = { hu: "Újratöltés", en: "Reload" } as const;

/** Said when a change was made to a record that another window deleted meanwhile. */
export const GONE_RECORD_TEXT = {
  hu: "Ez a rekord már nem létezik: időközben törölték.",
  en: "This record no longer exists: it was deleted in the meantime.",
} as const;

/** Whether a request about one record failed because the record is not there any more (404). */
export function isGoneRecord(failure: unknown): boolean {
  return failure instanceof RequestFailure && failure.status === 404;
}

/** Whether a bulk edit's answer says it changed none of the records it named (they are gone). */
export function changedNone(answer: unknown): boolean {
  return (answer as { updated?: unknown } | null)?.updated === 0;
}

/** Whether a failed save was refused because the record changed in another window. */
export function isStaleSave(failure: unknown): boolean {
  return failure instanceof RequestFailure && failure.status === 409;
}

/** The fields of `next` (among `keys`) whose value differs from `base`'s. */
export function changedFields<T extends object, K extends keyof T>(
  base: T,
  next: T,
  keys: readonly K[],
): Partial<Pick<T, K>> {
  const changed: Partial<Pick<T, K>> = {};
  for (const key of keys) {
    if (JSON.stringify(base[key]) !== JSON.stringify(next[key])) changed[key] = next[key];
  }
  return changed;
}
