// vCard content lines in both directions, for versions 2.1, 3.0 and 4.0: unfolding (also the
// soft line breaks of quoted-printable values), groups ("item1.EMAIL"), parameters with quoted
// values and the bare parameters of 2.1 ("TEL;WORK;VOICE"), quoted-printable and its CHARSET,
// text escapes, structured values, and folding at 75 octets without splitting a UTF-8 sequence.

export interface VcardProperty {
  /** The group before the name ("item1" of "item1.EMAIL"), empty without one. */
  group: string;
  /** The property name, upper-cased. */
  name: string;
  /** Parameter values by upper-cased parameter name; bare 2.1 types are under "TYPE". */
  params: Map<string, string[]>;
  /** The value as written, quoted-printable already decoded; text escapes still in place. */
  value: string;
}

const kBareEncodings = new Set(["QUOTED-PRINTABLE", "BASE64", "B", "8BIT", "7BIT"]);

/** The index of the first `wanted` character outside double quotes, or -1. */
function indexOutsideQuotes(text: string, wanted: string, from = 0): number {
  let quoted = false;
  for (let i = from; i < text.length; i++) {
    const c = text[i];
    if (c === '"') quoted = !quoted;
    else if (c === wanted && !quoted) return i;
  }
  return -1;
}

function splitOutsideQuotes(text: string, separator: string): string[] {
  const parts: string[] = [];
  let start = 0;
  for (let at = indexOutsideQuotes(text, separator); at >= 0; at = indexOutsideQuotes(text, separator, start)) {
    parts.push(text.slice(start, at));
    start = at + 1;
  }
  parts.push(text.slice(start));
  return parts;
}

function unquote(text: string): string {
  return text.length >= 2 && text.startsWith('"') && text.endsWith('"') ? text.slice(1, -1) : text;
}

function isQuotedPrintable(head: string): boolean {
  return /(^|;)\s*(ENCODING\s*=\s*)?QUOTED-PRINTABLE\s*(;|$)/i.test(head);
}

/**
 * Logical lines: folded lines joined, and quoted-printable values continued after a soft break.
 * A logical line is kept in pieces and joined once it ends, and only each new piece is searched
 * for the colon that ends the name and parameters: joining at every fold and searching the whole
 * line again took time growing with the square of the length of a line folded many times.
 */
export function unfoldVcardLines(text: string): string[] {
  const lines: string[] = [];
  let started = false;
  let pieces: string[] = []; // the logical line being read, each piece not empty
  let length = 0;
  let quoted = false;
  let colon = -1; // where the first colon outside quotes is in the logical line, -1 while none
  let quotedPrintable = false;
  const append = (piece: string) => {
    if (!piece) return;
    if (colon < 0) {
      for (let i = 0; i < piece.length; i++) {
        const c = piece[i];
        if (c === '"') quoted = !quoted;
        else if (c === ":" && !quoted) {
          colon = length + i;
          break;
        }
      }
    }
    pieces.push(piece);
    length += piece.length;
    if (colon >= 0 && colon >= length - piece.length) {
      // The colon is in this piece: the head before it is now complete.
      pieces = [pieces.join("")];
      quotedPrintable = isQuotedPrintable(pieces[0].slice(0, colon));
    }
  };
  const finish = () => {
    if (started) lines.push(pieces.join(""));
    started = true;
    pieces = [];
    length = 0;
    quoted = false;
    colon = -1;
    quotedPrintable = false;
  };
  let softBreak = false;
  for (const line of text.split(/\r\n|\r|\n/)) {
    if (started && softBreak) {
      // "=" at the end of a quoted-printable line: the value goes on with the next line as it is.
      const last = pieces.length - 1;
      pieces[last] = pieces[last].slice(0, -1);
      length -= 1;
      if (!pieces[last]) pieces.pop();
      append(line);
    } else if (started && (line.startsWith(" ") || line.startsWith("\t"))) {
      append(line.slice(1));
    } else {
      finish();
      append(line);
    }
    softBreak = colon >= 0 && quotedPrintable && pieces[pieces.length - 1].endsWith("=");
  }
  finish();
  return lines.filter((line) => line.trim() !== "");
}

function decodeQuotedPrintable(value: string, charset: string): string {
  const bytes: number[] = [];
  const encoder = new TextEncoder();
  for (let i = 0; i < value.length; i++) {
    const c = value[i];
    const hex = value.slice(i + 1, i + 3);
    if (c === "=" && /^[0-9A-Fa-f]{2}$/.test(hex)) {
      bytes.push(parseInt(hex, 16));
      i += 2;
    } else {
      bytes.push(...encoder.encode(c));
    }
  }
  try {
    return new TextDecoder(charset || "utf-8").decode(new Uint8Array(bytes));
  } catch {
    return new TextDecoder("utf-8").decode(new Uint8Array(bytes));
  }
}

