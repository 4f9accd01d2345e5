// The language studio's rules: the rows of translatable texts, each text's check, the file
// formats it reads and writes (full JSON, missing-only JSON, CSV, flat JSON) and the merge of
// imported strings into the working copy.
import { guardCsvFormula, unguardCsvFormula } from "../../helpers/csv-formula-guard";
import { csvRecords } from "../../helpers/csv-records";
import { KEYED_CATALOG } from "../../i18n/keyed-catalog";
import { baseSubtag } from "../../i18n/languages";

export interface StudioRow {
  id: string;
  kind: "core" | "phrase";
  group: string;
  hu: string;
  en: string;
  placeholders: string[];
}

export type RowStatus = "missing" | "placeholder_error" | "hu_leak" | "ok";

const kAllowedHungarian = new Set([
  "Monitor #{0}",
  "Mikrofon:",
  "Mikrofon ({0})",
  "Kamera ({0})",
  "Lista (- )",
  "Kategória",
  "Kód (`kód`)",
  "E-mail / Quendrial ID…",
  "Tabulátor",
  "1/3 Hardver",
]);

export function placeholdersOf(text: string): string[] {
  const names = new Set<string>();
  for (const match of text.matchAll(/\{([A-Za-z0-9_]+)\}/g)) names.add(match[1]);
  return [...names].sort();
}

/** The phrase rows' sources: the base catalogue's pairs in its order (with their Hungarian text
 *  and module tag), then every other English source the locale catalogues translate. */
export function phraseSources(
  base: Readonly<Record<string, readonly [string, string]>>,
  tables: Readonly<Record<string, Readonly<Record<string, string>>>>,
): Array<{ en: string; hu?: string; group?: string }> {
  const phrases: Array<{ en: string; hu?: string; group?: string }> = Object.entries(base).map(([en, [hu, group]]) => ({
    en,
    hu,
    group,
  }));
  const seen = new Set(Object.keys(base));
  for (const table of Object.values(tables))
    for (const key of Object.keys(table)) {
      if (seen.has(key)) continue;
      seen.add(key);
      phrases.push({ en: key });
    }
  return phrases;
}

/** Core rows (keyed catalogue, its order), then phrase rows (English source, Hungarian when known). */
export function buildRows(phrases: ReadonlyArray<{ en: string; hu?: string; group?: string }>): StudioRow[] {
  const rows: StudioRow[] = Object.keys(KEYED_CATALOG.hu).map((key) => ({
    id: key,
    kind: "core",
    group: "Core UI",
    hu: KEYED_CATALOG.hu[key] ?? key,
    en: KEYED_CATALOG.en[key] ?? key,
    placeholders: placeholdersOf(KEYED_CATALOG.en[key] ?? key),
  }));
  const seen = new Set(rows.map((row) => row.id));
  for (const phrase of phrases) {
    if (seen.has(phrase.en)) continue;
    seen.add(phrase.en);
    rows.push({
      id: phrase.en,
      kind: "phrase",
      group: phrase.group || "Core UI",
      hu: phrase.hu || phrase.en,
      en: phrase.en,
      placeholders: placeholdersOf(phrase.en),
    });
  }
  return rows;
}

/** Every distinct group of the rows with its row count, sorted by name. */
export function moduleGroups(rows: readonly StudioRow[]): Array<{ group: string; count: number }> {
  const counts = new Map<string, number>();
  for (const row of rows) counts.set(row.group, (counts.get(row.group) ?? 0) + 1);
  return [...counts]
    .map(([group, count]) => ({ group, count }))
    .sort((a, b) => (a.group < b.group ? -1 : a.group > b.group ? 1 : 0));
}

