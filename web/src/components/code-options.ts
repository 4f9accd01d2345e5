// Options of a drop-down made from a list of codes, each named by the view's own rule for that
// code in the page's language (a priority, a project's state, a member's role, a folder's kind).
import type { SelectOption } from "./Select";

type Translate = (hu: string, en: string) => string;

export function codeOptions<T extends string>(
  codes: readonly T[],
  label: (code: T, tr: Translate) => string,
  tr: Translate,
): SelectOption<T>[] {
  return codes.map((code) => ({ value: code, label: label(code, tr) }));
}
