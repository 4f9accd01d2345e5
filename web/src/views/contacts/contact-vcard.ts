// People and companies as vCards, both ways. The store keeps one address text, one photo-less
// record and plain lists of further e-mail addresses and phone numbers; what a card says beyond
// that (the TYPE of each address and number, the address components, further postal addresses,
// nicknames, the card's UID, the photo, a company's further addresses) is kept in the record's
// custom fields under `kVcardExtrasKey`, so that a card read in and written out again says the
// same. CATEGORIES are the record's tags. A group card (KIND:group) is no contact: its name
// becomes a group of the members found among the file's cards, and an export writes one group
// card for each group its people and companies are in.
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
  /** The address components (post office box, extended, street, locality, region, code, country)
   *  and the TYPE values of the card's first address. */
  adr?: { text: string; parts: string[]; types?: string[] };
  /** The card's further postal addresses, each with its TYPE values and seven components. */
  more_adrs?: PostalAddress[];
  /** The card's NICKNAME values. */
  nicknames?: string[];
  /** The card's UID, written back so that group cards elsewhere still find the contact. */
  uid?: string;
  /** A data: URI of the picture, or its address. */
  photo?: string;
}

export interface PostalAddress {
  types: string[];
  parts: string[];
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

function addressLines(address: string, extras: VcardExtras): string[] {
  const lines: string[] = [];
  if (address) {
    // The first address keeps the card's TYPE while its text is the one the card gave.
    const types = extras.adr?.text === address ? extras.adr.types : undefined;
    lines.push(`ADR;TYPE=${typeParam(types, "WORK")}:${addressComponents(address, extras).map(vcardEscape).join(";")}`);
  }
  for (const more of extras.more_adrs ?? []) {
    if (!Array.isArray(more?.parts) || !more.parts.some(Boolean)) continue;
    const parts = [...more.parts, "", "", "", "", "", "", ""].slice(0, 7).map((part) => vcardEscape(String(part)));
    lines.push(`ADR;TYPE=${typeParam(more.types, "HOME")}:${parts.join(";")}`);
  }
  return lines;
}

/** The tags this program gives an import of a file without categories: no category of the card. */
const kImportTags = new Set(["vcard-import", "csv-import"]);

/** A record's UID (when it was imported with one, or a group card names it), NICKNAME and
 *  CATEGORIES lines (the full card only). */
function identityLines(record: { id: string; tags?: string[]; groups?: string[] }, extras: VcardExtras): string[] {
  const lines: string[] = [];
  if (extras.uid || (record.groups ?? []).some((group) => group.trim())) {
    lines.push(`UID:${plain(cardUid(record.id, extras))}`);
  }
  const nicknames = (extras.nicknames ?? []).filter((name) => typeof name === "string" && name.trim());
  if (nicknames.length) lines.push(`NICKNAME:${nicknames.map((name) => vcardEscape(name.trim())).join(",")}`);
  const categories = (record.tags ?? []).filter((tag) => tag.trim() && !kImportTags.has(tag.trim()));
  if (categories.length) lines.push(`CATEGORIES:${categories.map((tag) => vcardEscape(tag.trim())).join(",")}`);
  return lines;
}

/** The hexadecimal digits of an id: its own 32 when it is a prefix and a 128-bit hex number (as
 *  the store makes them), else two 64-bit FNV-1a hashes of its UTF-8 bytes. */
function idDigits(id: string): string {
  const own = /^[a-z]*_?([0-9a-f]{32})$/i.exec(id);
  if (own) return own[1].toLowerCase();
  const bytes = new TextEncoder().encode(id);
  const hash = (seed: bigint) => {
    let value = seed;
    for (const byte of bytes) value = ((value ^ BigInt(byte)) * 0x100000001b3n) & 0xffffffffffffffffn;
    return value.toString(16).padStart(16, "0");
  };
  return hash(0xcbf29ce484222325n) + hash(0x84222325cbf29ce4n);
}

/** The UID a record's card carries: the one it was imported with, else a urn:uuid made from its id. */
export function cardUid(id: string, extras: VcardExtras = {}): string {
  if (typeof extras.uid === "string" && extras.uid.trim()) return extras.uid.trim();
  const digits = idDigits(id);
  return `urn:uuid:${digits.slice(0, 8)}-${digits.slice(8, 12)}-${digits.slice(12, 16)}-${digits.slice(16, 20)}-${digits.slice(20)}`;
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
    lines.push(...addressLines(person.address, extras));
    if (person.website.trim()) lines.push(`URL:${plain(person.website)}`);
    if (person.linkedin_url.trim()) lines.push(`URL;TYPE=LinkedIn:${plain(person.linkedin_url)}`);
    if (person.birthday.trim()) lines.push(`BDAY:${plain(person.birthday)}`);
    if (person.whatsapp.trim()) lines.push(`X-WHATSAPP:${plain(person.whatsapp)}`);
    if (person.telegram.trim()) lines.push(`X-TELEGRAM:${plain(person.telegram)}`);
    if (person.notes) lines.push(`NOTE:${vcardEscape(Array.from(person.notes).slice(0, 400).join(""))}`);
    const photo = photoLine(extras.photo);
    if (photo) lines.push(photo);
    lines.push(...identityLines(person, extras));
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
  lines.push(...addressLines(company.address, extras));
  if (company.website.trim()) lines.push(`URL:${plain(company.website)}`);
  if (full) {
    const parts = kRegisterNote.filter(([field]) => company[field]).map(([field, label]) => label + company[field]);
    if (parts.length) lines.push(`NOTE:${vcardEscape(parts.join(" | "))}`);
    const photo = photoLine(extras.photo);
    if (photo) lines.push(photo);
    lines.push(...identityLines(company, extras));
  }
  lines.push("END:VCARD");
  return joinVcardLines(lines);
}

/** A MEMBER value for a card's UID: the UID when it is a URI already, else as a urn:uuid. */
function memberUri(uid: string): string {
  return /^[a-z][a-z0-9+.-]*:/i.test(uid) ? uid : `urn:uuid:${uid}`;
}

/**
 * One vCard 4.0 group card (KIND:group) for each group the people and companies are in, in the
 * order the groups first appear (names compared case-insensitively, the first spelling kept),
 * naming each member by the UID its full card carries.
 */
export function groupVcards(people: Person[], companies: Company[]): string[] {
  const groups = new Map<string, { name: string; members: string[] }>();
  for (const record of [...people, ...companies]) {
    const uid = cardUid(record.id, extrasOf(record));
    for (const group of record.groups ?? []) {
      const name = group.trim();
      if (!name) continue;
      const key = name.toLowerCase();
      const entry = groups.get(key) ?? { name, members: [] };
      groups.set(key, entry);
      if (!entry.members.includes(uid)) entry.members.push(uid);
    }
  }
  return [...groups.values()].map((group) =>
    joinVcardLines([
      "BEGIN:VCARD",
      "VERSION:4.0",
      "KIND:group",
      `FN:${vcardEscape(group.name)}`,
      ...group.members.map((uid) => `MEMBER:${plain(memberUri(uid))}`),
      "END:VCARD",
    ]),
  );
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

/** A group card: its name and the MEMBER values naming its members. */
interface GroupCard {
  group: string;
  members: string[];
}

function readCard(properties: VcardProperty[]): ImportRow | GroupCard | undefined {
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
  let addressTypes: string[] = [];
  const moreAddresses: PostalAddress[] = [];
  const nicknames: string[] = [];
  const categories: string[] = [];
  const members: string[] = [];
  let uid = "";
  let isGroup = false;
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
      case "ADR": {
        const parts = [...vcardComponents(property.value), "", "", "", "", "", "", ""].slice(0, 7);
        if (!parts.some(Boolean)) break;
        const types = typesOf(property, labels).filter((type) => type !== "pref");
        if (!addressParts) [addressParts, addressTypes] = [parts, types];
        else moreAddresses.push({ types, parts });
        break;
      }
      case "NICKNAME":
        for (const name of vcardComponents(property.value, ","))
          if (name && !nicknames.includes(name)) nicknames.push(name);
        break;
      case "CATEGORIES":
        for (const tag of vcardComponents(property.value, ","))
          if (tag && !categories.includes(tag)) categories.push(tag);
        break;
      case "UID":
        uid ||= text;
        break;
      case "MEMBER":
      case "X-ADDRESSBOOKSERVER-MEMBER":
        if (text) members.push(text);
        break;
      case "X-ADDRESSBOOKSERVER-KIND":
        if (text.toLowerCase() === "group") isGroup = true;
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
        if (text.toLowerCase() === "group") isGroup = true;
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
  if (isGroup) return entryName ? { group: entryName, members } : undefined;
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
    tags: categories.length ? categories : ["vcard-import"],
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
    addressTypes,
    moreAddresses,
    nicknames,
    uid,
  };
}

/** A member reference compared: a UID without its "urn:uuid:" scheme, or "mailto:" and an
 *  address, lower-cased. */
function memberKey(value: string): string {
  const text = value.trim().toLowerCase();
  return text.startsWith("urn:uuid:") ? text.slice(9) : text;
}

/** Each group card's name given to the members found among the cards, by UID or e-mail address. */
function joinGroups(rows: ImportRow[], groups: GroupCard[]) {
  const byKey = new Map<string, ImportRow[]>();
  const index = (key: string, row: ImportRow) => {
    if (!key) return;
    const list = byKey.get(key) ?? [];
    if (!list.includes(row)) list.push(row);
    byKey.set(key, list);
  };
  for (const row of rows) {
    if (row.uid) index(memberKey(row.uid), row);
    for (const email of [row.email, ...(row.emails ?? []).map((entry) => entry.value)]) {
      if (email) index(`mailto:${email.trim().toLowerCase()}`, row);
    }
  }
  for (const { group, members } of groups) {
    for (const member of members) {
      for (const row of byKey.get(memberKey(member)) ?? []) {
        if (!row.groups.some((name) => name.toLowerCase() === group.toLowerCase())) row.groups.push(group);
      }
    }
  }
}

export function parseVcards(text: string): ImportRow[] {
  const rows: ImportRow[] = [];
  const groups: GroupCard[] = [];
  for (const card of readVcards(text)) {
    const read = readCard(card);
    if (!read) continue;
    if ("group" in read) groups.push(read);
    else rows.push(read);
  }
  joinGroups(rows, groups);
  return rows;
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
  if (row.addressParts?.some(Boolean)) {
    extras.adr = { text: row.address, parts: row.addressParts };
    if (row.addressTypes?.length) extras.adr.types = row.addressTypes;
  }
  if (row.moreAddresses?.length) extras.more_adrs = row.moreAddresses;
  if (row.nicknames?.length) extras.nicknames = row.nicknames;
  if (row.uid) extras.uid = row.uid;
  if (row.photo) extras.photo = row.photo;
  return Object.keys(extras).length ? { [kVcardExtrasKey]: extras } : {};
}
