import { describe, expect, it } from "vitest";
import catalogue from "./sr";
import { fillPlaceholders } from "../translate";

// The placeholders a text carries, as fillPlaceholders recognises them, sorted.
function placeholders(text: string): string[] {
  return (text.match(/\{[A-Za-z0-9_]+\}/g) ?? []).sort();
}

const entries = Object.entries(catalogue);

describe("sr catalogue", () => {
  it("has entries", () => {
    expect(entries.length).toBeGreaterThan(1000);
  });

  it("has no empty translation", () => {
    expect(entries.filter(([, sr]) => sr.trim() === "").map(([en]) => en)).toEqual([]);
  });

  it("keeps every English placeholder, and adds none", () => {
    const mismatched = entries
      .filter(([en, sr]) => placeholders(en).join() !== placeholders(sr).join())
      .map(([en, sr]) => `${en} -> ${sr}`);
    expect(mismatched).toEqual([]);
  });

  it("keeps the leading and trailing spaces of the English text", () => {
    const edge = (text: string) => [/^\s*/.exec(text)?.[0], /\s*$/.exec(text)?.[0]];
    const changed = entries.filter(([en, sr]) => edge(en).join("|") !== edge(sr).join("|")).map(([en]) => en);
    expect(changed).toEqual([]);
  });

  it("fills a translated text's placeholders", () => {
    expect(fillPlaceholders(catalogue["Saved to {0}"], ["/tmp/a.txt"])).toBe("Sačuvano u /tmp/a.txt");
    expect(fillPlaceholders(catalogue["Task created: {title}"], { title: "X" })).toBe("Zadatak kreiran: X");
  });
});
