// The Markdown subset the views render: parsed into blocks and inline spans, never into HTML, so
// nothing in the text is interpreted as markup. Links are kept only for http, https and mailto
// addresses; any other scheme (javascript:, data:, vbscript:, file:) stays plain text.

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
const kQuote = /^\s*> ?(.*)$/;
const kQuoteStart = /^\s*> /;
const kItem = /^\s*[-*+] (.*)$/;
const kSeparator = /^\s*\|?\s*:?-{2,}:?\s*(\|\s*:?-{2,}:?\s*)*\|?\s*$/;

/** Whether an address may become a link: http, https or mailto, after dropping the blanks and
 *  control characters browsers ignore inside a scheme. */
export function isSafeLink(address: string): boolean {
  // eslint-disable-next-line no-control-regex -- the control characters are what this removes
  const cleaned = address.replace(/[\u0000-\u0020\u007f-\u009f]/g, "");
  return /^(https?:\/\/|mailto:)/i.test(cleaned);
}

function splitCells(line: string): string[] {
  let text = line.trim();
  if (text.startsWith("|")) text = text.slice(1);
  if (text.endsWith("|")) text = text.slice(0, -1);
  return text.split("|").map((cell) => cell.trim());
}

function startsBlock(line: string): boolean {
  return kHeading.test(line) || kQuoteStart.test(line) || kFence.test(line) || kItem.test(line) || kRule.test(line);
}

export function parseInline(text: string): Inline[] {
  const out: Inline[] = [];
  let plain = "";
  const flush = () => {
    if (plain) out.push({ kind: "text", text: plain });
    plain = "";
  };
  let i = 0;
  while (i < text.length) {
    const rest = text.slice(i);
    let match: RegExpMatchArray | null;
    if ((match = rest.match(/^\*\*(.+?)\*\*/))) {
      flush();
      out.push({ kind: "bold", children: parseInline(match[1]) });
    } else if ((match = rest.match(/^~~(.+?)~~/))) {
      flush();
      out.push({ kind: "strike", children: parseInline(match[1]) });
    } else if ((match = rest.match(/^\*([^*]+?)\*/))) {
      flush();
      out.push({ kind: "italic", children: parseInline(match[1]) });
    } else if ((match = rest.match(/^`([^`]+)`/))) {
      flush();
      out.push({ kind: "code", text: match[1] });
    } else if ((match = rest.match(/^\[([^\]]*)\]\(([^)\s]*)\)/))) {
      flush();
      if (isSafeLink(match[2])) out.push({ kind: "link", href: match[2], children: parseInline(match[1]) });
      else out.push(...parseInline(match[1]));
    } else {
      plain += text[i];
      i += 1;
      continue;
    }
    i += match[0].length;
  }
  flush();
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
      const header = splitCells(line);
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
