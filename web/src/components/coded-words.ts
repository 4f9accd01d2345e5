// The words of a code the service sends (a file category, a change type, a sensor) from a fixed
// table of its Hungarian and English texts, in the page's language; a code the table does not
// know gives null, so the caller picks what an unknown one reads as.

export type CodeWords = Readonly<Record<string, readonly [string, string]>>;

export function codeWords(table: CodeWords, code: string, tr: (hu: string, en: string) => string): string | null {
  if (!Object.prototype.hasOwnProperty.call(table, code)) return null;
  const [hu, en] = table[code];
  return tr(hu, en);
}
