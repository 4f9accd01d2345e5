// What the contact import promises for any text a user hands it, checked for one text: the
// fuzz target of the page's vCard and CSV readers (fuzz/contacts_parse_runner.mjs) runs it on
// every input it makes, and contact-import-corpus.test.ts on every input of its corpus. A
// broken promise throws.
import {
  companyVcard,
  importBody,
  parseImportText,
  personVcard,
  type Company,
  type ImportRow,
  type Person,
} from "./contact-rules";
import { sampleCompany, samplePerson } from "./test-fixtures";
import { foldVcardLine, unfoldVcardLines, vcardComponents, vcardEscape, vcardUnescape } from "./vcard-lines";

export class BrokenPromise extends Error {}

function expect(holds: boolean, what: string, detail: unknown): void {
  if (!holds) throw new BrokenPromise(`${what}: ${JSON.stringify(detail)}`);
}

/** Line breaks as one reader sees them: a written "\n" stands for a CR LF, a CR or an LF. */
const lines = (text: string) => text.replace(/\r\n|\r/g, "\n");

function checkRow(row: ImportRow): void {
  expect(row.kind === "person" || row.kind === "company", "a row is a person or a company", row.kind);
  expect(typeof row.name === "string" && row.name !== "", "a row has a name", row);
  for (const list of [row.emails ?? [], row.phones ?? []]) {
    for (const entry of list) expect(typeof entry.value === "string", "a typed value is text", entry);
  }
}

/** The escapes and the folding that the writer uses read back as what was written. */
function checkTextRoundTrip(value: string): void {
  expect(vcardUnescape(vcardEscape(value)) === lines(value), "an escaped text reads back", value);
  const parts = value.split(";").map((part) => part.trim());
  expect(
    JSON.stringify(vcardComponents(parts.map(vcardEscape).join(";"))) === JSON.stringify(parts.map(lines)),
    "escaped components read back",
    value,
  );
  const line = `NOTE:${vcardEscape(value)}`;
  const unfolded = unfoldVcardLines(foldVcardLine(line));
  expect(unfolded.length === 1 && unfolded[0] === line, "a folded line unfolds to itself", value);
}

/** The card written for a record that the import stored reads back as one row of that name. */
function checkCardRoundTrip(card: string, row: ImportRow): void {
  const again = parseImportText(card);
  expect(again.length === 1, "a written card reads back as one card", { card, rows: again.length });
  expect(lines(again[0].name) === lines(row.name), "a written card keeps the name", { card, name: row.name });
}

export function checkImportText(text: string): void {
  const rows = parseImportText(text);
  expect(Array.isArray(rows), "the import reads rows", typeof rows);
  rows.forEach(checkRow);
  const body = importBody(rows, true);
  const sent = JSON.stringify(body);
  expect(JSON.stringify(JSON.parse(sent)) === sent, "the import body is JSON", sent.length);
  expect(body.people.length + body.companies.length === rows.length, "every row is sent", rows.length);
  const vcard = /^\uFEFF?BEGIN:VCARD/im.test(text);
  body.people.forEach((record, index) => {
    const row = rows.filter((entry) => entry.kind === "person")[index];
    const person = samplePerson({ custom_fields: {}, ...(record as Partial<Person>) });
    if (vcard) checkCardRoundTrip(personVcard(person, undefined, true), row);
  });
  body.companies.forEach((record, index) => {
    const row = rows.filter((entry) => entry.kind === "company")[index];
    const company = sampleCompany({ custom_fields: {}, ...(record as Partial<Company>) }) as Company;
    if (vcard) checkCardRoundTrip(companyVcard(company, true), row);
  });
  // The first few hundred characters of the input as a value of the writer's.
  checkTextRoundTrip(Array.from(text).slice(0, 300).join(""));
}
