// People and companies as vCards, both ways. The store keeps one address text, one photo-less
// record and plain lists of further e-mail addresses and phone numbers; what a card says beyond
// that (the TYPE of each address and number, the address components, the photo, a company's
// further addresses) is kept in the record's custom fields under `kVcardExtrasKey`, so that a
// card read in and written out again says the same.
import type { Company, ImportRow, Person, TypedValue } from "./contact-rules";
import {
  joinVcardLines,
  readVcards,
  vcardComponents,
  vcardEscape,
  vcardUnescape,
  type VcardProperty,
} from "./vcard-lines";

export const kVcardExtrasKey = "x_vcard";

export interface VcardExtras {
  /** TYPE values of each e-mail address, by the address lower-cased. */
  email_types?: Record<string, string[]>;
  /** TYPE values of each phone number, by the number as stored. */
  phone_types?: Record<string, string[]>;
  /** A company's further addresses and numbers (the company record has one of each). */
  extra_emails?: string[];
  extra_phones?: string[];
  /** The address components (post office box, extended, street, locality, region, code, country). */
  adr?: { text: string; parts: string[] };
  /** A data: URI of the picture, or its address. */
  photo?: string;
}

function extrasOf(record: object): VcardExtras {
  const fields = (record as { custom_fields?: unknown }).custom_fields;
  if (!fields || typeof fields !== "object") return {};
  const extras = (fields as Record<string, unknown>)[kVcardExtrasKey];
  return extras && typeof extras === "object" ? (extras as VcardExtras) : {};
}

// --- writing ---

function splitName(name: string): [string, string] {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length <= 1) return ["", name.trim()];
  return [words[words.length - 1], words.slice(0, -1).join(" ")];
}

function typeParam(types: string[] | undefined, fallback: string): string {
  // A parameter value holds no ";", ":", ",", quote or control character (RFC 6350 3.3).
  const clean = (types ?? [])
    .map((type) =>
      Array.from(type)
        .filter((c) => c.charCodeAt(0) >= 0x20 && c.charCodeAt(0) !== 0x7f && !'";:,'.includes(c))
        .join("")
        .trim(),
    )
    .filter(Boolean);
  return clean.length ? clean.map((type) => type.toUpperCase()).join(",") : fallback;
}

/** A value written without escapes, on one line. */
function plain(value: string): string {
  return value.trim().replace(/[\r\n]+/g, " ");
}

function emailLines(extras: VcardExtras, main: string, more: string[], mainType: string, moreType: string) {
  const lines: string[] = [];
  const types = extras.email_types ?? {};
  if (main.trim()) lines.push(`EMAIL;TYPE=${typeParam(types[main.trim().toLowerCase()], mainType)}:${plain(main)}`);
  for (const extra of more) {
    if (extra.trim())
      lines.push(`EMAIL;TYPE=${typeParam(types[extra.trim().toLowerCase()], moreType)}:${plain(extra)}`);
  }
  return lines;
}

function phoneLines(extras: VcardExtras, main: string, more: string[], mainType: string, moreType: string) {
  const lines: string[] = [];
  const types = extras.phone_types ?? {};
  if (main.trim()) lines.push(`TEL;TYPE=${typeParam(types[main.trim()], mainType)}:${plain(main)}`);
  for (const extra of more) {
    if (extra.trim()) lines.push(`TEL;TYPE=${typeParam(types[extra.trim()], moreType)}:${plain(extra)}`);
  }
  return lines;
}

const kLineBreak = /[\n\r\u2028\u2029]/;

/**
 * A piece that is a town, blanks and a postcode at its end: [piece, town, code], else null. The
 * code is found first and the blanks before it taken off the town, so a long run of blanks is
 * read once (one pattern over town, blanks and code retried each of them).
 */
function townThenCode(piece: string): [string, string, string] | null {
  const code = /\s(\d{3,5}(?:-\d{3,4})?)$/.exec(piece);
  if (!code) return null;
  const town = piece.slice(0, code.index).trimEnd();
  if (!town || /^\d/.test(town) || kLineBreak.test(town.slice(1))) return null;
  return [piece, town, code[1]];
}

/**
 * The seven ADR components of an address text: those read from a card when the text is still the
 * one they gave, else the text's comma-separated pieces placed by their look (the first piece the
 * street, a postcode with or without its town, then town, region and country).
 */
