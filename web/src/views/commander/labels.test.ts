import { describe, expect, it } from "vitest";
import { translatePair } from "../../i18n/translate";
import { codeLabel, knownCodes, type LabelGroup } from "./labels";

// Every code the commander's selects and filters offer reads as a word of the page's language.
const kOffered: Array<[LabelGroup, string[]]> = [
  ["conflict", ["overwrite_newer", "overwrite", "skip", "rename"]],
  ["compare_mode", ["metadata", "blake3", "byte_exact"]],
  ["compare_status", ["only_left", "only_right", "different", "equal"]],
  ["case", ["unchanged", "lower", "upper", "title", "snake", "kebab"]],
  ["item", ["failed", "pending", "done", "skipped", "all", "running"]],
  ["history", ["all", "completed", "failed", "deleted_cancelled", "copy", "move", "cloud"]],
];

describe("labels of the service's codes", () => {
  it.each(kOffered)("%s", (group, codes) => {
    expect(knownCodes(group)).toEqual(expect.arrayContaining(codes));
    for (const lang of ["hu", "en"]) {
      const tr = (hu: string, en: string) => translatePair(lang, hu, en);
      for (const code of codes) {
        const label = codeLabel(group, code, tr);
        expect(label).not.toBe(code);
      }
    }
  });
  it("shows an unknown code as it came", () => {
    expect(codeLabel("item", "mystery", (hu) => hu)).toBe("mystery");
  });
  it("reads Hungarian and English", () => {
    expect(codeLabel("compare_status", "only_left", (hu) => hu)).toBe("Csak bal oldalon");
    expect(codeLabel("conflict", "overwrite_newer", (_hu, en) => en)).toBe("Overwrite if newer");
  });
});
