import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { describe, expect, it } from "vitest";
import { cppLiterals, fixedParts, serviceTextSources } from "../../scripts/service-text-sources.mjs";
import { ensureLocaleLoaded, translatePair } from "../i18n/translate";
import { registeredServiceTexts, serviceText } from "./service-texts";

// Every view's table, as the views register them when they load.
const kTables = import.meta.glob("./service-text-tables/*.ts", { eager: true });

// A table's Hungarian text with its placeholders cut out, as the service's text is cut at its
// format fields and at the values it is joined with.
const cut = (hu: string) => hu.split(/\{\d+\}/);

/** Whether one table text holds every fixed part of the service's text, in its order. */
function holds(hu: string, parts: readonly string[]): boolean {
  const text = cut(hu).join("\u0000");
  let from = 0;
  for (const part of parts) {
    const at = text.indexOf(part, from);
    if (at < 0) return false;
    from = at + part.length;
  }
  return true;
}

describe("the service's Hungarian texts", () => {
  it("are read from the C++ sources as the compiler joins them", () => {
    const source = [
      'co_return http::api_err(400, "Az első "',
      '                             "fele"); // "nem ez"',
      'char q = \'"\'; auto x = std::format("A(z) {}. aláírás: {:>3} bájt", a, b);',
      'base::log_warn("Naplózott szöveg", "k", v);',
      'auto r = R"(Nyers "idézet" ő)";',
    ].join("\n");
    expect(cppLiterals(source).map(({ text, line }) => [text, line])).toEqual([
      ["Az első fele", 1],
      ["A(z) {}. aláírás: {:>3} bájt", 3],
      ["Naplózott szöveg", 4],
      ["k", 4],
      ['Nyers "idézet" ő', 5],
    ]);
    expect(fixedParts("A(z) {}. aláírás: {:>3} bájt")).toEqual(["A(z)", ". aláírás:", "bájt"]);
  });

  it("are the service's own, not its log's, its tests', the page's or the words it only recognises", () => {
    const root = mkdtempSync(join(tmpdir(), "service-texts-"));
    const write = (path: string, text: string) => {
      mkdirSync(dirname(join(root, path)), { recursive: true });
      writeFileSync(join(root, path), text);
    };
    try {
      write(
        "daemon/notes/notes_routes.cc",
        [
          'co_return http::api_err(400, "A jegyzet nem lehet üres.");',
          'base::log_warn("Naplózott szöveg", "key", value);',
          'return base::Error::invalid("Nincs Murrowen csatorna");',
          'constexpr char kHeader[] = "%PDF-1.4\\n%âãÏÓ";',
          "sql(\"INSERT INTO t (note) VALUES ('Kezdő egyenleg', 'plain')\");",
          'auto english = "No Hungarian here";',
        ].join("\n"),
      );
      write("daemon/notes/notes_routes_test.cc", 'EXPECT_EQ(x, "Tesztszöveg ő");');
      write("vault/privacy/pii_detect.cc", 'const char* kWords[] = {"ügyvezető igazgató"};');
      write("shell/desktop/tray.cc", 'menu.add("Megnyitás ő");');
      write("web/src/x.cc", 'auto t = "Oldal ő";');
      write(
        "daemon/shares/share_page.cc",
        [
          'constexpr base::PageText kGone{.en = "Gone.", .hu = "Lejárt.", .es = "Caducó está."};',
          'constexpr base::PageText kNoTwin{.hu = "Nincs angol párja."};',
          'auto page = "<h2>Régi oldal</h2>";',
        ].join("\n"),
      );
      expect(serviceTextSources(root).map(({ text, file }) => [file, text])).toEqual([
        ["daemon/notes/notes_routes.cc", "A jegyzet nem lehet üres."],
        // a text without Hungarian letters is known by its words
        ["daemon/notes/notes_routes.cc", "Nincs Murrowen csatorna"],
        // an SQL statement's stored values
        ["daemon/notes/notes_routes.cc", "Kezdő egyenleg"],
        // a page's own text counts only in a row of languages that gives its English
        ["daemon/shares/share_page.cc", "Nincs angol párja."],
        ["daemon/shares/share_page.cc", "<h2>Régi oldal</h2>"],
        // the desktop shell's own texts
        ["shell/desktop/tray.cc", "Megnyitás ő"],
      ]);
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  });

  it("each have an English twin in the page's service-text tables", () => {
    expect(Object.keys(kTables).length).toBeGreaterThan(0);
    const known = registeredServiceTexts();
    const missing = serviceTextSources()
      .filter(({ parts }) => !known.some(([hu]) => holds(hu, parts)))
      .map(({ text, file, line }) => `${file}:${line} ${JSON.stringify(text)}`);
    expect(missing).toEqual([]);
  });

  it("have twins that are not empty", () => {
    expect(registeredServiceTexts().filter(([, en]) => en.trim() === "")).toEqual([]);
  });

  it.each(["de", "es", "tr", "ro", "sk", "sr", "pt_br"])(
    "read in %s or else in English, never in Hungarian, on a page in another language",
    async (lang) => {
      await ensureLocaleLoaded(lang);
      const inLanguage = (hu: string, en: string) => translatePair(lang, hu, en);
      // A name the same in both languages ("Dáptv. B2C") is left out.
      const hungarian = registeredServiceTexts().filter(([hu, en]) => en !== hu && serviceText(hu, inLanguage) === hu);
      expect(hungarian).toEqual([]);
    },
  );
});

describe("the service-text tables", () => {
  it("are each loaded by a module of the page", () => {
    const sources = import.meta.glob(["../**/*.ts", "../**/*.tsx", "!../**/*.test.ts", "!../**/*.test.tsx"], {
      query: "?raw",
      import: "default",
      eager: true,
    }) as Record<string, string>;
    // Imported as ".../service-text-tables/<table>", or as "./<table>" by another table.
    const imports = (path: string, text: string, table: string) =>
      text.includes(`service-text-tables/${table}"`) ||
      (path.includes("/service-text-tables/") && text.includes(`"./${table}"`));
    const unloaded = Object.keys(kTables)
      .map((path) => path.replace(/^\.\/service-text-tables\//, "").replace(/\.ts$/, ""))
      .filter((table) => !Object.entries(sources).some(([path, text]) => imports(path, text, table)));
    expect(unloaded).toEqual([]);
  });
});
