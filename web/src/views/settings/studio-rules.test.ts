import { describe, expect, it } from "vitest";
import {
  buildRows,
  localeCsv,
  mergeStrings,
  moduleGroups,
  normalizeLocaleCode,
  parseLocaleFile,
  phraseSources,
  rowStatus,
  type StudioRow,
} from "./studio-rules";

const row = (en: string, hu = en): StudioRow => ({
  id: en,
  kind: "phrase",
  group: "Core UI",
  hu,
  en,
  placeholders: [...new Set([...en.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]))].sort(),
});

describe("row checks", () => {
  it.each([
    ["de", row("Open {0}"), "  ", "missing"],
    ["de", row("Open {0}"), "Öffnen {1}", "placeholder_error"],
    ["de", row("Open {0}", "Megnyitás {0}"), "Megnyitás {0}", "hu_leak"],
    ["de", row("Close"), "Bezárás ő", "hu_leak"],
    ["hu", row("Close"), "Bezárás ő", "ok"],
    ["de", row("Category", "Kategória"), "Kategória", "ok"],
    ["de", row("Open {0}"), "Öffnen {0}", "ok"],
  ] as const)("in %s, %j with %j is %s", (code, r, text, status) => {
    expect(rowStatus(r, text, code)).toBe(status);
  });

  it("cleans codes before the length check", () => {
    expect(normalizeLocaleCode(" XQ! ")).toBe("xq");
    expect(normalizeLocaleCode("a . ,")).toBe("a");
  });
});

describe("locale files", () => {
  it("reads CSV with quoted fields and takes the last column without a translation one", () => {
    const text = '\uFEFFkey,en,other\r\n"a,b","x ""y""",first\r\n\r\nplain,z,\r\n';
    const parsed = parseLocaleFile(text, "quendrial-fr.csv");
    expect(parsed).toEqual({ strings: { "a,b": "first" }, code: "fr", format: "csv" });
    expect(parseLocaleFile("key,translation\nk,v\n", "x.csv").code).toBeUndefined();
    expect(() => parseLocaleFile("key,translation\n", "a.csv")).toThrow("Empty CSV locale file.");
    expect(() => parseLocaleFile("name,translation\nk,v\n", "a.csv")).toThrow("CSV header must contain 'key' column.");
  });

  it("reads full and flat JSON, fenced or not", () => {
    expect(parseLocaleFile('{"code":" FR ","name":"Fr","strings":{"a":"b","c":" "}}', "x.json")).toEqual({
      strings: { a: "b" },
      code: "fr",
      name: "Fr",
      format: "quendrial-json",
    });
    expect(parseLocaleFile('```json\n{"a":"b"}\n```', "quendrial-it.json")).toEqual({
      strings: { a: "b" },
      code: "it",
      format: "flat-json",
    });
    expect(() => parseLocaleFile("[1]", "x.json")).toThrow("Expected JSON object.");
  });

  // A pack shared by someone else can hold any white space; a long run of it made the closing
  // fence's pattern retry every blank, for minutes before the import answered.
  it("reads a file with a long run of blanks in one pass", () => {
    const blanks = " ".repeat(200_000);
    expect(parseLocaleFile(`{"a":${blanks}"b"}`, "quendrial-it.json").strings).toEqual({ a: "b" });
    expect(parseLocaleFile(`\`\`\`json\n{"a":"b"}${blanks}\n\`\`\``, "quendrial-it.json").strings).toEqual({ a: "b" });
  });

  it("writes CSV that reads back", () => {
    const rows = [row('Say "hi", then go'), row("Plain")];
    const csv = localeCsv(rows, { 'Say "hi", then go': 'Sag "hi",\ndann geh', Plain: "Schlicht" });
    expect(csv.endsWith("\r\n")).toBe(true);
    expect(parseLocaleFile(csv, "quendrial-de.csv").strings).toEqual({
      'Say "hi", then go': 'Sag "hi",\ndann geh',
      Plain: "Schlicht",
    });
  });

  it("guards cells a spreadsheet would run as a formula and reads its own export back unchanged", () => {
    // A translation taken from an imported pack can be a planted formula; a plain "- none -" or
    // "+ Add" starts the same way.
    const values = ['=HYPERLINK("http://x.test","open")', "+ Add", "- none -", "@SUM(A1)", "'=kept", "a=b"];
    const rows = values.map((value) => row(value));
    const working = Object.fromEntries(values.map((value) => [value, value]));
    const csv = localeCsv(rows, working);
    const lines = csv.split("\r\n").slice(1, -1);
    const link = `"'=HYPERLINK(""http://x.test"",""open"")"`;
    expect(lines[0]).toBe([link, "phrase", "Core UI", link, link, link].join(","));
    expect(lines[1]).toBe(["'+ Add", "phrase", "Core UI", "'+ Add", "'+ Add", "'+ Add"].join(","));
    expect(lines[4]).toBe(["''=kept", "phrase", "Core UI", "''=kept", "''=kept", "''=kept"].join(","));
    expect(lines[5]).toBe("a=b,phrase,Core UI,a=b,a=b,a=b");
    expect(parseLocaleFile(csv, "quendrial-de.csv").strings).toEqual(working);
    // Another program's file keeps its apostrophes.
    expect(parseLocaleFile("key,translation\n'=k,'+v\n", "x.csv").strings).toEqual({ "'=k": "'+v" });
  });

  it("merges without replacing non-blank texts unless overwriting", () => {
    const ids = new Set(["a", "b", "c"]);
    const merged = mergeStrings({ a: "kept", b: "" }, { a: "new", b: " filled ", c: " ", zz: "x" }, ids, "merge");
    expect(merged).toEqual({ working: { a: "kept", b: "filled" }, applied: 1, skipped: 2, unknown: 1 });
    expect(mergeStrings({ a: "kept" }, { a: "new" }, ids, "overwrite").working.a).toBe("new");
  });
});

describe("the phrase rows", () => {
  it("take the base catalogue's pairs first with their Hungarian text and tag, then the catalogues' other sources once", () => {
    const base = { Save: ["Mentés", "Core UI"], "Open {0}": ["{0} megnyitása", "Lintorve"] } as const;
    const tables = { de: { Save: "Speichern", Sign: "Signieren" }, es: { Sign: "Firmar" } };
    const rows = buildRows(phraseSources(base, tables)).filter((r) => r.kind === "phrase");
    expect(rows.map((r) => [r.id, r.hu, r.group, r.placeholders])).toEqual([
      ["Save", "Mentés", "Core UI", []],
      ["Open {0}", "{0} megnyitása", "Lintorve", ["0"]],
      ["Sign", "Sign", "Core UI", []],
    ]);
  });
});

describe("module groups", () => {
  it("counts each group once and sorts them by name", () => {
    const rows = [
      { ...row("a"), group: "Vault" },
      { ...row("b"), group: "Core UI" },
      { ...row("c"), group: "Vault" },
    ];
    expect(moduleGroups(rows)).toEqual([
      { group: "Core UI", count: 1 },
      { group: "Vault", count: 2 },
    ]);
  });
});
