import { describe, expect, it } from "vitest";
import {
  addFreeGroup,
  companyVcard,
  contactsCsv,
  entryLetter,
  fileBase,
  hasGroup,
  importBody,
  initials,
  parseCsvContacts,
  parseImportText,
  parseVcards,
  personVcard,
  qrMatrix,
  QrTooLarge,
  toggleGroup,
  type Company,
} from "./contact-rules";
import { addressComponents } from "./contact-vcard";
import { readCsvRecords } from "./csv-table";
import { parseVcardLine, unfoldVcardLines } from "./vcard-lines";
import { sampleCompany, samplePerson } from "./test-fixtures";

const person = samplePerson;

describe("directory rules", () => {
  it("letters and initials", () => {
    expect(entryLetter(" Ágnes")).toBe("A");
    expect(entryLetter("3M")).toBe("#");
    expect(entryLetter("")).toBe("#");
    expect(initials("Kiss Anna Mária")).toBe("KA");
    expect(initials("anna")).toBe("AN");
    expect(initials("  ")).toBe("?");
  });

  it("file names keep accented letters", () => {
    expect(fileBase("Kovács Éva / HR")).toBe("Kovács_Éva_HR");
    expect(fileBase("///")).toBe("contact");
  });
});

describe("CSV", () => {
  it("reads semicolons, a byte-order mark and quoted cells", () => {
    const rows = parseCsvContacts(
      '\uFEFFNév;E-mail;Kind;Tags\r\n"Kiss; Anna";a@x.hu;;VIP|new\r\nAcme;;cég;\r\n;x@y;;\r\n',
    );
    expect(rows).toHaveLength(2);
    expect(rows[0]).toMatchObject({ name: "Kiss; Anna", email: "a@x.hu", kind: "person", tags: ["VIP", "new"] });
    expect(rows[1]).toMatchObject({ name: "Acme", kind: "company", tags: ["csv-import"] });
    expect(parseCsvContacts("name,email\n")).toEqual([]);
  });

  it("a cell that mentions a vCard leaves the file a CSV; a card may follow other lines", () => {
    const csv = 'name,email,title\r\nAnna,a@x.hu,"BEGIN:VCARD reader"\r\nBob BEGIN:VCARD,b@x.hu,\r\n';
    expect(parseImportText(csv).map((row) => [row.name, row.email])).toEqual([
      ["Anna", "a@x.hu"],
      ["Bob BEGIN:VCARD", "b@x.hu"],
    ]);
    const cards = "\uFEFF\r\n  \r\nbegin:vcard\r\nFN:Anna\r\nEND:VCARD\r\n";
    expect(parseImportText(cards).map((row) => row.name)).toEqual(["Anna"]);
    const pasted = "My card, as asked:\nBEGIN:VCARD\nFN:Bob\nEND:VCARD";
    expect(parseImportText(pasted).map((row) => row.name)).toEqual(["Bob"]);
  });

  // A file written by another program leaves a cell unquoted that holds a quote (a size in
  // inches, a nickname): that quote stayed open to the end of the file, which became one entry.
  it("a quote inside an unquoted cell keeps the rows after it", () => {
    const rows = parseCsvContacts(
      'name,email,title\r\nBob,b@x.hu,5" disks\r\nAnna "Panni" Kiss,a@x.hu,\r\nCecil,c@x.hu,\r\n',
    );
    expect(rows.map((row) => [row.name, row.email, row.title])).toEqual([
      ["Bob", "b@x.hu", '5" disks'],
      ['Anna "Panni" Kiss', "a@x.hu", ""],
      ["Cecil", "c@x.hu", ""],
    ]);
  });

  // Customers listed by another program's kind column ("type: Customer") or by their label came in
  // as colleagues (the service's default when no role is sent): the relation is kept.
  it.each([
    ["kind,name\r\nclient,Anna\r\n", "client"],
    ["type,name\r\nCustomer,Anna\r\n", "client"],
    ["típus,név\r\nÜgyfél,Anna\r\n", "client"],
    ["kind,name\r\nvendor,Anna\r\n", "supplier"],
    ["kind,name\r\nPartner,Anna\r\n", "partner"],
    ["kind,name\r\nemployee,Anna\r\n", "colleague"],
    ["kind,name,role_tag\r\nperson,Anna,Ügyfél\r\n", "client"],
    ["kind,name,role_tag\r\nclient,Anna,supplier\r\n", "supplier"],
    ["kind,name,role_tag\r\nperson,Anna,board\r\n", "board"],
    ["kind,name\r\nperson,Anna\r\n", undefined],
  ])("a person's relation from %j is %s", (csv, role) => {
    const rows = parseCsvContacts(csv);
    expect(rows).toHaveLength(1);
    expect(rows[0].kind).toBe("person");
    const [sent] = importBody(rows, false).people as Array<{ role_tag?: string }>;
    expect(sent.role_tag).toBe(role);
  });

  it("an export reads back with its tags", () => {
    const csv = contactsCsv(
      [person({ name: 'Anna "A" Kiss', email: "a@x.hu", tags: ["a", "b"] })],
      [{ name: "Acme", company_type: "client", tags: [], groups: [] } as unknown as Company],
    );
    const rows = parseImportText(csv);
    expect(rows[0]).toMatchObject({ name: 'Anna "A" Kiss', email: "a@x.hu", tags: ["a", "b"] });
    expect(rows[1]).toMatchObject({ name: "Acme", kind: "company" });
  });
});

