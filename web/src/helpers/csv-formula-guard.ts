// A cell that starts with one of "=", "+", "-", "@", tab or CR is run as a formula by
// spreadsheet programs (a phone number "+36 …" as much as a planted "=HYPERLINK(…)"); an export
// puts a "'" before it, which makes the cell plain text there. A value that already starts with
// "'"s before such a character gets one more, so that reading this program's own export, which
// takes exactly one off again, gives back every value as it was.
const kGuardedStart = /^'*[=+\-@\t\r]/;

/** The value as an exported cell holds it, before CSV quoting. */
export function guardCsvFormula(value: string): string {
  return kGuardedStart.test(value) ? `'${value}` : value;
}

/** A cell of this program's own export as it was before the formula guard. */
export function unguardCsvFormula(cell: string): string {
  return cell.startsWith("'") && kGuardedStart.test(cell) ? cell.slice(1) : cell;
}
