import { describe, expect, it } from "vitest";
import catalogue from "./es";

// The placeholders fillPlaceholders replaces, sorted so their order in a sentence may change.
function placeholders(text: string): string[] {
  return (text.match(/\{[A-Za-z0-9_]+\}/g) ?? []).sort();
}

describe("es catalogue", () => {
  const entries = Object.entries(catalogue);

  it("holds entries", () => {
    expect(entries.length).toBeGreaterThan(0);
  });

  it("has no empty translation", () => {
    const empty = entries.filter(([, value]) => typeof value !== "string" || value.trim() === "").map(([key]) => key);
    expect(empty).toEqual([]);
  });

  it("keeps every placeholder of the English key", () => {
    const mismatched = entries
      .filter(([key, value]) => placeholders(key).join(",") !== placeholders(value).join(","))
      .map(([key, value]) => `${key} → ${value}`);
    expect(mismatched).toEqual([]);
  });

  it("keeps the leading and trailing spaces of the English key", () => {
    const mismatched = entries
      .filter(([key, value]) => /^\s/.test(key) !== /^\s/.test(value) || /\s$/.test(key) !== /\s$/.test(value))
      .map(([key]) => key);
    expect(mismatched).toEqual([]);
  });
});
