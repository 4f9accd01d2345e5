// Options of a drop-down made from a list: state codes named in the page's language, records
// named by their name, or plain words that name themselves; a filter's list led by its "all" choice.
import type { ReactNode } from "react";
import { stateText } from "../helpers/state-names";
import type { SelectOption } from "./Select";

export function stateOptions<T extends string>(
  codes: readonly T[],
  tr: (hu: string, en: string) => string,
): SelectOption<T>[] {
  return codes.map((code) => ({ value: code, label: stateText(code, tr) }));
}

/** One option a record: its id the value, its name the label. */
export function namedOptions(records: readonly { id: string; name: string }[]): SelectOption<string>[] {
  return records.map((record) => ({ value: record.id, label: record.name }));
}

/** Choices whose label is their value (folder names, labels, plain words). */
export function valueOptions<T extends string>(values: readonly T[]): SelectOption<T>[] {
  return values.map((value) => ({ value, label: value }));
}

/** A filter's choices led by the choice that filters nothing, stored as "all" and named `label`. */
export function withAllOption<T extends string>(
  label: ReactNode,
  options: readonly SelectOption<T>[],
): SelectOption<T | "all">[] {
  return [{ value: "all", label }, ...options];
}

/**
 * The choices of a record's drop-down whose stored value may name a record that is gone (deleted
 * since it was chosen): such a value leads the choices under `goneLabel`, so that the drop-down
 * says so instead of showing nothing or another record, until another one is chosen.
 */
export function withGoneOption<T extends string>(
  options: readonly SelectOption<T>[],
  value: T,
  goneLabel: string,
): SelectOption<T>[] {
  if (!value || options.some((option) => option.value === value)) return [...options];
  return [{ value, label: goneLabel }, ...options];
}