export function rowStatus(row: StudioRow, text: string | undefined, code: string): RowStatus {
  const value = (text ?? "").trim();
  if (value === "") return "missing";
  const have = placeholdersOf(value);
  if (have.length !== row.placeholders.length || have.some((name, i) => name !== row.placeholders[i])) {
    return "placeholder_error";
  }
  if (baseSubtag(code) !== "hu" && !kAllowedHungarian.has(value)) {
    if (/[őűŐŰ]/.test(value)) return "hu_leak";
    if (row.hu !== row.en && value === row.hu && row.hu.length > 8) return "hu_leak";
  }
  return "ok";
}

export function isUntranslatedCopy(row: StudioRow, text: string | undefined, code: string): boolean {
  return baseSubtag(code) !== "en" && (text ?? "") === row.en && row.en.length > 8;
}

export interface StudioStats {
  total: number;
  core: number;
  phrase: number;
  translated: number;
  missing: number;
  placeholderErrors: number;
  huLeaks: number;
  modified: number;
  percent: number;
}

export function studioStats(
  rows: readonly StudioRow[],
  working: Readonly<Record<string, string>>,
  baseline: Readonly<Record<string, string>>,
  code: string,
): StudioStats {
  const stats: StudioStats = {
    total: rows.length,
    core: 0,
    phrase: 0,
    translated: 0,
    missing: 0,
    placeholderErrors: 0,
    huLeaks: 0,
    modified: 0,
    percent: 0,
  };
  for (const row of rows) {
    if (row.kind === "core") stats.core += 1;
    else stats.phrase += 1;
    const status = rowStatus(row, working[row.id], code);
    if (status === "missing") stats.missing += 1;
    else stats.translated += 1;
    if (status === "placeholder_error") stats.placeholderErrors += 1;
    if (status === "hu_leak") stats.huLeaks += 1;
    if ((working[row.id] ?? "").trim() !== (baseline[row.id] ?? "").trim()) stats.modified += 1;
  }
  stats.percent = rows.length === 0 ? 0 : Math.round((stats.translated / rows.length) * 1000) / 10;
  return stats;
}

/** Trimmed texts, empty ones dropped. */
export function savedStrings(working: Readonly<Record<string, string>>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [key, value] of Object.entries(working)) {
    const text = value.trim();
    if (text !== "") out[key] = text;
  }
  return out;
}

export function normalizeLocaleCode(text: string): string {
  return text
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9_-]/g, "");
}

export function fullLocaleJson(code: string, name: string, working: Readonly<Record<string, string>>): string {
  return `${JSON.stringify(
    { code, name: name.trim() || code.toUpperCase(), schema: "quendrial-locale-v2", strings: savedStrings(working) },
    null,
    2,
  )}\n`;
}

const kLocaleCsvHeader = "key,kind,group,hu,en,translation";

// Every cell passes the formula guard: the texts may come from a pack imported from elsewhere,
// and the file is meant to be opened in a spreadsheet by a translator.
function csvField(value: string): string {
  const text = guardCsvFormula(value);
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

export function localeCsv(rows: readonly StudioRow[], working: Readonly<Record<string, string>>): string {
  const lines = [kLocaleCsvHeader];
  for (const row of rows) {
    lines.push([row.id, row.kind, row.group, row.hu, row.en, working[row.id] ?? ""].map(csvField).join(","));
  }
  return `\uFEFF${lines.join("\r\n")}\r\n`;
}

export interface ParsedLocaleFile {
  strings: Record<string, string>;
  code?: string;
  name?: string;
  format: "csv" | "quendrial-json" | "flat-json";
}

function codeFromFileName(fileName: string): string | undefined {
  const code = fileName
    .replace(/^quendrial-/i, "")
    .replace(/\.(json|csv)$/i, "")
    .trim()
    .toLowerCase();
  return code.length >= 2 && code.length <= 16 ? code : undefined;
}

function textValues(record: Record<string, unknown>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [key, value] of Object.entries(record)) {
    if (typeof value === "string" && value.trim() !== "") out[key] = value;
  }
  return out;
}

