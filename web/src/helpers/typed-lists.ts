// A list typed as one text (tags, labels, ids, options, patterns): cut at its separators, each
// item trimmed, blanks left out.

/** The items between commas. */
export function commaList(text: string): string[] {
  return text
    .split(",")
    .map((part) => part.trim())
    .filter(Boolean);
}

/** The items between commas, each once, where it first stands. */
export function uniqueCommaList(text: string): string[] {
  return [...new Set(commaList(text))];
}

/** The items between commas and line breaks (a list typed one item a line, or pasted as a column). */
export function commaOrLineList(text: string): string[] {
  return text
    .split(/[,\r\n]/)
    .map((part) => part.trim())
    .filter(Boolean);
}