/** One logical line read as a property, or undefined for a line without a colon. */
export function parseVcardLine(line: string): VcardProperty | undefined {
  const colon = indexOutsideQuotes(line, ":");
  if (colon < 0) return undefined;
  const [nameWithGroup, ...rawParams] = splitOutsideQuotes(line.slice(0, colon), ";");
  const dot = nameWithGroup.lastIndexOf(".");
  const params = new Map<string, string[]>();
  // Appended in place: copying the values gathered so far at every parameter took time growing
  // with the square of their number on a line that repeats a parameter many times.
  const add = (key: string, values: string[]) => {
    let list = params.get(key);
    if (!list) params.set(key, (list = []));
    for (const value of values) list.push(value);
  };
  for (const raw of rawParams) {
    const equals = raw.indexOf("=");
    if (equals < 0) {
      const bare = raw.trim();
      if (!bare) continue;
      add(kBareEncodings.has(bare.toUpperCase()) ? "ENCODING" : "TYPE", [bare]);
      continue;
    }
    const key = raw.slice(0, equals).trim().toUpperCase();
    const values = splitOutsideQuotes(raw.slice(equals + 1), ",").map((value) => unquote(value.trim()));
    add(key, key === "TYPE" ? values.flatMap((value) => value.split(",")) : values);
  }
  let value = line.slice(colon + 1);
  const encoding = (params.get("ENCODING")?.[0] ?? "").toUpperCase();
  if (encoding === "QUOTED-PRINTABLE") value = decodeQuotedPrintable(value, params.get("CHARSET")?.[0] ?? "");
  return {
    group: dot >= 0 ? nameWithGroup.slice(0, dot).trim() : "",
    name: nameWithGroup
      .slice(dot + 1)
      .trim()
      .toUpperCase(),
    params,
    value,
  };
}

/** The cards of a text: the properties between each BEGIN:VCARD and its END:VCARD. */
export function readVcards(text: string): VcardProperty[][] {
  const cards: VcardProperty[][] = [];
  let card: VcardProperty[] | undefined;
  for (const line of unfoldVcardLines(text)) {
    const property = parseVcardLine(line);
    if (!property) continue;
    const word = property.value.trim().toUpperCase();
    if (property.name === "BEGIN" && word === "VCARD") {
      card = [];
    } else if (property.name === "END" && word === "VCARD") {
      if (card) cards.push(card);
      card = undefined;
    } else if (card) {
      card.push(property);
    }
  }
  if (card) cards.push(card); // a last card cut off before its END line still counts
  return cards;
}

/** A text value with its escapes resolved: "\n" (either case), "\;", "\,", "\\". */
export function vcardUnescape(value: string): string {
  return value.replace(/\\([nN;,\\])/g, (_, c: string) => (c === "n" || c === "N" ? "\n" : c));
}

/** A text value escaped: the backslash, ";" and ",", and every line break (CR LF, a lone CR or a
 *  lone LF) as "\n", since readers end a line at each of them and the rest would read as a
 *  property of its own. */
export function vcardEscape(value: string): string {
  return value
    .replace(/\\/g, "\\\\")
    .replace(/\r\n|\r|\n/g, "\\n")
    .replace(/;/g, "\\;")
    .replace(/,/g, "\\,");
}

/** The components of a structured value (N, ADR, ORG), split at unescaped ";" and unescaped. A
 *  backslash escapes the one character after it, so in "Acme\\;R&D" (a component that ends in a
 *  backslash) the ";" still separates the two. A list value (NICKNAME, CATEGORIES) is split at
 *  its unescaped "," the same way. */
export function vcardComponents(value: string, separator: ";" | "," = ";"): string[] {
  const parts: string[] = [];
  let start = 0;
  for (let i = 0; i < value.length; i++) {
    if (value[i] === "\\") i++;
    else if (value[i] === separator) {
      parts.push(value.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(value.slice(start));
  return parts.map((part) => vcardUnescape(part).trim());
}

function utf8Size(codePoint: number): number {
  return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

/** A content line folded so that no line is longer than 75 octets; a fold never splits a character. */
export function foldVcardLine(line: string): string {
  let folded = "";
  let width = 0;
  for (const character of line) {
    const size = utf8Size(character.codePointAt(0) ?? 0);
    if (width + size > 75) {
      folded += "\r\n ";
      width = 1;
    }
    folded += character;
    width += size;
  }
  return folded;
}

/** A card's lines folded and joined by CR LF. */
export function joinVcardLines(lines: string[]): string {
  return lines.map(foldVcardLine).join("\r\n");
}
