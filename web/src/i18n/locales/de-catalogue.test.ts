import { describe, expect, it } from "vitest";
import catalogue from "./de";
import { fillPlaceholders } from "../translate";

// The placeholders a text carries, as fillPlaceholders recognises them, sorted.
function placeholders(text: string): string[] {
  return (text.match(/\{[A-Za-z0-9_]+\}/g) ?? []).sort();
}

const entries = Object.entries(catalogue);

describe("de catalogue", () => {
  it("has entries", () => {
    expect(entries.length).toBeGreaterThan(1000);
  });

  it("has no empty translation", () => {
    expect(entries.filter(([, de]) => de.trim() === "").map(([en]) => en)).toEqual([]);
  });

  it("keeps every English placeholder, and adds none", () => {
    const mismatched = entries
      .filter(([en, de]) => placeholders(en).join() !== placeholders(de).join())
      .map(([en, de]) => `${en} -> ${de}`);
    expect(mismatched).toEqual([]);
  });

  it("keeps the leading and trailing spaces of the English text", () => {
    const edge = (text: string) => [/^\s*/.exec(text)?.[0], /\s*$/.exec(text)?.[0]];
    const changed = entries.filter(([en, de]) => edge(en).join("|") !== edge(de).join("|")).map(([en]) => en);
    expect(changed).toEqual([]);
  });

  it("fills a translated text's placeholders", () => {
    expect(fillPlaceholders(catalogue["Saved to {0}"], ["/tmp/a.txt"])).toBe("Gespeichert unter /tmp/a.txt");
    expect(fillPlaceholders(catalogue["Task created: {title}"], { title: "X" })).toBe("Aufgabe erstellt: X");
  });
});
