import { describe, expect, it } from "vitest";
import { KEYED_CATALOG } from "./keyed-catalog";
import { BUILTIN_LANGUAGES } from "./languages";

const placeholders = (text: string) => [...text.matchAll(/\{[A-Za-z0-9_]+\}/g)].map((m) => m[0]).sort();

// The families of keys and how many each holds.
const kFamilies: Record<string, number> = {
  settings: 68,
  modal: 23,
  pane: 20,
  sync: 20,
  shell: 15,
  viewer: 14,
  store: 12,
  lintorve: 12,
  topbar: 11,
  auth: 11,
  thaddrien: 11,
  fkey: 10,
  picker: 10,
  transfer: 9,
  haldervinor: 9,
  badge: 7,
  help: 6,
  about: 6,
  quickview: 5,
  inspector: 4,
  prompt: 3,
  layout: 3,
  cmd: 3,
  app: 2,
  workspace: 2,
  ops: 2,
  nav: 1,
};

describe("the keyed catalogue", () => {
  const english = KEYED_CATALOG.en;
  const keys = Object.keys(english);

  it("holds the 299 keys of its families", () => {
    expect(keys).toHaveLength(299);
    const counts: Record<string, number> = {};
    for (const key of keys) {
      const family = key.slice(0, key.indexOf("."));
      counts[family] = (counts[family] ?? 0) + 1;
    }
    expect(counts).toEqual(kFamilies);
  });

  it("gives every key a text in each of the eight languages, with the English placeholders", () => {
    expect(Object.keys(KEYED_CATALOG).sort()).toEqual(BUILTIN_LANGUAGES.map((l) => l.code).sort());
    const faults: string[] = [];
    for (const { code } of BUILTIN_LANGUAGES) {
      const table = KEYED_CATALOG[code];
      if (Object.keys(table).length !== keys.length) faults.push(`${code}: ${Object.keys(table).length} keys`);
      for (const key of keys) {
        const text = table[key];
        if (typeof text !== "string" || text.trim() === "") faults.push(`${code} ${key}: no text`);
        else if (placeholders(text).join() !== placeholders(english[key]).join())
          faults.push(`${code} ${key}: placeholders ${placeholders(text)} against ${placeholders(english[key])}`);
      }
    }
    expect(faults).toEqual([]);
  });
});
