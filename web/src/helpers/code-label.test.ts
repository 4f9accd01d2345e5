import { describe, expect, it } from "vitest";
import { english, hungarian } from "../i18n/fixed-language.test-support";
import { codeLabel } from "./code-label";

const kLevels = { full_remote: ["Teljes irányítás", "Full control"], hidden: ["Rejtett", "Hidden"] } as const;

describe("codeLabel", () => {
  it.each([
    ["full_remote", "Full control", "Teljes irányítás"],
    ["hidden", "Hidden", "Rejtett"],
    // Codes the table lacks, a blank one and the names of an object's own methods stay as stored.
    ["some_new_level", "some_new_level", "some_new_level"],
    ["", "", ""],
    ["toString", "toString", "toString"],
    ["constructor", "constructor", "constructor"],
  ])("shows %j as %j in English and %j in Hungarian", (code, en, hu) => {
    expect([english, hungarian].map((tr) => codeLabel(kLevels, code, tr))).toEqual([en, hu]);
  });
});
