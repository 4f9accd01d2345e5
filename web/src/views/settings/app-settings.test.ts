import { describe, expect, it } from "vitest";
import { boundedNumber, mergeAppSettings } from "./app-settings";

describe("per-module settings", () => {
  it("merges field by field; an absent module takes all defaults", () => {
    const merged = mergeAppSettings({ murrowen: { default_lang: "de" }, lintorve: null });
    expect(merged.murrowen).toEqual({ default_lang: "de", auto_translate: false, record_agent_sessions: true });
    expect(merged.lintorve.font_size).toBe(13);
    expect(merged.vault.auto_lock_minutes).toBe(15);
  });

  it.each([
    ["0", 24, 13, 13],
    ["", 24, 13, 13],
    ["abc", 24, 13, 13],
    ["-4", 24, 13, 13],
    ["1", 24, 13, 1],
    ["18", 24, 13, 18],
    ["30", 24, 13, 24],
    ["0", 240, 15, 15],
    ["240", 240, 15, 240],
  ])("%j (at most %i, default %i) gives %i", (text, max, fallback, expected) => {
    expect(boundedNumber(text, max, fallback)).toBe(expected);
  });
});
