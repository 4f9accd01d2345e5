import { describe, expect, it } from "vitest";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { catalogueKeys, extractCalls, findMissing } from "./missing-translations.mjs";

const fixture = join(dirname(fileURLToPath(import.meta.url)), "..", "test-fixtures", "translations", "src");

describe("the missing-translations script", () => {
  it("reads the literal English texts of tr/trf calls and the calls with substituted templates", () => {
    const { texts, templates } = extractCalls(
      [
        'tr("Mentés", "Save");',
        "i18n.trf(`{0} fájl`, `{0} files`, [n]);",
        'tr("a" + "b", "Long " + "text");',
        "tr(`Szia ${name}`, `Hello ${name}`);",
        "trf('Kész', `Done: ${n}`, []);",
        'tr("Csak magyar", name);',
        'translate("x", "Not a tr call");',
      ].join("\n"),
      "fixture.tsx",
    );
    expect(texts.map((t) => [t.call, t.text, t.line])).toEqual([
      ["tr", "Save", 1],
      ["trf", "{0} files", 2],
      ["tr", "Long text", 3],
    ]);
    expect(templates.map((t) => [t.line, t.text])).toEqual([
      [4, "`Hello ${name}`"],
      [5, "`Done: ${n}`"],
    ]);
  });

  it("counts a catalogue's keys with a non-empty text", () => {
    expect([
      ...catalogueKeys('const c = { Save: "Speichern", "Two words": "Zwei", Empty: "" }; export default c;'),
    ]).toEqual(["Save", "Two words"]);
  });

  it("lists per language the texts its catalogue lacks, skipping tests, generated code and the catalogues", () => {
    const { texts, templates, missing } = findMissing(fixture);
    expect([...texts.keys()].sort()).toEqual(["Close", "Long text", "Save", "{0} files"]);
    expect(templates).toHaveLength(2);
    expect(missing.de).toEqual(["Close"]);
    for (const code of ["es", "tr", "ro", "sk", "sr"]) expect(missing[code]).toEqual(["Close", "{0} files"]);
  });
});