export function addressComponents(address: string, extras: VcardExtras): string[] {
  if (extras.adr && extras.adr.text === address && extras.adr.parts.length === 7) return extras.adr.parts;
  // Split at the separators only, the blanks beside them trimmed afterwards: blanks on both
  // sides in the pattern made it retry every blank of a long run (time growing with the square
  // of an imported address's length).
  const pieces = address
    .split(/[,;\n]/)
    .map((piece) => piece.trim())
    .filter(Boolean);
  const parts = ["", "", pieces[0] ?? address.trim(), "", "", "", ""];
  const places: string[] = [];
  for (const piece of pieces.slice(1)) {
    const codeFirst = /^([A-Z]{0,2}-?\d{3,5}(?:[- ]\d{2,4})?)\s+(\D.*)$/.exec(piece);
    const codeLast = townThenCode(piece);
    if (!parts[5] && /^[A-Z]{0,2}-?\d{3,5}(?:[- ]\d{2,4})?$/.test(piece)) parts[5] = piece;
    else if (!parts[5] && codeFirst) [parts[5], parts[3]] = [codeFirst[1], codeFirst[2]];
    else if (!parts[5] && codeLast) [parts[3], parts[5]] = [codeLast[1], codeLast[2]];
    else places.push(piece);
  }
  if (!parts[3] && places.length) parts[3] = places.shift() ?? "";
  if (places.length) parts[6] = places.pop() ?? "";
  if (places.length) parts[4] = places.join(", ");
  return parts;
}

function addressLine(address: string, extras: VcardExtras): string {
  return `ADR;TYPE=WORK:${addressComponents(address, extras).map(vcardEscape).join(";")}`;
}

function photoLine(photo: string | undefined): string | undefined {
  if (!photo) return undefined;
  const data = /^data:image\/([A-Za-z0-9.+-]+);base64,(.*)$/s.exec(photo);
  if (data) return `PHOTO;ENCODING=b;TYPE=${data[1].toUpperCase()}:${data[2].replace(/\s+/g, "")}`;
  return /^[a-z][a-z0-9+.-]*:[^\s]*$/i.test(photo) ? `PHOTO;VALUE=uri:${photo}` : undefined;
}

export function personVcard(person: Person, company: Company | undefined, full: boolean): string {
  const extras = extrasOf(person);
  const [lastWord, firstWords] = splitName(person.name);
  const last = person.last_name || lastWord;
  const first = person.first_name || firstWords;
  const lines = [
    "BEGIN:VCARD",
    "VERSION:3.0",
    `FN:${vcardEscape(person.name)}`,
    `N:${vcardEscape(last)};${vcardEscape(first)};;${vcardEscape(person.salutation ?? "")};`,
  ];
  const organisation = company ? company.short_name || company.name : person.company;
  if (organisation || person.department) {
    lines.push(`ORG:${vcardEscape(organisation)}${person.department ? `;${vcardEscape(person.department)}` : ""}`);
  }
  const title = person.org_position || person.title;
  if (title) lines.push(`TITLE:${vcardEscape(title)}`);
  lines.push(...emailLines(extras, person.email, person.extra_emails ?? [], "WORK,INTERNET", "OTHER"));
  lines.push(...phoneLines(extras, person.phone, person.extra_phones ?? [], "CELL", "WORK"));
  if (full) {
    if (person.address) lines.push(addressLine(person.address, extras));
    if (person.website.trim()) lines.push(`URL:${plain(person.website)}`);
    if (person.linkedin_url.trim()) lines.push(`URL;TYPE=LinkedIn:${plain(person.linkedin_url)}`);
    if (person.birthday.trim()) lines.push(`BDAY:${plain(person.birthday)}`);
    if (person.whatsapp.trim()) lines.push(`X-WHATSAPP:${plain(person.whatsapp)}`);
    if (person.telegram.trim()) lines.push(`X-TELEGRAM:${plain(person.telegram)}`);
    if (person.notes) lines.push(`NOTE:${vcardEscape(Array.from(person.notes).slice(0, 400).join(""))}`);
    const photo = photoLine(extras.photo);
    if (photo) lines.push(photo);
  }
  lines.push("END:VCARD");
  return joinVcardLines(lines);
}

/** The register numbers a full company card writes into its NOTE, each behind its label. */
const kRegisterNote = [
  ["tax_number", "Adószám: "],
  ["eu_vat_number", "EU VAT: "],
  ["registration_number", "Cégjegyzék: "],
  ["bank_iban", "IBAN: "],
] as const;

type RegisterNumbers = Partial<Record<(typeof kRegisterNote)[number][0], string>>;

/** A company card's NOTE read back as the register numbers it was written from, when it is
 *  nothing but those labelled parts; undefined for any other note. */
function registerNumbersOf(note: string): RegisterNumbers | undefined {
  if (!note) return undefined;
  const numbers: RegisterNumbers = {};
  for (const part of note.split(" | ")) {
    const entry = kRegisterNote.find(([field, label]) => part.startsWith(label) && numbers[field] === undefined);
    if (!entry || !part.slice(entry[1].length).trim()) return undefined;
    numbers[entry[0]] = part.slice(entry[1].length).trim();
  }
  return numbers;
}

