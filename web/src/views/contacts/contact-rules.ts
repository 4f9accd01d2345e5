// The contacts view's own rules, kept apart from the components so they can be tested: the
// directory records, entry letters and initials, the CSV and vCard formats in both directions,
// and the QR code of a vCard.
import qrcode from "qrcode-generator";
import { guardCsvFormula, unguardCsvFormula } from "../../helpers/csv-formula-guard";
import { parseVcards, vcardExtrasFields } from "./contact-vcard";
import { csvDelimiter, readCsvRecords } from "./csv-table";

/** The summary of a profile (a person or a company) merged into another, as the dossier lists it. */
export interface MergedSummary {
  id: string;
  name: string;
  email: string;
  phone: string;
  company: string;
  role_tag: string;
  source: string;
  merged_into_id: string;
}

/** A person's record: every field of a merged profile's summary, and the rest of the profile. */
export interface Person extends MergedSummary {
  quendrial_id: string;
  notes: string;
  created_at_ms: number;
  /** The revision a save names, so that a copy changed in another window is not saved over. */
  updated_at_ms?: number;
  title: string;
  company_id: string;
  organization_ids: string[];
  tags: string[];
  groups: string[];
  department: string;
  manager_contact_id: string;
  org_position: string;
  salutation: string;
  first_name: string;
  last_name: string;
  extra_emails: string[];
  extra_phones: string[];
  whatsapp: string;
  telegram: string;
  linkedin_url: string;
  website: string;
  address: string;
  tax_id: string;
  birthday: string;
  crm_stage: string;
  merged_children: MergedSummary[];
  [key: string]: unknown;
}

export interface Company {
  id: string;
  name: string;
  company_type: string;
  email: string;
  phone: string;
  address: string;
  website: string;
  industry: string;
  tax_number: string;
  registration_number: string;
  eu_vat_number: string;
  bank_iban: string;
  short_name: string;
  legal_form: string;
  org_department: string;
  parent_company_id: string;
  tags: string[];
  groups: string[];
  notes: string;
  crm_stage: string;
  merged_into_id: string;
  merged_children: MergedSummary[];
  /** The revision a save names, so that a copy changed in another window is not saved over. */
  updated_at_ms?: number;
  [key: string]: unknown;
}

export interface Agent {
  id: string;
  name: string;
  provider: string;
  kind: string;
  model_name: string;
  status: string;
  company_id: string;
  organization_ids: string[];
  tags: string[];
  groups: string[];
  notes: string;
}

export interface GroupRow {
  id: string;
  name: string;
  color: string;
  description: string;
}

export interface FieldDef {
  id: string;
  key: string;
  label: string;
  entity_scope: string;
  field_type: string;
  options: string[];
  required: boolean;
}

export interface Directory {
  companies: Company[];
  people: Person[];
  agents: Agent[];
  all_tags: string[];
  all_groups: string[];
  custom_field_defs: FieldDef[];
  group_catalog: GroupRow[];
  /** Left out of a page of the directory. */
  duplicates_count?: number;
  /** A page's count of the people that match (absent from the whole directory). */
  people_total?: number;
}

export interface DuplicateCluster {
  entity_kind: string;
  match_reason: string;
  match_value: string;
  items: MergedSummary[];
}

/** The entry's letter: the first character without accents, upper-cased, when it is A-Z. */
export function entryLetter(name: string): string {
  const first = name.trim().normalize("NFD").replace(/\p{M}/gu, "").charAt(0).toUpperCase();
  return first >= "A" && first <= "Z" ? first : "#";
}

/** The first letters of the first two words, or the first two letters of a single word. */
export function initials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return "?";
  if (words.length === 1) return Array.from(words[0]).slice(0, 2).join("").toUpperCase();
  return (Array.from(words[0])[0] + Array.from(words[1])[0]).toUpperCase();
}

// --- CSV ---

export const kCsvColumns = [
  "kind",
  "name",
  "email",
  "phone",
  "company",
  "title",
  "role_tag",
  "tax_number",
  "eu_vat_number",
  "registration_number",
  "crm_stage",
  "tags",
  "groups",
  "address",
  "website",
] as const;