/** Reads an imported locale file; throws with the format's message when it cannot. */
export function parseLocaleFile(raw: string, fileName: string): ParsedLocaleFile {
  const text = raw.replace(/^\uFEFF/, "").trim();
  const csv = /\.csv$/i.test(fileName) || (!text.startsWith("{") && /^"?key"?\s*,/i.test(text));
  if (csv) {
    const records = csvRecords(text, ",");
    if (records.length < 2) throw new Error("Empty CSV locale file.");
    const header = records[0].map((cell) => cell.trim().toLowerCase());
    // This program's own export takes its formula guard off again; another file keeps its cells.
    const cell = header.join(",") === kLocaleCsvHeader ? unguardCsvFormula : (text: string) => text;
    const keyColumn = header.indexOf("key");
    if (keyColumn < 0) throw new Error("CSV header must contain 'key' column.");
    const named = header.indexOf("translation");
    const column = named >= 0 ? named : header.length - 1;
    const strings: Record<string, string> = {};
    for (const record of records.slice(1)) {
      const key = cell(record[keyColumn] ?? "").trim();
      const value = cell(record[column] ?? "");
      if (key !== "" && value.trim() !== "") strings[key] = value;
    }
    return { strings, code: codeFromFileName(fileName), format: "csv" };
  }
  // The closing fence is taken off by hand: a pattern with blanks before the fence retried
  // every blank of a long run inside the file (time growing with the square of its length).
  const opened = text.replace(/^```(?:json)?\s*/i, "");
  const body = opened.endsWith("```") ? opened.slice(0, -3).trimEnd() : opened;
  const parsed = JSON.parse(body);
  if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) throw new Error("Expected JSON object.");
  if (parsed.strings && typeof parsed.strings === "object" && !Array.isArray(parsed.strings)) {
    return {
      strings: textValues(parsed.strings),
      ...(typeof parsed.code === "string" ? { code: parsed.code.trim().toLowerCase() } : {}),
      ...(typeof parsed.name === "string" ? { name: parsed.name.trim() } : {}),
      format: "quendrial-json",
    };
  }
  return { strings: textValues(parsed), code: codeFromFileName(fileName), format: "flat-json" };
}

export function mergeStrings(
  working: Readonly<Record<string, string>>,
  imported: Readonly<Record<string, string>>,
  rowIds: ReadonlySet<string>,
  mode: "merge" | "overwrite",
): { working: Record<string, string>; applied: number; skipped: number; unknown: number } {
  const next = { ...working };
  let applied = 0;
  let skipped = 0;
  let unknown = 0;
  for (const [key, value] of Object.entries(imported)) {
    if (!rowIds.has(key)) {
      unknown += 1;
      continue;
    }
    if (value.trim() === "" || (mode === "merge" && (next[key] ?? "").trim() !== "")) {
      skipped += 1;
      continue;
    }
    next[key] = value.trim();
    applied += 1;
  }
  return { working: next, applied, skipped, unknown };
}

/** The prompt of an outside translator's batch. */
export function aiBatchPrompt(name: string, code: string, rows: readonly StudioRow[]): string {
  const items = Object.fromEntries(rows.map((row) => [row.id, { en: row.en, hu: row.hu }]));
  return [
    `Translate the following Quendrial Zozuz UI strings into ${name || code.toUpperCase()} (locale code: "${code}").`,
    "Strict rules:",
    "1. Return ONLY a valid flat JSON object mapping each exact key -> translated string (no markdown explanation).",
    "2. Preserve ALL placeholders like {0}, {1}, {name} verbatim.",
    "3. Keep brand names (Quendrial Zozuz, Varmello, Brindlet, Haldervinor, Murrowen, Cobrelane, Wendalor, Thaddrien, Lintorve, BLAKE3) unchanged.",
    "4. Keep UI button/tab labels concise.",
    "",
    JSON.stringify(items, null, 2),
  ].join("\n");
}
