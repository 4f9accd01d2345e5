#!/usr/bin/env node
// The Hungarian texts the service's C++ sources can answer a person with: every string literal
// (adjacent literals joined, as the compiler joins them, values joined to it taken as fields) with
// a Hungarian letter or word in it, in the sources of the libraries the local service is built
// from. Their English twins live in the
// page's service-text tables (src/helpers/service-texts.ts and src/helpers/service-text-tables/);
// the check test over both is src/helpers/service-text-twins.test.ts.
//   node scripts/service-text-sources.mjs          the texts, one a line, with where they are
//   node scripts/service-text-sources.mjs --json   [{text, parts, file, line, before, after}]
import { readFileSync, readdirSync, statSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";

const repo = join(dirname(fileURLToPath(import.meta.url)), "..", "..");

// Top-level folders that hold no service code: the page itself, build trees, benchmarks, the
// test-only support and the executables' `main`s. The desktop shell's own texts are read too:
// its tray menu is written in the page languages (`base::PageText` rows).
const kNotService = new Set(["web", "bench", "testing", "apps", "cmake", "scripts", "docs", "node_modules"]);

// Files whose Hungarian literals are words the service recognises in what it reads (names,
// titles, search words, the phrases of a login failure), not texts it answers the page with.
const kNotAnswers = new Map([
  ["vault/privacy/pii_detect.cc", "words that mark personal data in a text"],
  ["vault/catalog/search_terms.cc", "search words and their folded forms"],
  ["vault/contacts/people_directory_page.cc", "the role names a directory search matches"],
]);

export const HUNGARIAN_LETTER = /[áéíóöőúüűÁÉÍÓÖŐÚÜŰ]/;

// Hungarian words without those letters that no English text of the service has ("Nincs
// Murrowen csatorna", "Slack hiba: ...").
const kHungarianWord =
  /(?<![\p{L}])(?:nincs|vagy|nem|egy|hiba|mappa|helyi|kell|lehet|sikeres|sikertelen|jegyzet|feladat|kapcsolat|mentve|meg|ilyen|kulcs|szinkron|csatorna|ez|pl)(?![\p{L}])/iu;

/** Whether a text is written in Hungarian: a Hungarian letter, or a Hungarian word. */
export function looksHungarian(text) {
  return HUNGARIAN_LETTER.test(text) || kHungarianWord.test(text);
}

// A text in a row of a page's own table of languages (`base::PageText`, the pages the service
// serves in a browser tab of their own): its English twin is the row's `.en`, written before it.
const kPageTextRow = /\.(?:hu|de|es|ro|sk|sr|tr)\s*=\s*$/;
const kEnglishInRow = /\.en\s*=\s*(?:u8)?"[^"]/;

/** Whether a literal is a page text whose row gives its English twin. */
function hasEnglishInRow(before) {
  return kPageTextRow.test(before) && kEnglishInRow.test(before);
}

