// @vitest-environment node
// The contacts view's vCard and CSV files measured with independent readers and writers:
// python3-vobject and Python's csv module, run as a real process (contact-interop-oracle.py).
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import {
  companyVcard,
  contactsCsv,
  groupVcards,
  importBody,
  parseImportText,
  personVcard,
  type Company,
  type ImportRow,
  type Person,
} from "./contact-rules";
import { sampleCompany, samplePerson } from "./test-fixtures";

const kOracle = fileURLToPath(new URL("./contact-interop-oracle.py", import.meta.url));
// Debian's interpreter, where python3-vobject is installed, before whatever "python3" is first.
const kPython = existsSync("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
const kHasVobject = spawnSync(kPython, ["-c", "import vobject"]).status === 0;
if (!kHasVobject) console.warn("contact-interop.test: skipped, python3-vobject is not installed");

// eslint-disable-next-line @typescript-eslint/no-explicit-any
function oracle(command: string, request: unknown): any {
  const run = spawnSync(kPython, [kOracle, command], { input: JSON.stringify(request), encoding: "utf-8" });
  if (run.status !== 0) throw new Error(`oracle ${command} failed: ${run.stderr}`);
  return JSON.parse(run.stdout);
}

const person = (fields: Partial<Person>): Person => samplePerson({ custom_fields: {}, ...fields });

const company = (fields: Partial<Company>): Company => sampleCompany({ custom_fields: {}, ...fields });

/** The records the store keeps for an import body (the route saves each row's fields). */
function stored(rows: ImportRow[]): { people: Person[]; companies: Company[] } {
  const body = importBody(rows, true);
  return {
    people: body.people.map((row) => person(row as Partial<Person>)),
    companies: body.companies.map((row) => company(row as Partial<Company>)),
  };
}

const photoBytes = (seed: number) =>
  Buffer.from(Array.from({ length: 300 }, (_, i) => (i * 37 + seed) % 256)).toString("base64");
const kLongNote = "Első találkozó a vásáron; utána ebéd, árajánlat és szerződés. ".repeat(3).trim();

interface CardSpec {
  version: "2.1" | "3.0" | "4.0";
  charset?: string;
  kind?: string;
  fn?: string;
  n?: string[];
  org?: string[];
  emails?: { value: string; types?: string[]; group?: string; label?: string; pref?: number }[];
  tels?: { value: string; types?: string[]; group?: string; label?: string; uri?: boolean }[];
  adr?: string[];
  adrs?: { types: string[]; parts: string[] }[];
  uid?: string;
  nickname?: string;
  categories?: string[];
  members?: string[];
  note?: string;
  bday?: string;
  photo?: { type: string; data: string };
}

// The cards the writer makes, each with what the import must read from it.
const kCards: {
  spec: CardSpec;
  kind: "person" | "company";
  name: string;
  emailTypes: string[][];
  telTypes: string[][];
  birthday?: string;
  photoType?: string;
}[] = [
  {
    spec: {
      version: "3.0",
      fn: "Kovács Anna Éva",
      n: ["Kovács", "Anna", "Éva", "Dr.", ""],
      org: ["Példa Kft.", "Pénzügy"],
      emails: [
        { value: "anna@pelda.hu", types: ["WORK", "INTERNET"] },
        { value: "anna.kovacs@otthon.hu", types: ["HOME"] },
        { value: "anna@grouped.hu", group: "item1", label: "_$!<Other>!$_" },
      ],
      tels: [
        { value: "+36 1 234 5678", types: ["WORK", "VOICE"] },
        { value: "+36 30 111 2222", types: ["CELL"] },
        { value: "+36 20 333 4444", group: "item2", label: "_$!<Mobile>!$_" },
      ],
      adr: ["", "", "Fő utca 1.", "Budapest", "", "1011", "Magyarország"],
      note: kLongNote,
      bday: "1985-04-12",
      photo: { type: "JPEG", data: photoBytes(1) },
    },
    kind: "person",
    name: "Kovács Anna Éva",
    emailTypes: [["work", "internet"], ["home"], ["other"]],
    telTypes: [["work", "voice"], ["cell"], ["mobile"]],
    birthday: "1985-04-12",
    photoType: "jpeg",
  },
  {
    spec: {
      version: "2.1",
      fn: "Őri Zsófia",
      n: ["Őri", "Zsófia", "", "", ""],
      emails: [
        { value: "zsofia@ori.hu", types: ["INTERNET", "PREF"] },
        { value: "zsofi@otthon.hu", types: ["INTERNET", "HOME"] },
      ],
      tels: [
        { value: "+36 1 555 6666", types: ["WORK", "VOICE"] },
        { value: "+36 70 777 8888", types: ["CELL"] },
        { value: "+36 1 999 0000", types: ["HOME"] },
      ],
      adr: ["", "", "Kossuth Lajos utca 12.", "Szeged", "Csongrád", "6720", "HU"],
      note: kLongNote,
      bday: "1990-01-31",
      photo: { type: "JPEG", data: photoBytes(2) },
    },
    kind: "person",
    name: "Őri Zsófia",
    emailTypes: [
      ["internet", "pref"],
      ["internet", "home"],
    ],
    telTypes: [["work", "voice"], ["cell"], ["home"]],
    birthday: "1990-01-31",
    photoType: "jpeg",
  },
  {
    spec: {
      version: "2.1",
      charset: "ISO-8859-2",
      fn: "Szűcs Ödön",
      n: ["Szűcs", "Ödön", "", "", ""],
      emails: [{ value: "odon@szucs.hu", types: ["INTERNET"] }],
    },
    kind: "person",
    name: "Szűcs Ödön",
    emailTypes: [["internet"]],
    telTypes: [],
  },
  {
    spec: {
      version: "4.0",
      kind: "org",
      fn: "Példa Kft.",
      emails: [
        { value: "info@pelda.hu", types: ["work"] },
        { value: "szamla@pelda.hu", types: ["work", "billing"] },
      ],
      tels: [{ value: "+36-1-234-5678", types: ["work", "voice"], uri: true }],
      adr: ["", "", "Váci út 99.", "Budapest", "", "1138", "Magyarország"],
      photo: { type: "PNG", data: photoBytes(3) },
    },
    kind: "company",
    name: "Példa Kft.",
    emailTypes: [["work"], ["work", "billing"]],
    telTypes: [["work", "voice"]],
    photoType: "png",
  },
  {
    spec: {
      version: "4.0",
      n: ["Nagy", "Péter", "", "", ""],
      emails: [{ value: "peter@nagy.hu", types: ["home"] }],
      tels: [{ value: "+36301234567", types: ["cell"], uri: true }],
      bday: "19790203",
    },
    kind: "person",
    name: "Péter Nagy",
    emailTypes: [["home"]],
    telTypes: [["cell"]],
    birthday: "1979-02-03",
  },
];

describe.skipIf(!kHasVobject)("vCards against python3-vobject", () => {
  it("reads 2.1, 3.0 and 4.0 cards written by another program, and writes them back whole", () => {
    const { text } = oracle("write-vcf", { cards: kCards.map((card) => card.spec) });
    expect(text).toContain("QUOTED-PRINTABLE");
    expect(text).toMatch(/=\r\n/); // a soft line break
    expect(text).toMatch(/\r\n [^\r\n]/); // a folded line
    const rows = parseImportText(text);
    expect(rows.map((row) => [row.kind, row.name])).toEqual(kCards.map((card) => [card.kind, card.name]));
    const records = stored(rows);

    kCards.forEach((card, index) => {
      const { spec } = card;
      const row = rows[index];
      SCOPED(`${spec.version} ${card.name}`, () => {
        expect(row.emails?.map((entry) => entry.value)).toEqual((spec.emails ?? []).map((entry) => entry.value));
        expect(row.emails?.map((entry) => entry.types)).toEqual(card.emailTypes);
        expect(row.phones?.map((entry) => entry.value)).toEqual((spec.tels ?? []).map((entry) => entry.value));
        expect(row.phones?.map((entry) => entry.types)).toEqual(card.telTypes);
        if (spec.note) expect(row.notes).toBe(spec.note);
        if (spec.adr) expect(row.addressParts).toEqual(spec.adr);
        if (spec.org) expect([row.company, row.department]).toEqual(spec.org);
        if (card.birthday) expect(row.birthday).toBe(card.birthday);
        if (spec.photo) expect(row.photo).toBe(`data:image/${card.photoType};base64,${spec.photo.data}`);
        if (spec.n && card.kind === "person") expect([row.lastName, row.firstName]).toEqual(spec.n.slice(0, 2));
      });
    });

    // The stored records exported again, as the independent reader sees them.
    const exported = [
      ...records.people.map((entry) => personVcard(entry, undefined, true)),
      ...records.companies.map((entry) => companyVcard(entry, true)),
    ].join("\r\n");
    const read = oracle("read-vcf", { text: exported });
    expect(read.long_lines).toEqual([]);
    expect(read.bad_utf8).toBe(0);
    const byName = new Map(read.cards.map((entry: { fn: string }) => [entry.fn, entry]));
    for (const card of kCards) {
      const { spec } = card;
      SCOPED(`exported ${card.name}`, () => {
        // eslint-disable-next-line @typescript-eslint/no-explicit-any
        const back: any = byName.get(card.name);
        expect(back).toBeDefined();
        expect(back.emails).toEqual(
          (spec.emails ?? []).map((entry, i) => ({ value: entry.value, types: card.emailTypes[i] })),
        );
        expect(back.tels).toEqual(
          (spec.tels ?? []).map((entry, i) => ({ value: entry.value, types: card.telTypes[i] })),
        );
        if (spec.adr) expect(back.adr).toEqual([spec.adr]);
        if (card.birthday) expect(back.bday).toBe(card.birthday);
        if (spec.note) expect(back.note).toBe(spec.note);
        if (spec.photo) expect(back.photos.map((photo: { data: string }) => photo.data)).toEqual([spec.photo.data]);
        if (card.kind === "company") expect(back.show_as).toBe("COMPANY");
      });
    }
  });

  // What the store has no field of its own for: a second postal address, nicknames, categories
  // and a group card (KIND:group) with its members, named by UID and by e-mail address.
  it("keeps further addresses, nicknames, categories and group cards through an import and an export", () => {
    const annaUid = "urn:uuid:5f0c2a1e-7b3d-4c8e-9a61-0d2f4b6c8e10";
    const home = ["", "", "Fő utca 1.", "Budapest", "", "1011", "Magyarország"];
    const work = ["", "II. emelet", "Váci út 99.", "Budapest", "", "1138", "Magyarország"];
    const { text } = oracle("write-vcf", {
      cards: [
        {
          version: "3.0",
          fn: "Kiss Anna",
          n: ["Kiss", "Anna", "", "", ""],
          uid: annaUid,
          nickname: "Panni",
          categories: ["Ügyfél", "VIP, kiemelt"],
          emails: [{ value: "anna@pelda.hu", types: ["WORK"] }],
          adrs: [
            { types: ["HOME"], parts: home },
            { types: ["WORK"], parts: work },
          ],
        },
        { version: "4.0", fn: "Nagy Béla", emails: [{ value: "Bela@Pelda.hu", types: ["home"] }] },
        { version: "4.0", kind: "group", fn: "Partnerek", members: [annaUid, "mailto:bela@pelda.hu"] },
      ] satisfies CardSpec[],
    });
    const rows = parseImportText(text);
    // The group card is no person: its name is a group of both members.
    expect(rows.map((row) => [row.kind, row.name, row.groups])).toEqual([
      ["person", "Kiss Anna", ["Partnerek"]],
      ["person", "Nagy Béla", ["Partnerek"]],
    ]);
    expect(rows[0].tags).toEqual(["Ügyfél", "VIP, kiemelt"]);
    expect(rows[1].tags).toEqual(["vcard-import"]);
    expect(rows[0].addressParts).toEqual(home);

    const records = stored(rows);
    records.people.forEach((entry, index) => (entry.id = `cnt_${index}`));
    const exported = [
      ...records.people.map((entry) => personVcard(entry, undefined, true)),
      ...groupVcards(records.people, records.companies),
    ].join("\r\n");
    const read = oracle("read-vcf", { text: exported });
    expect(read.long_lines).toEqual([]);
    const [anna, bela, group] = read.cards;
    expect(anna.adr).toEqual([home, work]);
    expect(anna.adr_types).toEqual([["home"], ["work"]]);
    expect(anna.nickname).toBe("Panni");
    expect(anna.categories).toEqual(["Ügyfél", "VIP, kiemelt"]);
    expect(anna.uid).toBe(annaUid);
    expect(bela.categories).toBeNull();
    expect(bela.uid).toMatch(/^urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
    expect(group).toMatchObject({ kind: "group", fn: "Partnerek", members: [annaUid, bela.uid] });
    expect(read.cards).toHaveLength(3);

    // Read in again, the export gives the same people in the same group.
    const again = parseImportText(exported);
    expect(again.map((row) => [row.name, row.groups, row.tags])).toEqual([
      ["Kiss Anna", ["Partnerek"], ["Ügyfél", "VIP, kiemelt"]],
      ["Nagy Béla", ["Partnerek"], ["vcard-import"]],
    ]);
    expect(again[0].moreAddresses).toEqual([{ types: ["work"], parts: work }]);
  });

  it("writes cards of records typed in the editor that the reader takes apart", () => {
    // 2-octet letters from the 26th octet on: a fold at 75 octets falls inside one of them.
    const longName = "Dr. Hosszúnevű Kovácsné " + "Őrsi-Lengyelőné ".repeat(6).trim();
    const people = [
      person({
        name: longName,
        email: "anna@pelda.hu",
        extra_emails: ["anna@otthon.hu"],
        phone: "+36 30 111 2222",
        extra_phones: ["+36 1 234 5678", "+36 1 234 5679"],
        address: "Fő utca 1., 1011 Budapest, Magyarország",
        birthday: "1985-04-12",
        notes: "line1\nline2; x, y",
        company: "Példa Kft.",
        department: "Pénzügy",
      }),
    ];
    const companies = [
      company({ name: "Példa Kft.", email: "info@pelda.hu", phone: "+36 1 1", address: "Váci út 99., Budapest, 1138" }),
    ];
    const text = [
      ...people.map((entry) => personVcard(entry, undefined, true)),
      ...companies.map((entry) => companyVcard(entry, true)),
    ].join("\r\n");
    const read = oracle("read-vcf", { text });
    expect(read.long_lines).toEqual([]);
    expect(read.bad_utf8).toBe(0);
    const [anna, firm] = read.cards;
    expect(anna.fn).toBe(longName);
    expect(anna.emails).toEqual([
      { value: "anna@pelda.hu", types: ["work", "internet"] },
      { value: "anna@otthon.hu", types: ["other"] },
    ]);
    expect(anna.tels).toEqual([
      { value: "+36 30 111 2222", types: ["cell"] },
      { value: "+36 1 234 5678", types: ["work"] },
      { value: "+36 1 234 5679", types: ["work"] },
    ]);
    expect(anna.adr).toEqual([["", "", "Fő utca 1.", "Budapest", "", "1011", "Magyarország"]]);
    expect(anna.note).toBe("line1\nline2; x, y");
    expect(anna.org).toEqual(["Példa Kft.", "Pénzügy"]);
    expect(anna.bday).toBe("1985-04-12");
    expect(firm.adr).toEqual([["", "", "Váci út 99.", "Budapest", "", "1138", ""]]);

    // A value written as it is stays on its line: a line break in it starts no property.
    const injected = oracle("read-vcf", {
      text: personVcard(person({ name: "X Y", phone: "+36 1\r\nNOTE:injected", website: "a\nFN:Z" }), undefined, true),
    });
    expect(injected.cards).toHaveLength(1);
    expect(injected.cards[0].fn).toBe("X Y");
    expect(injected.cards[0].note).toBeNull();
    expect(injected.cards[0].tels).toEqual([{ value: "+36 1 NOTE:injected", types: ["cell"] }]);
  });
});

describe.skipIf(!kHasVobject)("CSV against Python's csv module", () => {
  it("an export reads in Python and back in the page with line breaks, quotes and tags intact", () => {
    const people = [
      person({
        name: 'Kiss "Kati" Katalin',
        email: "kati@x.hu",
        address: "Fő utca 1.\r\nII. emelet",
        tags: ["a|b", "c", "d;e"],
        groups: ["Partnerek"],
        role_tag: "client",
        tax_id: "8123456789",
      }),
      person({ name: "Nagy Péter", email: "peter@x.hu", tags: ["solo|tag"] }),
    ];
    const companies = [company({ name: "Acme, Kft.", tax_number: "12345678-2-42", tags: ["vip"] })];
    const text = contactsCsv(people, companies);
    const { rows } = oracle("read-csv", { text });
    expect(rows).toHaveLength(4);
    expect(rows[1].slice(0, 2)).toEqual(["person", 'Kiss "Kati" Katalin']);
    expect(rows[1][13]).toBe("Fő utca 1.\r\nII. emelet");
    expect(rows[3][1]).toBe("Acme, Kft.");

    const back = parseImportText(text);
    expect(back.map((row) => [row.kind, row.name])).toEqual([
      ["person", 'Kiss "Kati" Katalin'],
      ["person", "Nagy Péter"],
      ["company", "Acme, Kft."],
    ]);
    expect(back[0]).toMatchObject({
      address: "Fő utca 1.\r\nII. emelet",
      tags: ["a|b", "c", "d;e"],
      groups: ["Partnerek"],
      roleTag: "client",
      taxNumber: "8123456789",
    });
    expect(back[1].tags).toEqual(["solo|tag"]);
    expect(back[2]).toMatchObject({ tags: ["vip"], taxNumber: "12345678-2-42" });
  });

  it.each([
    { delimiter: ";", sep: false },
    { delimiter: ";", sep: true },
    { delimiter: ",", sep: false },
  ])("reads a file written with $delimiter (sep line: $sep) without phantom contacts", ({ delimiter, sep }) => {
    const written = oracle("write-csv", {
      delimiter,
      rows: [
        ["Név", "E-mail", "Cím", "Címkék"],
        ["Kiss Anna", "anna@x.hu", "Fő utca 1.\r\nBudapest", "VIP|új"],
        ["Szabó; Béla", "bela@x.hu", 'A "régi" ház', ""],
        ["Tóth Emese", "emese@x.hu", "", "egy"],
      ],
    }).text as string;
    const rows = parseImportText((sep ? `sep=${delimiter}\r\n` : "") + written);
    expect(rows.map((row) => row.name)).toEqual(["Kiss Anna", "Szabó; Béla", "Tóth Emese"]);
    expect(rows[0]).toMatchObject({ email: "anna@x.hu", address: "Fő utca 1.\r\nBudapest", tags: ["VIP", "új"] });
    expect(rows[1]).toMatchObject({ address: 'A "régi" ház', tags: ["csv-import"] });
  });
});

/** Runs the checks with a label, so that a failed expectation names its case. */
function SCOPED(label: string, checks: () => void) {
  try {
    checks();
  } catch (error) {
    if (error instanceof Error) error.message = `${label}: ${error.message}`;
    throw error;
  }
}
