// The Markdown subset the views render: parsed into blocks and inline spans, never into HTML, so
// nothing in the text is interpreted as markup. Links are kept only for http, https and mailto
// addresses; any other scheme (javascript:, data:, vbscript:, file:) stays plain text.
import { isSafeLink } from "./safe-link";

export { isSafeLink };

export type Inline =
  | { kind: "text"; text: string }
  | { kind: "bold" | "italic" | "strike"; children: Inline[] }
  | { kind: "code"; text: string }
  | { kind: "link"; href: string; children: Inline[] };

export interface ListItem {
  checked: boolean | null;
  content: Inline[];
}

export type Block =
  | { kind: "code"; language: string; text: string }
  | { kind: "table"; header: Inline[][]; rows: Inline[][][] }
  | { kind: "heading"; level: 1 | 2 | 3 | 4; content: Inline[] }
  | { kind: "rule" }
  | { kind: "quote"; lines: Inline[][] }
  | { kind: "list"; items: ListItem[] }
  | { kind: "paragraph"; content: Inline[] };

const kFence = /^\s*```(.*)$/;
const kHeading = /^(#{1,4}) (.*)$/;
const kRule = /^\s*(-{3,}|\*{3,})\s*$/;
// Whatever follows the marker, also a line or paragraph separator "." would stop at.
const kQuote = /^\s*> ?([\s\S]*)$/;
const kQuoteStart = /^\s*> /;
const kItem = /^\s*[-*+] (.*)$/;
// Each run of blanks has one place to go, so a long line that is almost a separator fails fast.
// Every row of a table gets the header's number of cells: a header of thousands of "|" over
// thousands of rows would otherwise make millions of cells out of a short text.
const kMaxTableColumns = 64;
const kSeparator = /^\s*(?:\|\s*)?:?-{2,}:?\s*(?:\|\s*:?-{2,}:?\s*)*(?:\|\s*)?$/;

function splitCells(line: string): string[] {
  let text = line.trim();
  if (text.startsWith("|")) text = text.slice(1);
  if (text.endsWith("|")) text = text.slice(0, -1);
  return text.split("|").map((cell) => cell.trim());
}

function startsBlock(line: string): boolean {
  return kHeading.test(line) || kQuoteStart.test(line) || kFence.test(line) || kItem.test(line) || kRule.test(line);
}

// What `.` stops at in a regular expression without the s flag, and what `\s` matches: the
// inline rules below keep the meaning they had as regular expressions.
function isLineEnd(c: number): boolean {
  return c === 10 || c === 13 || c === 0x2028 || c === 0x2029;
}
const kBlank = /\s/;

function firstWhere(text: string, from: number, wanted: (c: number) => boolean): number {
  for (let at = from; at < text.length; at += 1) if (wanted(text.charCodeAt(at))) return at;
  return -1;
}

// The closers the inline rules look for, by number.
const kBoldEnd = 0;
const kStrikeEnd = 1;
const kStar = 2;
const kTick = 3;
const kBracket = 4;
const kLineEnd = 5;
const kHrefEnd = 6;
const kSearches: ((text: string, from: number) => number)[] = [
  (text, from) => text.indexOf("**", from),
  (text, from) => text.indexOf("~~", from),
  (text, from) => text.indexOf("*", from),
  (text, from) => text.indexOf("`", from),
  (text, from) => text.indexOf("]", from),
  (text, from) => firstWhere(text, from, isLineEnd),
  (text, from) => firstWhere(text, from, (c) => c === 41 || kBlank.test(String.fromCharCode(c))),
];

/** Inline spans, read left to right; at each place the first rule that applies wins:
 *  **bold**, ~~strike~~ (one line, at least one character), *italic*, `code` (at least one
 *  character, no marker inside), [text](address) (no "]" in the text, no ")" or blank in the
 *  address). Anything else is text. */
