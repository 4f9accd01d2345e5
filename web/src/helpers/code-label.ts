// The shown name of a code the service stores (a role, a company type, an access level): its
// Hungarian and English texts from the caller's table, in the page's language. A code the table
// lacks (a newer one, or free text) is shown as it is.

/** Each code's Hungarian and English text. */
export type LabelTable = Readonly<Record<string, readonly [hu: string, en: string]>>;

export function codeLabel(table: LabelTable, code: string, tr: (hu: string, en: string) => string): string {
  return Object.hasOwn(table, code) ? tr(...table[code]) : code;
}
