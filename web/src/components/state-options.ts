// The options of a drop-down over state codes, each named in the page's language.
import { stateText } from "../helpers/state-names";
import type { SelectOption } from "./Select";

export function stateOptions<T extends string>(
  codes: readonly T[],
  tr: (hu: string, en: string) => string,
): SelectOption<T>[] {
  return codes.map((code) => ({ value: code, label: stateText(code, tr) }));
}