export function parseInline(text: string): Inline[] {
  if (text === "") return [];
  const out: Inline[] = [];
  let plainFrom = 0;
  const flush = (to: number) => {
    if (to > plainFrom) out.push({ kind: "text", text: text.slice(plainFrom, to) });
  };
  // Each closer's first place at or after a position, remembered: positions only grow while one
  // text is read, so an earlier answer at or past the new position (or "nowhere") still holds.
  // Every character is so looked at once per closer, which keeps a text full of openers that
  // are never closed ("[[[[", "**a **a") linear instead of rescanning the rest for each.
  const askedFrom = [-1, -1, -1, -1, -1, -1, -1];
  const found = [-1, -1, -1, -1, -1, -1, -1];
  const next = (closer: number, from: number): number => {
    const known = found[closer];
    if (askedFrom[closer] >= 0 && from >= askedFrom[closer] && (known < 0 || known >= from)) return known;
    askedFrom[closer] = from;
    return (found[closer] = kSearches[closer](text, from));
  };
  // The end of a one-line span opened by a two-character marker at `at`, or -1.
  const pairedEnd = (at: number, closer: number): number => {
    const close = next(closer, at + 3);
    if (close < 0) return -1;
    const lineEnd = next(kLineEnd, at + 2);
    return lineEnd >= 0 && lineEnd < close ? -1 : close;
  };
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    let end = -1;
    if (c === "*" && text[i + 1] === "*" && (end = pairedEnd(i, kBoldEnd)) >= 0) {
      flush(i);
      out.push({ kind: "bold", children: parseInline(text.slice(i + 2, end)) });
      i = end + 2;
    } else if (c === "~" && text[i + 1] === "~" && (end = pairedEnd(i, kStrikeEnd)) >= 0) {
      flush(i);
      out.push({ kind: "strike", children: parseInline(text.slice(i + 2, end)) });
      i = end + 2;
    } else if (c === "*" && (end = next(kStar, i + 1)) > i + 1) {
      flush(i);
      out.push({ kind: "italic", children: parseInline(text.slice(i + 1, end)) });
      i = end + 1;
    } else if (c === "`" && (end = next(kTick, i + 1)) > i + 1) {
      flush(i);
      out.push({ kind: "code", text: text.slice(i + 1, end) });
      i = end + 1;
    } else if (
      c === "[" &&
      (end = next(kBracket, i + 1)) >= 0 &&
      text[end + 1] === "(" &&
      next(kHrefEnd, end + 2) >= 0 &&
      text[next(kHrefEnd, end + 2)] === ")"
    ) {
      const close = next(kHrefEnd, end + 2);
      const label = text.slice(i + 1, end);
      const href = text.slice(end + 2, close);
      flush(i);
      if (isSafeLink(href)) out.push({ kind: "link", href, children: parseInline(label) });
      else for (const span of parseInline(label)) out.push(span);
      i = close + 1;
    } else {
      i += 1;
      continue;
    }
    plainFrom = i;
  }
  flush(text.length);
  return out;
}

