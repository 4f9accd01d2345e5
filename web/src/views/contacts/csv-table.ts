// A CSV text's delimiter, and its records with each cell trimmed, as the contact import reads them.
import { csvRecords } from "../../helpers/csv-records";

/**
 * The delimiter of a text: the one an Excel-style "sep=X" first line names, else the one of
 * ",", ";" and tab that the header line holds most often outside quotes ("," on a tie or when
 * it holds none).
 */
export function csvDelimiter(text: string): { delimiter: string; body: string } {
  const sep = /^sep=(.)[ \t]*(\r\n|\r|\n|$)/i.exec(text);
  if (sep) return { delimiter: sep[1], body: text.slice(sep[0].length) };
  const counts = new Map<string, number>([
    [",", 0],
    [";", 0],
    ["\t", 0],
  ]);
  let quoted = false;
  for (const c of text) {
    if (c === '"') quoted = !quoted;
    else if (!quoted && (c === "\n" || c === "\r")) break;
    else if (!quoted && counts.has(c)) counts.set(c, (counts.get(c) ?? 0) + 1);
  }
  let delimiter = ",";
  for (const [candidate, count] of counts) if (count > (counts.get(delimiter) ?? 0)) delimiter = candidate;
  return { delimiter, body: text };
}

/** The records of a CSV text, each cell trimmed; records whose cells are all empty are left out. */
export function readCsvRecords(text: string, delimiter: string): string[][] {
  return csvRecords(text, delimiter)
    .map((record) => record.map((cell) => cell.trim()))
    .filter((record) => record.some(Boolean));
}