export function companyVcard(company: Company, full: boolean): string {
  const extras = extrasOf(company);
  const lines = [
    "BEGIN:VCARD",
    "VERSION:3.0",
    `FN:${vcardEscape(company.name)}`,
    `ORG:${vcardEscape(company.name)}${company.org_department ? `;${vcardEscape(company.org_department)}` : ""}`,
    "X-ABShowAs:COMPANY",
  ];
  lines.push(...emailLines(extras, company.email, extras.extra_emails ?? [], "WORK", "WORK"));
  lines.push(...phoneLines(extras, company.phone, extras.extra_phones ?? [], "WORK", "WORK"));
  if (company.address) lines.push(addressLine(company.address, extras));
  if (company.website.trim()) lines.push(`URL:${plain(company.website)}`);
  if (full) {
    const parts = kRegisterNote.filter(([field]) => company[field]).map(([field, label]) => label + company[field]);
    if (parts.length) lines.push(`NOTE:${vcardEscape(parts.join(" | "))}`);
    const photo = photoLine(extras.photo);
    if (photo) lines.push(photo);
  }
  lines.push("END:VCARD");
  return joinVcardLines(lines);
}

// --- reading ---

const kMediaTypes: Record<string, string> = { JPG: "jpeg", JPEG: "jpeg", PNG: "png", GIF: "gif", BMP: "bmp" };

function photoOf(property: VcardProperty): string {
  // Some writers escape the ";" and "," of a data: URI as if it were text; neither a URI nor
  // base64 holds a backslash, so the escapes are taken out.
  const value = vcardUnescape(property.value).trim();
  if (/^data:/i.test(value)) return value.replace(/\s+/g, "");
  const encoding = (property.params.get("ENCODING")?.[0] ?? "").toUpperCase();
  if (encoding === "B" || encoding === "BASE64") {
    const declared = (property.params.get("TYPE") ?? []).find((type) => type.trim()) ?? "JPEG";
    const data = property.value.replace(/\s+/g, "");
    const subtype = declared.includes("/")
      ? declared.split("/")[1].toLowerCase()
      : (kMediaTypes[declared.toUpperCase()] ?? declared.toLowerCase());
    return `data:image/${subtype};base64,${data}`;
  }
  return /^[a-z][a-z0-9+.-]*:\S*$/i.test(value) ? value : "";
}

/** A birthday as the store keeps it: "YYYY-MM-DD" for the basic and timed forms, else as given. */
function birthdayOf(value: string): string {
  const text = value.trim();
  const basic = /^(\d{4})(\d{2})(\d{2})(?:T.*)?$/.exec(text);
  if (basic) return `${basic[1]}-${basic[2]}-${basic[3]}`;
  const extended = /^(\d{4}-\d{2}-\d{2})T.*$/.exec(text);
  return extended ? extended[1] : text;
}

/** A phone number without its "tel:" scheme; an extension stays as " ext. N". */
function phoneOf(value: string): string {
  const text = vcardUnescape(value).trim();
  if (!/^tel:/i.test(text)) return text;
  const [number, ...parameters] = text.slice(4).split(";");
  const extension = parameters.find((parameter) => /^ext=/i.test(parameter));
  return extension ? `${number} ext. ${extension.slice(4)}` : number;
}

/** Apple's group labels ("_$!<Home>!$_") as a type word. */
function labelType(label: string): string {
  const inner = /^_\$!<(.*)>!\$_$/.exec(label.trim());
  return (inner ? inner[1] : label).trim().toLowerCase();
}

function typesOf(property: VcardProperty, labels: Map<string, string>): string[] {
  const types = (property.params.get("TYPE") ?? []).map((type) => type.trim().toLowerCase()).filter(Boolean);
  const label = property.group ? labels.get(property.group.toLowerCase()) : undefined;
  const named = types.filter((type) => type !== "pref" && type !== "internet" && type !== "voice");
  if (label && named.length === 0) types.push(labelType(label));
  return [...new Set(types)];
}

function preference(property: VcardProperty): number {
  const pref = Number(property.params.get("PREF")?.[0]);
  if (Number.isFinite(pref) && pref > 0) return pref;
  return (property.params.get("TYPE") ?? []).some((type) => type.toLowerCase() === "pref") ? 1 : 101;
}

/** The values in card order with the most preferred first. */
function preferredFirst(values: { property: VcardProperty; value: TypedValue }[]): TypedValue[] {
  const sorted = values.map((entry, index) => ({ ...entry, index }));
  sorted.sort((a, b) => preference(a.property) - preference(b.property) || a.index - b.index);
  return sorted.map((entry) => entry.value);
}

