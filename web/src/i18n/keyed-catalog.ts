// The keyed catalogue: dotted keys with their text in each built-in language (hu, en, de, es,
// tr, ro, sk, sr), the whole of it for the language studio. The page itself starts with the
// Hungarian and English columns only (keyed-catalog-base.ts) and loads the others with their
// language's catalogue (keyed-catalog-locales.ts).
import { KEYED_BASE } from "./keyed-catalog-base";
import { KEYED_LOCALE_ORDER, KEYED_LOCALES } from "./keyed-catalog-locales";

function column(rows: Readonly<Record<string, readonly string[]>>, at: number): Record<string, string> {
  return Object.fromEntries(Object.entries(rows).map(([key, row]) => [key, row[at]]));
}

export const KEYED_CATALOG: Readonly<Record<string, Readonly<Record<string, string>>>> = {
  hu: column(KEYED_BASE, 0),
  en: column(KEYED_BASE, 1),
  ...Object.fromEntries(KEYED_LOCALE_ORDER.map((code, at) => [code, column(KEYED_LOCALES, at)])),
};
