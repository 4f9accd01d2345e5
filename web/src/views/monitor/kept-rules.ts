// The alert rules the user edited and did not save, kept for the window's life: leaving the
// monitor for another module and coming back shows the edits (still unsaved) instead of dropping
// them without a word.
import type { MonitorRules } from "./monitor-rules";

export const keptRuleEdit: { rules: MonitorRules | null } = { rules: null };

/** Forgets the kept edit (tests start from a fresh view). */
export function resetKeptRuleEditForTest(): void {
  keptRuleEdit.rules = null;
}