export function parseMarkdown(source: string): Block[] {
  const lines = source.replace(/\r\n?/g, "\n").split("\n");
  const blocks: Block[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    const fence = line.match(kFence);
    if (fence) {
      const code: string[] = [];
      i += 1;
      while (i < lines.length && !kFence.test(lines[i])) code.push(lines[i++]);
      i += 1; // the closing fence, or past the end
      blocks.push({ kind: "code", language: fence[1].trim(), text: code.join("\n") });
      continue;
    }
    if (line.trim() === "") {
      i += 1;
      continue;
    }
    if (line.includes("|") && i + 1 < lines.length && kSeparator.test(lines[i + 1]) && lines[i + 1].includes("-")) {
      const header = splitCells(line).slice(0, kMaxTableColumns);
      const rows: Inline[][][] = [];
      i += 2;
      while (i < lines.length && lines[i].includes("|") && lines[i].trim() !== "") {
        const cells = splitCells(lines[i++]);
        rows.push(header.map((_, column) => parseInline(cells[column] ?? "")));
      }
      blocks.push({ kind: "table", header: header.map(parseInline), rows });
      continue;
    }
    const heading = line.match(kHeading);
    if (heading) {
      blocks.push({ kind: "heading", level: heading[1].length as 1 | 2 | 3 | 4, content: parseInline(heading[2]) });
      i += 1;
      continue;
    }
    if (kRule.test(line)) {
      blocks.push({ kind: "rule" });
      i += 1;
      continue;
    }
    if (kQuoteStart.test(line)) {
      const quoted: Inline[][] = [];
      while (i < lines.length && kQuoteStart.test(lines[i])) quoted.push(parseInline(lines[i++].match(kQuote)![1]));
      blocks.push({ kind: "quote", lines: quoted });
      continue;
    }
    if (kItem.test(line)) {
      const items: ListItem[] = [];
      while (i < lines.length && kItem.test(lines[i])) {
        const text = lines[i++].match(kItem)![1];
        const box = text.match(/^\[([ xX])\] (.*)$/);
        items.push(
          box
            ? { checked: box[1] !== " ", content: parseInline(box[2]) }
            : { checked: null, content: parseInline(text) },
        );
      }
      blocks.push({ kind: "list", items });
      continue;
    }
    const paragraph: string[] = [line.trim()];
    i += 1;
    while (i < lines.length && lines[i].trim() !== "" && !startsBlock(lines[i])) paragraph.push(lines[i++].trim());
    blocks.push({ kind: "paragraph", content: parseInline(paragraph.join(" ")) });
  }
  return blocks;
}

export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

function exportInline(text: string): string {
  return escapeHtml(text)
    .replace(/\*\*(.+?)\*\*/g, "<strong>$1</strong>")
    .replace(/\*([^*]+?)\*/g, "<em>$1</em>")
    .replace(/`([^`]+)`/g, "<code>$1</code>");
}

const kExportStyle =
  "body{font-family:-apple-system,BlinkMacSystemFont,'Segoe UI',Roboto,Helvetica,Arial,sans-serif;" +
  "max-width:820px;margin:40px auto;padding:0 24px;color:#0f172a;line-height:1.65}" +
  "code,pre{background:#f1f5f9;border-radius:6px}code{padding:1px 5px}pre{padding:12px;overflow:auto}" +
  "ul{padding-left:22px}";

/** A complete HTML document for saving or printing a Markdown text. */
export function markdownToHtmlDocument(title: string, markdown: string): string {
  const body: string[] = [];
  const lines = markdown.replace(/\r\n?/g, "\n").split("\n");
  let inCode = false;
  let inList = false;
  const closeList = () => {
    if (inList) body.push("</ul>");
    inList = false;
  };
  for (const line of lines) {
    if (/^\s*```/.test(line)) {
      if (inCode) body.push("</code></pre>");
      else {
        closeList();
        body.push("<pre><code>");
      }
      inCode = !inCode;
      continue;
    }
    if (inCode) {
      body.push(escapeHtml(line));
      continue;
    }
    const heading = line.match(kHeading);
    const item = line.match(kItem);
    if (item) {
      if (!inList) body.push("<ul>");
      inList = true;
      body.push(`<li>${exportInline(item[1])}</li>`);
      continue;
    }
    closeList();
    if (heading) body.push(`<h${heading[1].length}>${exportInline(heading[2])}</h${heading[1].length}>`);
    else if (line.trim() === "") body.push("<br/>");
    else body.push(`<p>${exportInline(line)}</p>`);
  }
  if (inCode) body.push("</code></pre>");
  closeList();
  return (
    `<!doctype html>\n<html lang="hu"><head><meta charset="utf-8"/><title>${escapeHtml(title)}</title>` +
    `<style>${kExportStyle}</style></head><body>\n${body.join("\n")}\n</body></html>\n`
  );
}
