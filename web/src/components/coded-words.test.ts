import { describe, expect, it } from "vitest";
import { english, hungarian } from "../i18n/fixed-language.test-support";
import { codeWords } from "./coded-words";

const kTable = { added: ["új", "added"], deleted: ["törölve", "deleted"] } as const;

describe("codeWords", () => {
  it.each([
    ["added", english, "added"],
    ["added", hungarian, "új"],
    ["deleted", english, "deleted"],
  ])("gives the words of %s in the page's language", (code, tr, words) => {
    expect(codeWords(kTable, code, tr)).toBe(words);
  });

  it.each(["renamed", "", "toString", "constructor", "__proto__"])(
    "knows nothing of %j, not even the names every object has",
    (code) => {
      expect(codeWords(kTable, code, english)).toBeNull();
    },
  );
});
