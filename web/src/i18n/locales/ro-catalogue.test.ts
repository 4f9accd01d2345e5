import { describe, expect, it } from "vitest";
import catalogue from "./ro";
import { fillPlaceholders } from "../translate";

// The placeholders a text carries, as fillPlaceholders recognises them, sorted.
function placeholders(text: string): string[] {
  return (text.match(/\{[A-Za-z0-9_]+\}/g) ?? []).sort();
}

const entries = Object.entries(catalogue);

describe("ro catalogue", () => {
  it("has entries", () => {
    expect(entries.length).toBeGreaterThan(1000);
  });

  it("has no empty translation", () => {
    expect(entries.filter(([, ro]) => ro.trim() === "").map(([en]) => en)).toEqual([]);
  });

  it("keeps every English placeholder, and adds none", () => {
    const mismatched = entries
      .filter(([en, ro]) => placeholders(en).join() !== placeholders(ro).join())
      .map(([en, ro]) => `${en} -> ${ro}`);
    expect(mismatched).toEqual([]);
  });

  it("keeps the leading and trailing spaces of the English text", () => {
    const edge = (text: string) => [/^\s*/.exec(text)?.[0], /\s*$/.exec(text)?.[0]];
    const changed = entries.filter(([en, ro]) => edge(en).join("|") !== edge(ro).join("|")).map(([en]) => en);
    expect(changed).toEqual([]);
  });

  it("writes s and t with the comma below, never the cedilla", () => {
    expect(entries.filter(([, ro]) => /[şŞţŢ]/.test(ro)).map(([en]) => en)).toEqual([]);
  });

  it("keeps the double-brace template fields of the English text", () => {
    const fields = (text: string) => (text.match(/\{\{[A-Za-z0-9_]+\}\}/g) ?? []).sort().join();
    const changed = entries.filter(([en, ro]) => fields(en) !== fields(ro)).map(([en]) => en);
    expect(changed).toEqual([]);
  });

  it("fills a translated text's placeholders", () => {
    expect(fillPlaceholders(catalogue["Saved to {0}"], ["/tmp/a.txt"])).toBe("Salvat în /tmp/a.txt");
    expect(fillPlaceholders(catalogue["Task created: {title}"], { title: "X" })).toBe("Sarcină creată: X");
  });
});
