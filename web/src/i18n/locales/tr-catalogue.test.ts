import { describe, expect, it } from "vitest";
import catalogue from "./tr";
import german from "./de";
import { fillPlaceholders } from "../translate";

// The placeholders a text carries, as fillPlaceholders recognises them, sorted.
function placeholders(text: string): string[] {
  return (text.match(/\{[A-Za-z0-9_]+\}/g) ?? []).sort();
}

const entries = Object.entries(catalogue);

describe("tr catalogue", () => {
  it("has entries", () => {
    expect(entries.length).toBeGreaterThan(2000);
  });

  it("translates every text the German catalogue does", () => {
    expect(Object.keys(german).filter((en) => !(en in catalogue))).toEqual([]);
  });

  it("has no empty translation", () => {
    expect(entries.filter(([, tr]) => tr.trim() === "").map(([en]) => en)).toEqual([]);
  });

  it("keeps every English placeholder, and adds none", () => {
    const mismatched = entries
      .filter(([en, tr]) => placeholders(en).join() !== placeholders(tr).join())
      .map(([en, tr]) => `${en} -> ${tr}`);
    expect(mismatched).toEqual([]);
  });

  it("keeps the leading and trailing spaces of the English text", () => {
    const edge = (text: string) => [/^\s*/.exec(text)?.[0], /\s*$/.exec(text)?.[0]];
    const changed = entries.filter(([en, tr]) => edge(en).join("|") !== edge(tr).join("|")).map(([en]) => en);
    expect(changed).toEqual([]);
  });

  it("fills a translated text's placeholders", () => {
    expect(fillPlaceholders(catalogue["Saved to {0}"], ["/tmp/a.txt"])).toBe("/tmp/a.txt konumuna kaydedildi");
    expect(fillPlaceholders(catalogue["Task created: {title}"], { title: "X" })).toBe("Görev oluşturuldu: X");
  });
});
