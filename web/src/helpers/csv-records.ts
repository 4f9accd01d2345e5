// A CSV text split into records as RFC 4180 reads it: quotes first, so that a quoted cell may
// hold the delimiter, doubled quotes and line breaks; records end at CR LF, LF or CR outside
// quotes. A quote inside an unquoted cell is kept as a character of the cell.

/** Every record of `text`, its cells as written (not trimmed); an empty line is no record. */
export function csvRecords(text: string, delimiter: string): string[][] {
  const records: string[][] = [];
  let record: string[] = [];
  let cell = "";
  let quoted = false;
  // Whether the cell holds more than blanks (or a quoted part): a quote then no longer opens one.
  let started = false;
  const endCell = () => {
    record.push(cell);
    cell = "";
    started = false;
  };
  const endRecord = () => {
    endCell();
    if (record.length > 1 || record[0] !== "") records.push(record);
    record = [];
  };
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') {
        cell += '"';
        i++;
      } else if (c === '"') {
        quoted = false;
        started = true;
      } else {
        cell += c;
      }
    } else if (c === '"' && !started) {
      // A quote opens a quoted cell only where the cell starts (blanks before it allowed); one
      // inside a cell is a character of it, as spreadsheets read it, so a stray quote in a file
      // from elsewhere does not take the rest of the file into one cell.
      quoted = true;
    } else if (c === delimiter) {
      endCell();
    } else if (c === "\r" || c === "\n") {
      if (c === "\r" && text[i + 1] === "\n") i++;
      endRecord();
    } else {
      cell += c;
      // A byte-order mark before a file's first cell counts as a blank.
      if (c !== " " && c !== "\t" && c !== "\uFEFF") started = true;
    }
  }
  endRecord();
  return records;
}