// A logging call: its text goes to the log, not to a person.
const kLogCall = /\blog_(?:warn|info|error|debug|access)\s*\($/;

function unescapeCpp(body) {
  return body.replace(/\\(x[0-9A-Fa-f]+|u[0-9A-Fa-f]{4}|[0-7]{1,3}|.)/g, (_whole, code) => {
    switch (code[0]) {
      case "n":
        return "\n";
      case "t":
        return "\t";
      case "x":
      case "u":
        return String.fromCodePoint(parseInt(code.slice(1), 16));
      default:
        return /^[0-7]/.test(code) ? String.fromCharCode(parseInt(code, 8)) : code;
    }
  });
}

/** The string literals of one C++ source, adjacent ones joined: [{text, line, before}] where
 *  `before` is the code of the statement in front of the literal, `after` the start of what
 *  follows it. Comments and character
 *  literals are skipped; raw strings are read as they are. */
export function cppLiterals(source) {
  const found = [];
  let line = 1;
  let statementStart = 0;
  let open = null; // the literal being joined
  let at = 0;
  const close = () => {
    if (open) found.push(open);
    open = null;
  };
  while (at < source.length) {
    const c = source[at];
    if (c === "\n") {
      line++;
      at++;
      continue;
    }
    if (c === " " || c === "\t" || c === "\r") {
      at++;
      continue;
    }
    if (source.startsWith("//", at)) {
      const end = source.indexOf("\n", at);
      at = end < 0 ? source.length : end;
      continue;
    }
    if (source.startsWith("/*", at)) {
      const end = source.indexOf("*/", at + 2);
      const stop = end < 0 ? source.length : end + 2;
      line += (source.slice(at, stop).match(/\n/g) ?? []).length;
      at = stop;
      continue;
    }
    const raw = /^(?:u8|u|U|L)?R"([^(\s]{0,16})\(/.exec(source.slice(at, at + 24));
    const plain = /^(?:u8|u|U|L)?"/.exec(source.slice(at, at + 3));
    if ((raw || plain) && !/[A-Za-z0-9_]/.test(source[at - 1] ?? "")) {
      let text;
      let stop;
      const startLine = line;
      if (raw) {
        const terminator = `)${raw[1]}"`;
        const bodyStart = at + raw[0].length;
        const end = source.indexOf(terminator, bodyStart);
        stop = end < 0 ? source.length : end + terminator.length;
        text = source.slice(bodyStart, end < 0 ? source.length : end);
      } else {
        let end = at + plain[0].length;
        while (end < source.length && source[end] !== '"' && source[end] !== "\n") end += source[end] === "\\" ? 2 : 1;
        text = unescapeCpp(source.slice(at + plain[0].length, end));
        stop = end + 1;
      }
      line += (source.slice(at, stop).match(/\n/g) ?? []).length;
      if (open) open.text += text;
      else {
        const before = source.slice(statementStart, at);
        // A value in front: `name + " nem található"`.
        const joined = /(?:[^+]\+|<<)\s*$/.test(before) && !/(?:<<|\()\s*$/.test(before.replace(/<<\s*$/, "("));
        open = { text: (joined ? "{}" : "") + text, line: startLine, before };
      }
      at = stop;
      open.after = source.slice(stop, stop + 40).trimStart();
      continue;
    }
    // A text joined with values (`"a: " + name + "."`, `out << "a" << n`): the values become
    // `{}` fields, as a format string would have them, so the text is read whole.
    const joiner = /^(?:\+(?![+=])|<<(?!=))/.exec(source.slice(at, at + 3));
    if (open && joiner) {
      at += joiner[0].length;
      while (/\s/.test(source[at] ?? "")) line += source[at++] === "\n" ? 1 : 0;
      if (/^(?:u8|u|U|L)?R?"/.test(source.slice(at, at + 4))) continue;
      const end = operandEnd(source, at);
      line += (source.slice(at, end).match(/\n/g) ?? []).length;
      open.text += "{}";
      at = end;
      continue;
    }
    close();
    if (c === "'") {
      let end = at + 1;
      while (end < source.length && source[end] !== "'" && source[end] !== "\n") end += source[end] === "\\" ? 2 : 1;
      at = end + 1;
      continue;
    }
    if (c === ";" || c === "{" || c === "}") statementStart = at + 1;
    at++;
  }
  close();
  return found;
}

/** Where the operand starting at `at` ends: at a `+`, `<<`, `,`, `;`, `?` or `:` outside brackets,
 *  or at the bracket that closes around it. */
function operandEnd(source, at) {
  let depth = 0;
  let i = at;
  while (i < source.length) {
    const c = source[i];
    if (c === '"') {
      i++;
      while (i < source.length && source[i] !== '"' && source[i] !== "\n") i += source[i] === "\\" ? 2 : 1;
    } else if (c === "'") {
      i++;
      while (i < source.length && source[i] !== "'" && source[i] !== "\n") i += source[i] === "\\" ? 2 : 1;
    } else if ("([{".includes(c)) depth++;
    else if (")]}".includes(c)) {
      if (depth === 0) return i;
      depth--;
    } else if (depth === 0) {
      if (",;?".includes(c)) return i;
      if (c === ":" && source[i + 1] !== ":" && source[i - 1] !== ":") return i;
      if (c === "+" && source[i + 1] !== "+" && source[i - 1] !== "+") return i;
      if (c === "<" && source[i + 1] === "<") return i;
    }
    i++;
  }
  return i;
}

/** A text's fixed parts: what is left between its `{}` (and `{:...}`) format fields. */
export function fixedParts(text) {
  return text
    .split(/\{(?:\d*(?::[^{}]*)?)\}/)
    .map((part) => part.trim())
    .filter((part) => part !== "");
}

/** The texts a literal shows: itself, or for an SQL statement the Hungarian texts it stores
 *  (its quoted values). */
export function shownTexts(text) {
  if (!/^\s*(?:INSERT|UPDATE|REPLACE)\b/i.test(text)) return [text];
  return [...text.matchAll(/'((?:[^']|'')*)'/g)].map(([, value]) => value.replaceAll("''", "'")).filter(looksHungarian);
}

function sourceFiles(folder, into) {
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) sourceFiles(path, into);
    else if (/\.(cc|h)$/.test(name) && !/_test\.|test[_-]support|_bench\./.test(name)) into.push(path);
  }
  return into;
}

/** Every Hungarian text of the service's sources, with where it is written. */
export function serviceTextSources(root = repo) {
  const folders = readdirSync(root).filter(
    (name) =>
      !name.startsWith(".") &&
      !name.startsWith("build") &&
      !kNotService.has(name) &&
      statSync(join(root, name)).isDirectory(),
  );
  const texts = [];
  for (const folder of folders) {
    for (const path of sourceFiles(join(root, folder), [])) {
      const file = relative(root, path);
      if (kNotAnswers.has(file)) continue;
      for (const { text, line, before, after } of cppLiterals(readFileSync(path, "utf8"))) {
        if (!looksHungarian(text) || kLogCall.test(before.trimEnd()) || text.startsWith("%PDF-")) continue;
        if (hasEnglishInRow(before)) continue;
        for (const shown of shownTexts(text))
          texts.push({ text: shown, parts: fixedParts(shown), file, line, before: before.slice(-40), after });
      }
    }
  }
  return texts;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const texts = serviceTextSources();
  if (process.argv.includes("--json")) console.log(JSON.stringify(texts, null, 1));
  else for (const { text, file, line } of texts) console.log(`${file}:${line}\t${JSON.stringify(text)}`);
}
