#!/usr/bin/env node
// Lists the English texts of the interface that a locale catalogue lacks: every `tr`/`trf` call
// of the page's sources (not tests, not generated code, not the catalogues themselves) whose
// English text is a literal, checked against the six locale catalogues; and every such call whose
// texts are template literals with substitutions, which no catalogue can translate.
//   node scripts/missing-translations.mjs          a summary and the lists
//   node scripts/missing-translations.mjs --json   {lang: [missing texts]}
//   node scripts/missing-translations.mjs --check  the lists; exits 1 when anything is missing
import { readFileSync, readdirSync, statSync } from "node:fs";
import { dirname, join, relative, sep } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

export const LOCALE_CODES = ["de", "es", "tr", "ro", "sk", "sr"];

const web = join(dirname(fileURLToPath(import.meta.url)), "..");

/** The text of a literal argument: a string, a template without substitutions, or a `+` of such. */
export function literalText(node) {
  if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) return node.text;
  if (ts.isParenthesizedExpression(node)) return literalText(node.expression);
  if (ts.isBinaryExpression(node) && node.operatorToken.kind === ts.SyntaxKind.PlusToken) {
    const left = literalText(node.left);
    const right = literalText(node.right);
    return left === null || right === null ? null : left + right;
  }
  return null;
}

function calleeName(expression) {
  if (ts.isIdentifier(expression)) return expression.text;
  if (ts.isPropertyAccessExpression(expression)) return expression.name.text;
  return null;
}

/** The syntax tree of one source text, without parent links (the walks here go down only, and
 *  a tree without them is parsed in a fraction of the time). */
export function parseSource(sourceText, fileName = "source.tsx") {
  const kind = fileName.endsWith(".tsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS;
  return ts.createSourceFile(fileName, sourceText, ts.ScriptTarget.Latest, false, kind);
}

/** The `tr`/`trf` calls of one source (its text, or its tree from `parseSource`): their literal
 *  English texts (with the Hungarian text beside, null when it is not a literal), and the calls
 *  whose Hungarian or English text is a template literal with substitutions. */
export function extractCalls(sourceText, fileName = "source.tsx") {
  const source = typeof sourceText === "string" ? parseSource(sourceText, fileName) : sourceText;
  const texts = [];
  const templates = [];
  const visit = (node) => {
    if (ts.isCallExpression(node)) {
      const name = calleeName(node.expression);
      if ((name === "tr" || name === "trf") && node.arguments.length >= 2) {
        const [hu, en] = node.arguments;
        const line = source.getLineAndCharacterOfPosition(node.getStart(source)).line + 1;
        if (ts.isTemplateExpression(hu) || ts.isTemplateExpression(en)) {
          templates.push({ file: fileName, line, call: name, text: en.getText(source) });
        } else {
          const english = literalText(en);
          if (english !== null)
            texts.push({ file: fileName, line, call: name, text: english, hungarian: literalText(hu) });
        }
      }
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return { texts, templates };
}

/** The keys of a locale catalogue module whose value is a non-empty text. */
export function catalogueKeys(sourceText, fileName = "catalogue.ts") {
  const source = ts.createSourceFile(fileName, sourceText, ts.ScriptTarget.Latest, true, ts.ScriptKind.TS);
  const keys = new Set();
  const visit = (node) => {
    if (ts.isObjectLiteralExpression(node)) {
      for (const property of node.properties) {
        if (!ts.isPropertyAssignment(property)) continue;
        const name = property.name;
        const key = ts.isIdentifier(name) ? name.text : literalText(name);
        const value = literalText(property.initializer);
        if (key !== null && value !== null && value !== "") keys.add(key);
      }
      return;
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return keys;
}

/** The page's source files under `root`: not tests, not declarations, not generated code and
 *  not the locale catalogues; in name order. */
export function sourceFiles(root, dir = root) {
  return [...readdirSync(dir)].sort().flatMap((name) => {
    const full = join(dir, name);
    const path = relative(root, full).split(sep).join("/");
    if (statSync(full).isDirectory())
      return path === "generated" || path === "i18n/locales" ? [] : sourceFiles(root, full);
    if (!/\.tsx?$/.test(name) || /\.test\.tsx?$/.test(name) || name.endsWith(".d.ts")) return [];
    return [full];
  });
}

/** Every English text the sources use, the template calls, and per language the texts missing. */
export function findMissing(root = join(web, "src")) {
  const texts = new Map();
  const templates = [];
  for (const file of sourceFiles(root)) {
    const found = extractCalls(readFileSync(file, "utf8"), relative(web, file));
    for (const entry of found.texts) if (!texts.has(entry.text)) texts.set(entry.text, entry);
    templates.push(...found.templates);
  }
  const missing = {};
  for (const code of LOCALE_CODES) {
    const path = join(root, "i18n", "locales", `${code}.ts`);
    const keys = catalogueKeys(readFileSync(path, "utf8"), path);
    missing[code] = [...texts.keys()].filter((text) => !keys.has(text)).sort();
  }
  return { texts, templates, missing };
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const { texts, templates, missing } = findMissing();
  if (process.argv.includes("--json")) {
    process.stdout.write(`${JSON.stringify(missing, null, 2)}\n`);
  } else {
    console.log(`${texts.size} English texts in tr/trf calls`);
    for (const code of LOCALE_CODES) console.log(`${code}: ${missing[code].length} missing`);
    console.log(`${templates.length} tr/trf calls with template literals (untranslatable):`);
    for (const call of templates) console.log(`  ${call.file}:${call.line} ${call.call}(…, ${call.text})`);
    if (process.argv.includes("--check")) {
      for (const code of LOCALE_CODES) {
        for (const text of missing[code]) console.log(`  ${code} lacks ${JSON.stringify(text)}`);
      }
      const complete = templates.length === 0 && LOCALE_CODES.every((code) => missing[code].length === 0);
      if (!complete) process.exitCode = 1;
    }
  }
}
