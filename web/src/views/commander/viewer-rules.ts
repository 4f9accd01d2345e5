// The viewer's presentation by extension, the CSV reader, the find counter and the caret status.
import { csvRecords } from "../../helpers/csv-records";

export type ViewerKind = "image" | "pdf" | "video" | "audio" | "markdown" | "table" | "json" | "text";

const kKinds: Array<[ViewerKind, string[]]> = [
  ["image", ["png", "jpg", "jpeg", "gif", "webp", "svg", "bmp"]],
  ["pdf", ["pdf"]],
  ["video", ["mp4", "webm", "mov", "m4v", "ogv", "mkv"]],
  ["audio", ["mp3", "wav", "ogg", "m4a", "flac", "aac"]],
  ["markdown", ["md", "markdown"]],
  ["table", ["csv", "tsv"]],
  ["json", ["json"]],
];

export function viewerKind(extension: string): ViewerKind {
  const ext = extension.toLowerCase();
  return kKinds.find(([, list]) => list.includes(ext))?.[0] ?? "text";
}

export function isMediaKind(kind: ViewerKind): boolean {
  return kind === "image" || kind === "pdf" || kind === "video" || kind === "audio";
}

export type Delimiter = "auto" | "," | ";" | "\t";

/** The delimiter "auto" picks from the whole first line, quoted parts included. */
export function detectDelimiter(text: string): "," | ";" | "\t" {
  const first = text.split(/\r\n|\r|\n/, 1)[0] ?? "";
  const count = (ch: string) => first.split(ch).length - 1;
  const tabs = count("\t");
  const semis = count(";");
  const commas = count(",");
  if (tabs > semis && tabs > commas) return "\t";
  if (semis > commas) return ";";
  return ",";
}

/** Rows of a delimited text: quotes with doubled quotes inside, LF, CR or CR LF ends a row, rows
 *  with only empty fields dropped, a last row without a line end kept. */
export function parseDelimited(text: string, delimiter: "," | ";" | "\t"): string[][] {
  return csvRecords(text, delimiter).filter((row) => row.some((cell) => cell !== ""));
}

/** Non-overlapping occurrences of the trimmed query, both lower-cased. */
export function countMatches(text: string, query: string): number {
  const needle = query.trim().toLowerCase();
  if (needle === "") return 0;
  const hay = text.toLowerCase();
  let count = 0;
  for (let at = hay.indexOf(needle); at >= 0; at = hay.indexOf(needle, at + needle.length)) count += 1;
  return count;
}

export interface CaretStatus {
  line: number;
  column: number;
  lines: number;
  words: number;
  chars: number;
}

export function caretStatus(text: string, caret: number): CaretStatus {
  const before = text.slice(0, caret);
  const lineStart = before.lastIndexOf("\n") + 1;
  const trimmed = text.trim();
  return {
    line: before.split("\n").length,
    column: caret - lineStart + 1,
    lines: text.split("\n").length,
    words: trimmed === "" ? 0 : trimmed.split(/\s+/).length,
    chars: text.length,
  };
}

export const kDraftPrefix = "quendrial-draft:";