function csvCell(value: string): string {
  const text = guardCsvFormula(value);
  return /[",;\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

/** A tag or group list as one cell: joined by ";", a ";" or "\\" inside an item escaped by "\\". */
function csvList(items: string[]): string {
  return items.map((item) => item.replace(/[\\;]/g, (c) => `\\${c}`)).join(";");
}

export function contactsCsv(people: Person[], companies: Company[]): string {
  const lines = [kCsvColumns.join(",")];
  for (const p of people) {
    lines.push(
      [
        "person",
        p.name,
        p.email,
        p.phone,
        p.company,
        p.org_position || p.title,
        p.role_tag,
        p.tax_id,
        "",
        "",
        p.crm_stage || "active",
        csvList(p.tags),
        csvList(p.groups),
        p.address,
        p.website,
      ]
        .map(csvCell)
        .join(","),
    );
  }
  for (const c of companies) {
    lines.push(
      [
        "company",
        c.name,
        c.email,
        c.phone,
        c.short_name || c.name,
        c.legal_form,
        c.company_type,
        c.tax_number,
        c.eu_vat_number,
        c.registration_number,
        c.crm_stage || "active",
        csvList(c.tags),
        csvList(c.groups),
        c.address,
        c.website,
      ]
        .map(csvCell)
        .join(","),
    );
  }
  return lines.join("\r\n");
}

/** An e-mail address or phone number with the TYPE values its card gave it. */
export interface TypedValue {
  value: string;
  types: string[];
}

/** One import row, person or company, as the import route takes it. */
export interface ImportRow {
  kind: "person" | "company";
  name: string;
  email: string;
  phone: string;
  company: string;
  title: string;
  taxNumber: string;
  address: string;
  website: string;
  notes: string;
  tags: string[];
  groups: string[];
  /** What a CSV of this program's own export or a vCard gives besides the columns above. */
  roleTag?: string;
  crmStage?: string;
  euVatNumber?: string;
  registrationNumber?: string;
  bankIban?: string;
  emails?: TypedValue[];
  phones?: TypedValue[];
  firstName?: string;
  lastName?: string;
  salutation?: string;
  department?: string;
  birthday?: string;
  linkedin?: string;
  whatsapp?: string;
  telegram?: string;
  photo?: string;
  addressParts?: string[];
  /** A vCard's TYPE values of its first address, its further addresses, nicknames and UID. */
  addressTypes?: string[];
  moreAddresses?: { types: string[]; parts: string[] }[];
  nicknames?: string[];
  uid?: string;
}

const kCsvTargets: Record<string, string[]> = {
  kind: ["kind", "type", "típus"],
  name: ["name", "név", "fullname", "company_name"],
  email: ["email", "e-mail"],
  phone: ["phone", "tel", "telefon"],
  company: ["company", "cég", "org"],
  title: ["title", "position", "beosztás", "legal_form"],
  tax: ["tax_number", "adószám", "tax_id"],
  address: ["address", "cím"],
  website: ["website", "web"],
  tags: ["tags", "címkék"],
  groups: ["groups", "csoportok"],
  roleTag: ["role_tag"],
  crmStage: ["crm_stage"],
  euVat: ["eu_vat_number"],
  registration: ["registration_number"],
};

// The relations a file may name a person by, in its kind or role column: this program's codes,
// their labels in Hungarian and English, and the words other address books and CRMs write.
const kRoleWords: Record<string, string> = {
  client: "client",
  customer: "client",
  ügyfél: "client",
  vevő: "client",
  megrendelő: "client",
  supplier: "supplier",
  vendor: "supplier",
  beszállító: "supplier",
  szállító: "supplier",
  partner: "partner",
  owner: "owner",
  tulajdonos: "owner",
  colleague: "colleague",
  employee: "colleague",
  munkatárs: "colleague",
  kolléga: "colleague",
  alkalmazott: "colleague",
  munkavállaló: "colleague",
};

/** The role code a cell names (its label or another program's word for it), else the cell as written. */
function roleOfCell(cell: string): string {
  const text = cell.trim();
  return kRoleWords[text.toLowerCase()] ?? text;
}

/** A list cell: this program's own export escapes items and joins them by ";"; other files use "|" or ";". */
function listCell(cell: string, ownExport: boolean): string[] {
  const items = ownExport
    ? (cell.match(/(?:\\.|[^;\\])+/g) ?? []).map((item) => item.replace(/\\(.)/g, "$1"))
    : cell.split(/[|;]/);
  return items.map((item) => item.trim()).filter(Boolean);
}

export function parseCsvContacts(text: string): ImportRow[] {
  const { delimiter, body } = csvDelimiter(text.replace(/^\uFEFF/, ""));
  const records = readCsvRecords(body, delimiter);
  if (records.length < 2) return [];
  const names = records[0].map((cell) => cell.toLowerCase());
  const ownExport = names.join(",") === kCsvColumns.join(",");
  const column = (target: string) => names.findIndex((name) => kCsvTargets[target].includes(name));
  const at = Object.fromEntries(Object.keys(kCsvTargets).map((target) => [target, column(target)]));
  const rows: ImportRow[] = [];
  for (const cells of records.slice(1)) {
    const cell = (target: string) => {
      const text = at[target] >= 0 ? (cells[at[target]] ?? "") : "";
      return ownExport ? unguardCsvFormula(text) : text;
    };
    const name = at.name >= 0 ? cell("name") : (cells[0] ?? "");
    if (!name) continue;
    const kind = cell("kind").trim().toLowerCase();
    const company = kind === "company" || kind === "cég";
    const tags = listCell(cell("tags"), ownExport);
    // A kind column that names a relation ("client", "Ügyfél") makes a person of that role; a
    // role column of its own comes first.
    const roleTag = roleOfCell(cell("roleTag")) || (company ? "" : (kRoleWords[kind] ?? ""));
    rows.push({
      kind: company ? "company" : "person",
      name,
      email: cell("email"),
      phone: cell("phone"),
      company: cell("company"),
      title: cell("title"),
      taxNumber: cell("tax"),
      address: cell("address"),
      website: cell("website"),
      notes: "",
      tags: tags.length ? tags : ["csv-import"],
      groups: listCell(cell("groups"), ownExport),
      roleTag,
      crmStage: cell("crmStage"),
      euVatNumber: cell("euVat"),
      registrationNumber: cell("registration"),
    });
  }
  return rows;
}

// --- vCard ---

export { vcardEscape } from "./vcard-lines";
export { companyVcard, groupVcards, parseVcards, personVcard } from "./contact-vcard";

/** The import text read as vCards when a line of it opens a card, else as CSV: a CSV cell that
 *  merely mentions "BEGIN:VCARD" inside a line leaves the file a table. */
export function parseImportText(text: string): ImportRow[] {
  return /^\uFEFF?BEGIN:VCARD/im.test(text) ? parseVcards(text) : parseCsvContacts(text);
}

/** The fields of a row that are set, so that the route's defaults stand for the others. */
function setFields(fields: Record<string, unknown>): Record<string, unknown> {
  return Object.fromEntries(
    Object.entries(fields).filter(([, value]) =>
      Array.isArray(value)
        ? value.length > 0
        : typeof value === "object"
          ? Object.keys(value ?? {}).length > 0
          : Boolean(value),
    ),
  );
}

/** The fields a person and a company take alike from an imported row. */
function commonFields(row: ImportRow) {
  return {
    name: row.name,
    email: row.email,
    phone: row.phone,
    address: row.address,
    website: row.website,
    tags: row.tags,
    notes: row.notes,
  };
}

/**
 * The records of one kind among the rows: the fields both kinds take, the kind's own, and those
 * of the fields that are left out when empty (the shared ones and the kind's own).
 */
function importRecords(
  rows: ImportRow[],
  kind: ImportRow["kind"],
  own: (row: ImportRow) => Record<string, unknown>,
  ownWhenSet: (row: ImportRow) => Record<string, unknown>,
) {
  return rows
    .filter((row) => row.kind === kind)
    .map((row) => ({
      ...commonFields(row),
      ...own(row),
      ...setFields({
        groups: row.groups,
        crm_stage: row.crmStage,
        linkedin_url: row.linkedin,
        custom_fields: vcardExtrasFields(row),
        ...ownWhenSet(row),
      }),
    }));
}

/** The body of the import route for the rows. */
export function importBody(rows: ImportRow[], deduplicate: boolean) {
  const people = importRecords(
    rows,
    "person",
    (row) => ({ company: row.company, title: row.title }),
    (row) => ({
      role_tag: row.roleTag,
      tax_id: row.taxNumber,
      extra_emails: (row.emails ?? []).slice(1).map((entry) => entry.value),
      extra_phones: (row.phones ?? []).slice(1).map((entry) => entry.value),
      first_name: row.firstName,
      last_name: row.lastName,
      salutation: row.salutation,
      department: row.department,
      birthday: row.birthday,
      whatsapp: row.whatsapp,
      telegram: row.telegram,
    }),
  );
  const companies = importRecords(
    rows,
    "company",
    (row) => ({ legal_form: row.title, tax_number: row.taxNumber }),
    (row) => ({
      company_type: row.roleTag,
      eu_vat_number: row.euVatNumber,
      registration_number: row.registrationNumber,
      bank_iban: row.bankIban,
      org_department: row.department,
    }),
  );
  return { people, companies, deduplicate };
}

// --- QR code ---

export class QrTooLarge extends Error {}

/** The QR matrix of the text's UTF-8 bytes (byte mode, version 1 to 20, level M, else L). */
export function qrMatrix(text: string): boolean[][] {
  const bytes = new TextEncoder().encode(text);
  const binary = Array.from(bytes, (b) => String.fromCharCode(b)).join("");
  for (const level of ["M", "L"] as const) {
    const code = qrcode(0, level);
    code.addData(binary, "Byte");
    try {
      code.make();
    } catch {
      continue;
    }
    const size = code.getModuleCount();
    if ((size - 17) / 4 > 20) continue;
    return Array.from({ length: size }, (_, row) => Array.from({ length: size }, (_, col) => code.isDark(row, col)));
  }
  throw new QrTooLarge(`QR payload too large (${bytes.length} bytes > Version 20 capacity)`);
}

/** The matrix as SVG with a quiet zone of four modules, one rectangle per run of dark modules. */
export function qrSvg(matrix: boolean[][], pixels: number): string {
  const size = matrix.length + 8;
  const rects: string[] = [];
  matrix.forEach((row, y) => {
    for (let x = 0; x < row.length; x++) {
      if (!row[x]) continue;
      let end = x;
      while (end + 1 < row.length && row[end + 1]) end++;
      rects.push(`<rect x="${x + 4}" y="${y + 4}" width="${end - x + 1}" height="1"/>`);
      x = end;
    }
  });
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${size} ${size}" width="${pixels}" height="${pixels}" ` +
    `shape-rendering="crispEdges"><rect width="${size}" height="${size}" fill="#fff"/><g fill="#000">${rects.join("")}</g></svg>`
  );
}

/** A file-name base: runs of other characters become "_", "contact" when nothing is left. */
export function fileBase(name: string): string {
  const base = name.replace(/[^A-Za-z0-9\u00C0-\u024F._-]+/g, "_").replace(/^_+|_+$/g, "");
  return base || "contact";
}

/** Whether a group name is among the chosen ones, compared case-insensitively. */
export function hasGroup(chosen: string[], name: string): boolean {
  const wanted = name.trim().toLowerCase();
  return chosen.some((group) => group.trim().toLowerCase() === wanted);
}

/** Toggles a group: removes every case-insensitive match, or adds the name when none is chosen. */
export function toggleGroup(chosen: string[], name: string): string[] {
  const value = name.trim();
  if (!value) return chosen;
  if (hasGroup(chosen, value)) return chosen.filter((group) => group.trim().toLowerCase() !== value.toLowerCase());
  return [...chosen, value];
}

/** Adds a free group name, taking the catalogue's spelling when one matches case-insensitively. */
export function addFreeGroup(chosen: string[], name: string, catalogue: string[]): string[] {
  const value = name.trim();
  if (!value || hasGroup(chosen, value)) return chosen;
  return [...chosen, catalogue.find((group) => group.toLowerCase() === value.toLowerCase()) ?? value];
}

/** The dossier's short vCard 3.0: only the non-empty lines, no escaping but the line breaks of
 *  every value (CR LF, a lone CR or a lone LF) written as "\n": a break left in a name or a
 *  note would end its line, and the rest would be read as a property of its own. */
export function dossierVcard(person: Person, organisation: string): string {
  const value = (text: unknown) => (typeof text === "string" ? text.replace(/\r\n|\r|\n/g, "\\n") : "");
  const title = value(person.org_position) || value(person.title);
  return [
    "BEGIN:VCARD",
    "VERSION:3.0",
    value(person.name) && `FN:${value(person.name)}`,
    value(organisation) && `ORG:${value(organisation)}`,
    title && `TITLE:${title}`,
    value(person.email) && `EMAIL;TYPE=INTERNET:${value(person.email)}`,
    value(person.phone) && `TEL;TYPE=CELL:${value(person.phone)}`,
    value(person.notes) && `NOTE:${value(person.notes)}`,
    "END:VCARD",
  ]
    .filter(Boolean)
    .join("\r\n");
}

/** The dossier vCard's file name: runs of other characters than A–Z, a–z, 0–9, "_" and "-" as "_". */
export function dossierVcardName(name: string): string {
  return `${name.replace(/[^A-Za-z0-9_-]+/g, "_") || "contact"}.vcf`;
}
