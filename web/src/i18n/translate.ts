// The lookup rules of every text the interface shows: keyed texts (`t`), Hungarian/English pairs
// (`tr`) and pairs with placeholders (`trf`), plus the on-demand locale catalogues. A built-in
// language's keyed texts load with its catalogue; Hungarian and English are always there.
import { KEYED_BASE } from "./keyed-catalog-base";
import { BUILTIN_CODES } from "./languages";
import { readLocal, writeLocal } from "../shell/storage";

export type Strings = Readonly<Record<string, string>>;

export const LANGUAGE_KEY = "varmello2-lang";

const kLoaders: Record<string, () => Promise<{ default?: Strings } & Record<string, unknown>>> = {
  de: () => import("./locales/de"),
  es: () => import("./locales/es"),
  tr: () => import("./locales/tr"),
  ro: () => import("./locales/ro"),
  sk: () => import("./locales/sk"),
  sr: () => import("./locales/sr"),
};

export const LOCALE_TABLES: Record<string, Strings> = { de: {}, es: {}, tr: {}, ro: {}, sk: {}, sr: {} };

function keyedColumn(at: number): Record<string, string> {
  return Object.fromEntries(Object.entries(KEYED_BASE).map(([key, row]) => [key, row[at]]));
}

/** The keyed texts of each language the page has: Hungarian and English from the start. */
const kKeyed: Record<string, Strings> = { hu: keyedColumn(0), en: keyedColumn(1) };

/** The other built-in languages' keyed texts; loaded once, with the first catalogue. */
let keyedLocales: Promise<boolean> | null = null;
function loadKeyedLocales(): Promise<boolean> {
  keyedLocales ??= import("./keyed-catalog-locales")
    .then(({ KEYED_LOCALE_ORDER, KEYED_LOCALES }) => {
      KEYED_LOCALE_ORDER.forEach((code, at) => {
        kKeyed[code] = Object.fromEntries(Object.entries(KEYED_LOCALES).map(([key, row]) => [key, row[at]]));
      });
      return true;
    })
    .catch(() => {
      keyedLocales = null; // tried again by the next load
      return false;
    });
  return keyedLocales;
}
const loaded = new Set<string>();
const inFlight = new Map<string, Promise<boolean>>();

export function hasLocaleCatalogue(code: string): boolean {
  return code in kLoaders;
}

export function isLocaleLoaded(code: string): boolean {
  return loaded.has(code);
}

/** Loads a language's catalogue once; a failed load is tried again by the next call. The
 *  loader can be replaced in tests. */
export function ensureLocaleLoaded(code: string, loader = kLoaders[code]): Promise<boolean> {
  if (!hasLocaleCatalogue(code) || !loader) return Promise.resolve(false);
  if (loaded.has(code)) return Promise.resolve(true);
  const running = inFlight.get(code);
  if (running) return running;
  const load = Promise.all([loader(), loadKeyedLocales()])
    .then(([module]) => {
      LOCALE_TABLES[code] = (module.default ?? module) as Strings;
      loaded.add(code);
      return true;
    })
    .catch(() => false)
    .finally(() => inFlight.delete(code));
  inFlight.set(code, load);
  return load;
}

export function forgetLocalesForTest(): void {
  loaded.clear();
  inFlight.clear();
  for (const code of Object.keys(LOCALE_TABLES)) LOCALE_TABLES[code] = {};
  for (const code of Object.keys(kKeyed)) if (code !== "hu" && code !== "en") delete kKeyed[code];
  keyedLocales = null;
}

export function readStoredLanguage(): string {
  const stored = readLocal(LANGUAGE_KEY);
  return stored && stored.trim() !== "" ? stored.trim() : "hu";
}

export function storeLanguage(code: string): void {
  writeLocal(LANGUAGE_KEY, code);
}

function nonEmpty(value: unknown): value is string {
  return typeof value === "string" && value !== "";
}

/** A keyed text: the custom locale's, else the language's own; a built-in language whose texts
 *  have not loaded yet, and any other language, show the English (else Hungarian) text. */
export function lookupKey(lang: string, key: string, custom?: Strings): string {
  if (custom && nonEmpty(custom[key])) return custom[key];
  if (BUILTIN_CODES.has(lang) && kKeyed[lang]) return kKeyed[lang][key] ?? key;
  return kKeyed.en[key] ?? kKeyed.hu[key] ?? key;
}

export function translatePair(lang: string, hu: string, en: string, custom?: Strings): string {
  if (custom) {
    if (nonEmpty(custom[en])) return custom[en];
    if (nonEmpty(custom[hu])) return custom[hu];
  }
  if (lang === "hu") return hu;
  const table = LOCALE_TABLES[lang];
  if (table && nonEmpty(table[en])) return table[en];
  return en;
}

export type FormatArgs = readonly unknown[] | Readonly<Record<string, unknown>>;

/** Replaces "{name}" placeholders in one pass; unknown names stay as they are, braces included. */
export function fillPlaceholders(text: string, args: FormatArgs): string {
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name: string) => {
    if (Array.isArray(args)) {
      if (!/^\d+$/.test(name)) return whole;
      const index = Number(name);
      if (index >= args.length) return whole;
      const value = args[index];
      return value === null || value === undefined ? "" : String(value);
    }
    const record = args as Record<string, unknown>;
    if (!Object.prototype.hasOwnProperty.call(record, name)) return whole;
    const value = record[name];
    return value === null || value === undefined ? "" : String(value);
  });
}

export function formatPair(lang: string, hu: string, en: string, args: FormatArgs, custom?: Strings): string {
  return fillPlaceholders(translatePair(lang, hu, en, custom), args);
}

/** A `trf` made from a `tr`, for rules that are handed only the pair lookup: the chosen text with
 *  its placeholders filled. */
export function trfFrom(tr: (hu: string, en: string) => string) {
  return (hu: string, en: string, args: FormatArgs): string => fillPlaceholders(tr(hu, en), args);
}
