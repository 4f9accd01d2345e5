import { describe, expect, it } from "vitest";
import de from "./de";
import es from "./es";
import ro from "./ro";
import sk from "./sk";
import sr from "./sr";
import tr from "./tr";
import { fillPlaceholders } from "../translate";

// The placeholders a text carries, as fillPlaceholders recognises them, sorted (their order in a
// sentence may change).
function placeholders(text: string): string[] {
  return (text.match(/\{[A-Za-z0-9_]+\}/g) ?? []).sort();
}

// Each catalogue with the fewest entries it must hold and two of its texts with values filled
// in ("Saved to {0}" with "/tmp/a.txt", "Task created: {title}" with "X").
const kCatalogues: Array<[string, Record<string, string>, number, [string, string]]> = [
  ["de", de, 1000, ["Gespeichert unter /tmp/a.txt", "Aufgabe erstellt: X"]],
  ["es", es, 1000, ["Guardado en /tmp/a.txt", "Tarea creada: X"]],
  ["ro", ro, 1000, ["Salvat în /tmp/a.txt", "Sarcină creată: X"]],
  ["sk", sk, 1000, ["Uložené do /tmp/a.txt", "Úloha vytvorená: X"]],
  ["sr", sr, 1000, ["Sačuvano u /tmp/a.txt", "Zadatak kreiran: X"]],
  ["tr", tr, 2000, ["/tmp/a.txt konumuna kaydedildi", "Görev oluşturuldu: X"]],
];

describe.each(kCatalogues)("%s catalogue", (_language, catalogue, fewest, [saved, created]) => {
  const entries = Object.entries(catalogue);

  it("has entries", () => {
    expect(entries.length).toBeGreaterThan(fewest);
  });

  it("has no empty translation", () => {
    const empty = entries.filter(([, text]) => typeof text !== "string" || text.trim() === "").map(([en]) => en);
    expect(empty).toEqual([]);
  });

  it("keeps every English placeholder, and adds none", () => {
    const mismatched = entries
      .filter(([en, text]) => placeholders(en).join() !== placeholders(text).join())
      .map(([en, text]) => `${en} -> ${text}`);
    expect(mismatched).toEqual([]);
  });

  it("keeps the leading and trailing spaces of the English text", () => {
    const edge = (text: string) => [/^\s*/.exec(text)?.[0], /\s*$/.exec(text)?.[0]];
    const changed = entries.filter(([en, text]) => edge(en).join("|") !== edge(text).join("|")).map(([en]) => en);
    expect(changed).toEqual([]);
  });

  it("fills a translated text's placeholders", () => {
    expect(fillPlaceholders(catalogue["Saved to {0}"], ["/tmp/a.txt"])).toBe(saved);
    expect(fillPlaceholders(catalogue["Task created: {title}"], { title: "X" })).toBe(created);
  });
});

describe("tr catalogue", () => {
  it("translates every text the German catalogue does", () => {
    expect(Object.keys(de).filter((en) => !(en in tr))).toEqual([]);
  });
});

describe("ro catalogue", () => {
  const entries = Object.entries(ro);

  it("writes s and t with the comma below, never the cedilla", () => {
    expect(entries.filter(([, text]) => /[şŞţŢ]/.test(text)).map(([en]) => en)).toEqual([]);
  });

  it("keeps the double-brace template fields of the English text", () => {
    const fields = (text: string) => (text.match(/\{\{[A-Za-z0-9_]+\}\}/g) ?? []).sort().join();
    const changed = entries.filter(([en, text]) => fields(en) !== fields(text)).map(([en]) => en);
    expect(changed).toEqual([]);
  });
});