function readCard(properties: VcardProperty[]): ImportRow | undefined {
  const labels = new Map<string, string>();
  for (const property of properties) {
    if (property.name === "X-ABLABEL" && property.group) labels.set(property.group.toLowerCase(), property.value);
  }
  let name = "";
  let nameParts: string[] = [];
  let company = "";
  let department = "";
  let title = "";
  let addressParts: string[] | undefined;
  let website = "";
  let linkedin = "";
  let notes = "";
  let birthday = "";
  let photo = "";
  let whatsapp = "";
  let telegram = "";
  let isCompany = false;
  const emails: { property: VcardProperty; value: TypedValue }[] = [];
  const phones: { property: VcardProperty; value: TypedValue }[] = [];
  for (const property of properties) {
    const text = vcardUnescape(property.value).trim();
    switch (property.name) {
      case "FN":
        if (!name) name = text;
        break;
      case "N":
        nameParts = vcardComponents(property.value);
        break;
      case "EMAIL":
        if (text) emails.push({ property, value: { value: text, types: typesOf(property, labels) } });
        break;
      case "TEL": {
        const phone = phoneOf(property.value);
        if (phone) phones.push({ property, value: { value: phone, types: typesOf(property, labels) } });
        break;
      }
      case "ORG": {
        const [organisation = "", unit = ""] = vcardComponents(property.value);
        company = organisation;
        department = unit;
        break;
      }
      case "TITLE":
        title = text;
        break;
      case "ADR":
        if (!addressParts) addressParts = [...vcardComponents(property.value), "", "", "", "", "", "", ""].slice(0, 7);
        break;
      case "URL": {
        const linked = (property.params.get("TYPE") ?? []).some((type) => type.toLowerCase() === "linkedin");
        if (linked || /linkedin\.com\//i.test(text)) linkedin ||= text;
        else website ||= text;
        break;
      }
      case "NOTE":
        notes = vcardUnescape(property.value).trim();
        break;
      case "BDAY":
        birthday = birthdayOf(text);
        break;
      case "PHOTO":
        photo ||= photoOf(property);
        break;
      case "KIND":
        if (text.toLowerCase() === "org" || text.toLowerCase() === "organization") isCompany = true;
        break;
      case "X-WHATSAPP":
        whatsapp = text;
        break;
      case "X-TELEGRAM":
        telegram = text;
        break;
    }
    if (property.name.includes("X-ABSHOWAS") && text.toUpperCase() === "COMPANY") isCompany = true;
  }
  const [family = "", given = "", additional = "", prefix = ""] = nameParts;
  const fromParts = [given, additional, family].filter(Boolean).join(" ");
  const emailList = preferredFirst(emails);
  const phoneList = preferredFirst(phones);
  const entryName = name || fromParts || company || emailList[0]?.value || "";
  if (!entryName) return undefined;
  // A company card of this program's writer keeps the register numbers in its NOTE.
  const register = isCompany ? registerNumbersOf(notes) : undefined;
  if (register) notes = "";
  return {
    kind: isCompany ? "company" : "person",
    name: entryName,
    email: emailList[0]?.value ?? "",
    phone: phoneList[0]?.value ?? "",
    company,
    title,
    taxNumber: register?.tax_number ?? "",
    euVatNumber: register?.eu_vat_number,
    registrationNumber: register?.registration_number,
    bankIban: register?.bank_iban,
    address: (addressParts ?? []).filter(Boolean).join(", "),
    website,
    notes,
    tags: ["vcard-import"],
    groups: [],
    emails: emailList,
    phones: phoneList,
    firstName: given,
    lastName: family,
    salutation: prefix,
    department,
    birthday,
    linkedin,
    whatsapp,
    telegram,
    photo,
    addressParts,
  };
}

export function parseVcards(text: string): ImportRow[] {
  return readVcards(text).flatMap((card) => readCard(card) ?? []);
}

/** The custom fields that keep what a card said beyond the record's own fields. */
export function vcardExtrasFields(row: ImportRow): Record<string, unknown> {
  const extras: VcardExtras = {};
  const typed = (values: TypedValue[], key: (value: string) => string) =>
    Object.fromEntries(values.filter((entry) => entry.types.length).map((entry) => [key(entry.value), entry.types]));
  const emailTypes = typed(row.emails ?? [], (value) => value.toLowerCase());
  const phoneTypes = typed(row.phones ?? [], (value) => value);
  if (Object.keys(emailTypes).length) extras.email_types = emailTypes;
  if (Object.keys(phoneTypes).length) extras.phone_types = phoneTypes;
  if (row.kind === "company") {
    if ((row.emails?.length ?? 0) > 1) extras.extra_emails = row.emails!.slice(1).map((entry) => entry.value);
    if ((row.phones?.length ?? 0) > 1) extras.extra_phones = row.phones!.slice(1).map((entry) => entry.value);
  }
  if (row.addressParts?.some(Boolean)) extras.adr = { text: row.address, parts: row.addressParts };
  if (row.photo) extras.photo = row.photo;
  return Object.keys(extras).length ? { [kVcardExtrasKey]: extras } : {};
}