describe("CSV formula guard", () => {
  // The raw cell is what a spreadsheet program opens; the value is what reading the export back
  // into the contacts view gives.
  it.each([
    { value: "+36 1 234 5678", cell: "'+36 1 234 5678" },
    { value: '=HYPERLINK("http://x.test","open")', cell: `'=HYPERLINK("http://x.test","open")` },
    { value: "-2+3", cell: "'-2+3" },
    { value: "@SUM(A1:A2)", cell: "'@SUM(A1:A2)" },
    { value: "\t=1+1", cell: "'\t=1+1" },
    { value: "'=already guarded", cell: "''=already guarded" },
    { value: "'plain", cell: "'plain" },
    { value: "36 1 234", cell: "36 1 234" },
    { value: "a=b", cell: "a=b" },
  ])("$value is written as $cell and reads back unchanged", ({ value, cell }) => {
    const csv = contactsCsv([person({ name: value, phone: value, tags: [value, "x"] })], []);
    const [, row] = readCsvRecords(csv, ",");
    expect(row[1]).toBe(cell);
    expect(row[3]).toBe(cell);
    expect(row[11].startsWith(cell)).toBe(true);
    const [back] = parseImportText(csv);
    // Tag items are trimmed on reading, guard or not.
    expect(back).toMatchObject({ name: value, phone: value, tags: [value.trim(), "x"] });
  });

  it("another program's file keeps a leading apostrophe", () => {
    const [row] = parseCsvContacts("name,phone\r\n'=Anna,'+36 1\r\n");
    expect(row).toMatchObject({ name: "'=Anna", phone: "'+36 1" });
  });
});

describe("vCard", () => {
  it("writes escaped cards that read back", () => {
    const card = personVcard(
      person({ name: "Kiss Anna", email: "a@x.hu", phone: "+36 1", notes: "line1\nline2; x", department: "IT" }),
      undefined,
      true,
    );
    expect(card).toContain("N:Anna;Kiss;;;");
    expect(card).toContain("NOTE:line1\\nline2\\; x");
    const [row] = parseVcards(card);
    expect(row).toMatchObject({ name: "Kiss Anna", email: "a@x.hu", phone: "+36 1", notes: "line1\nline2; x" });
  });

  it("a line break of any kind in a text value stays inside its value", () => {
    // A stored text (an imported CSV cell, a record an agent wrote) may hold a lone CR, which
    // readers take as the end of the line as they do LF and CR LF.
    for (const brk of ["\r", "\n", "\r\n"]) {
      const card = personVcard(
        person({
          name: `Kiss Anna${brk}TEL:+1900`,
          title: `CEO${brk}URL:https://a.example`,
          company: `Acme${brk}EMAIL:x@a.example`,
          notes: `one${brk}PHOTO;VALUE=uri:https://a.example/p.png`,
        }),
        undefined,
        true,
      );
      const names = card.split(/\r\n|\r|\n/).map((line) => line.slice(0, line.search(/[:;]/)));
      expect(names).toEqual(["BEGIN", "VERSION", "FN", "N", "ORG", "TITLE", "NOTE", "END"]);
      const rows = parseVcards(card);
      expect(rows).toHaveLength(1);
      expect(rows[0]).toMatchObject({
        name: "Kiss Anna\nTEL:+1900",
        phone: "",
        website: "",
        email: "",
        photo: "",
        notes: "one\nPHOTO;VALUE=uri:https://a.example/p.png",
      });
    }
  });

  it("types the numbers and addresses of a record that came with no types", () => {
    const lines = (card: string) => card.split("\r\n");
    const anna = person({
      name: "Anna",
      email: "a@x.hu",
      extra_emails: ["", "b@x.hu"],
      phone: "+36 1",
      extra_phones: ["+36 2"],
      address: "Fő utca 1",
    });
    expect(lines(personVcard(anna, undefined, false))).toEqual([
      "BEGIN:VCARD",
      "VERSION:3.0",
      "FN:Anna",
      // a one-word name is a given name only: readers that build the name from N show "Anna"
      "N:;Anna;;;",
      "EMAIL;TYPE=WORK,INTERNET:a@x.hu",
      "EMAIL;TYPE=OTHER:b@x.hu",
      "TEL;TYPE=CELL:+36 1",
      "TEL;TYPE=WORK:+36 2",
      "END:VCARD",
    ]);
    expect(lines(personVcard(anna, undefined, true))).toContain("ADR;TYPE=WORK:;;Fő utca 1;;;;");
  });

  // A value that ends in a backslash is written with that backslash doubled (ORG:Acme\\;R&D): the
  // ";" after it still separates the components, so the next one must not run into this one.
  it("a structured value whose component ends in a backslash reads back component by component", () => {
    const card = personVcard(
      person({
        name: "Kovács Béla",
        first_name: "Béla\\",
        last_name: "Kovács",
        salutation: "Dr.",
        company: "Acme\\",
        department: "R&D",
        address: "Fő utca 1\\",
      }),
      undefined,
      true,
    );
    const [row] = parseVcards(card);
    expect(row).toMatchObject({
      firstName: "Béla\\",
      lastName: "Kovács",
      salutation: "Dr.",
      company: "Acme\\",
      department: "R&D",
      address: "Fő utca 1\\",
    });
    const [company] = parseVcards(companyVcard(sampleCompany({ name: "Foo\\", org_department: "Sales" }), true));
    expect(company).toMatchObject({ kind: "company", company: "Foo\\", department: "Sales" });
  });

  // The full company card carries the register numbers in its NOTE, not the company's notes:
  // read back as notes, they replaced the notes of the stored company on a re-import and left
  // its tax number empty.
  it("a company card gives its register numbers back to their fields", () => {
    const acme = sampleCompany({
      name: "Acme Kft",
      tax_number: "12345678-2-42",
      eu_vat_number: "HU12345678",
      registration_number: "01-09-123456",
      bank_iban: "HU42 1177 3016",
      notes: "Key client",
    });
    const [row] = parseVcards(companyVcard(acme, true));
    expect(row).toMatchObject({
      kind: "company",
      taxNumber: "12345678-2-42",
      euVatNumber: "HU12345678",
      registrationNumber: "01-09-123456",
      bankIban: "HU42 1177 3016",
      notes: "",
    });
    expect(importBody([row], true).companies[0]).toMatchObject({
      tax_number: "12345678-2-42",
      eu_vat_number: "HU12345678",
      registration_number: "01-09-123456",
      bank_iban: "HU42 1177 3016",
      notes: "",
    });
    // Any other note of a company card stays a note.
    const [other] = parseVcards(
      "BEGIN:VCARD\r\nFN:Beta\r\nX-ABShowAs:COMPANY\r\nNOTE:Adószám: 1 | call first\r\nEND:VCARD",
    );
    expect(other).toMatchObject({ taxNumber: "", notes: "Adószám: 1 | call first" });
  });

  it("folded lines, companies and cards named by their organisation or e-mail", () => {
    const text =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nORG:Acme\r\n  Kft;Sales\r\nX-ABShowAs:company\r\nEND:VCARD\r\n" +
      "BEGIN:VCARD\nEMAIL:only@x.hu\nEND:VCARD\nBEGIN:VCARD\nEND:VCARD";
    const rows = parseVcards(text);
    expect(rows.map((row) => [row.kind, row.name])).toEqual([
      ["company", "Acme Kft"],
      ["person", "only@x.hu"],
    ]);
  });
});

describe("vCard address components", () => {
  it.each([
    ["Fő utca 1", ["", "", "Fő utca 1", "", "", "", ""]],
    ["Fő utca 1, 1051 Budapest, Hungary", ["", "", "Fő utca 1", "Budapest", "", "1051", "Hungary"]],
    ["Main St 5; Springfield   62704; IL; USA", ["", "", "Main St 5", "Springfield", "IL", "62704", "USA"]],
    ["Road 2 ,\n H-1234 ,Town", ["", "", "Road 2", "Town", "", "H-1234", ""]],
    ["a, Budapest 1234 5678", ["", "", "a", "Budapest 1234", "", "5678", ""]],
    ["a, x 123456, y", ["", "", "a", "x 123456", "", "", "y"]],
    ["a, 1234 5678", ["", "", "a", "", "", "1234 5678", ""]],
  ])("%j is split into its seven parts", (address, parts) => {
    expect(addressComponents(address, {})).toEqual(parts);
  });

  // An address taken from an imported card or CSV: its long run of blanks took the two patterns
  // time growing with the square of its length, and the page stood still while a card was written.
  it("a long run of blanks inside a piece is read in one pass", () => {
    const address = `Street 1, a${" ".repeat(200_000)}b 1234`;
    expect(addressComponents(address, {})).toEqual(["", "", "Street 1", `a${" ".repeat(200_000)}b`, "", "1234", ""]);
    const pieces = `a${" ".repeat(200_000)}b`;
    expect(addressComponents(pieces, {})[2]).toBe(pieces);
  });
});

describe("vCard line unfolding", () => {
  it.each([
    ["BEGIN:VCARD\r\nNOTE:a\r\n b\r\n\tc\r\nEND:VCARD", ["BEGIN:VCARD", "NOTE:abc", "END:VCARD"]],
    ["NOTE;ENCODING=QUOTED-PRINTABLE:a=\r\nb=\r\n\r\nFN:x", ["NOTE;ENCODING=QUOTED-PRINTABLE:ab", "FN:x"]],
    ['X;P="a:b=";QUOTED-PRINTABLE:c=\n d\ne', ['X;P="a:b=";QUOTED-PRINTABLE:c d', "e"]],
    ["\r\n x\r\nFN:y", ["x", "FN:y"]],
  ])("%j is read as its logical lines", (text, lines) => {
    expect(unfoldVcardLines(text)).toEqual(lines);
  });

  // An imported card whose one line is folded many times (here after a quote that never closes,
  // so no colon is ever found): the joined line was searched again from its start at every fold,
  // time growing with the square of its length, and the import froze the page.
  it.each([
    ["an unclosed quote", 'BEGIN:VCARD\r\nX;P="a', " a"],
    ["a quoted-printable value", "BEGIN:VCARD\r\nNOTE;QUOTED-PRINTABLE:a=", "a="],
  ])("a line folded many times after %s is read in one pass", (_, head, fold) => {
    const text = head + `\r\n${fold}`.repeat(300_000);
    const lines = unfoldVcardLines(text);
    expect(lines).toHaveLength(2);
    expect(lines[1].length).toBeGreaterThan(300_000);
  });
});

describe("vCard properties", () => {
  it("keeps every value of a parameter given many times, in order", () => {
    const property = parseVcardLine('TEL;TYPE=work;home;TYPE="cell,voice";X=1:+36 1');
    expect(property?.params.get("TYPE")).toEqual(["work", "home", "cell", "voice"]);
    expect(property?.params.get("X")).toEqual(["1"]);
  });

  // An imported card whose line names one parameter very many times: each one copied the values
  // gathered so far, time growing with the square of their number, and the import froze the page.
  it("a line with very many parameters is read in one pass", () => {
    const property = parseVcardLine("FN" + ";TYPE=a".repeat(50_000) + ";WORK:Anna");
    expect(property?.value).toBe("Anna");
    expect(property?.params.get("TYPE")).toHaveLength(50_001);
  });
});

describe("QR", () => {
  it("fits version 20 at most", () => {
    const small = qrMatrix("BEGIN:VCARD\r\nFN:Á\r\nEND:VCARD");
    expect(small.length).toBe(21 + 4 * 2); // 29 bytes: more than version 2 holds at level M
    expect(() => qrMatrix("x".repeat(900))).toThrow(QrTooLarge);
  });
});

describe("group toggles", () => {
  it.each([
    { chosen: ["VIP"], name: "vip", toggled: [], added: ["VIP"] },
    { chosen: ["vip", "VIP ", "Other"], name: "Vip", toggled: ["Other"], added: ["vip", "VIP ", "Other"] },
    { chosen: ["Other"], name: "VIP", toggled: ["Other", "VIP"], added: ["Other", "VIP"] },
    { chosen: ["Other"], name: "  ", toggled: ["Other"], added: ["Other"] },
  ])("toggles and adds $name over $chosen", ({ chosen, name, toggled, added }) => {
    expect(toggleGroup(chosen, name)).toEqual(toggled);
    expect(addFreeGroup(chosen, name, ["VIP"])).toEqual(added);
  });

  it("takes the catalogue's spelling for a free name typed in another case", () => {
    expect(addFreeGroup([], "partners", ["Partners"])).toEqual(["Partners"]);
    expect(hasGroup(["Partners"], " PARTNERS ")).toBe(true);
  });
});
