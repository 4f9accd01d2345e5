import { describe, expect, it } from "vitest";
import { companyBody, dateMs, isoDate, newBankAccount, paymentDays, primaryIban } from "./editor-rules";
import { dossierVcard, dossierVcardName, type Person } from "./contact-rules";
import { commaOrLineList, uniqueCommaList } from "../../helpers/typed-lists";

describe("editor rules", () => {
  it("round-trips calendar dates as UTC midnight", () => {
    expect(dateMs("2026-03-04")).toBe(Date.UTC(2026, 2, 4));
    expect(isoDate(Date.UTC(2026, 2, 4))).toBe("2026-03-04");
    expect(isoDate(0)).toBe("");
    expect(isoDate(-5)).toBe("");
    expect(dateMs("")).toBe(0);
    expect(dateMs("not a date")).toBe(0);
  });

  it("splits comma lists at commas and line breaks", () => {
    expect(commaOrLineList(" a, b\nc,, \r\n d ")).toEqual(["a", "b", "c", "d"]);
    expect(uniqueCommaList("x, y, x, ,y")).toEqual(["x", "y"]);
  });

  it.each([
    ["", 30],
    ["0", 30],
    ["abc", 30],
    ["-4", 30],
    ["45", 45],
  ])("payment terms %j are %d days", (value, days) => {
    expect(paymentDays(value)).toBe(days);
  });

  it("takes the typed IBAN, else the primary account's, else the first", () => {
    const first = { ...newBankAccount([]), iban: "HU11" };
    const second = { ...newBankAccount([first]), iban: "HU22" };
    expect(first.is_primary && !second.is_primary).toBe(true);
    expect(primaryIban(" HU99 ", [first, second])).toBe("HU99");
    expect(
      primaryIban("", [
        { ...first, is_primary: false },
        { ...second, is_primary: true },
      ]),
    ).toBe("HU22");
    expect(primaryIban("", [{ ...first, is_primary: false }, second])).toBe("HU11");
    expect(primaryIban("", [])).toBe("");
  });

  it("builds the company body: trimmed text, rows with a name or account, 30 days for none", () => {
    const body = companyBody(
      {
        name: "  Acme  ",
        payment_terms_days: "0",
        bank_iban: "",
        teaor_secondary: "62.01, 62.02",
        tags: "a,b",
        deal_value: "x",
        next_followup: "2026-01-02",
        notes: " kept as typed ",
      },
      {
        signatories: [
          { name: " Anna ", role: "CEO", signing_mode: "individual", email: "", phone: "" },
          { name: " ", role: "", signing_mode: "joint", email: "", phone: "" },
        ],
        owners: [{ name: "Béla", ownership_pct: "12.5" as unknown as number, tax_or_id: "", role_note: "" }],
        accounts: [
          { bank_name: "", iban: "", swift_bic: "", currency: "HUF", is_primary: true },
          { bank_name: "OTP", iban: " HU42 ", swift_bic: "", currency: "HUF", is_primary: false },
        ],
      },
    );
    expect(body.name).toBe("Acme");
    expect(body.payment_terms_days).toBe(30);
    expect(body.bank_iban).toBe("HU42");
    expect(body.teaor_secondary).toEqual(["62.01", "62.02"]);
    expect(body.deal_value).toBe(0);
    expect(body.next_followup_ms).toBe(Date.UTC(2026, 0, 2));
    expect("next_followup" in body).toBe(false);
    expect(body.notes).toBe(" kept as typed ");
    expect((body.authorized_signatories as unknown[]).length).toBe(1);
    expect((body.owners_ubo as Array<{ ownership_pct: number }>)[0].ownership_pct).toBe(12.5);
    expect((body.bank_accounts as unknown[]).length).toBe(1);
  });
});

describe("the dossier vCard", () => {
  it("keeps a line break of any kind inside its value", () => {
    // A stored text (an imported CSV cell, a record an agent wrote) may hold any of the three.
    for (const brk of ["\r", "\n", "\r\n"]) {
      const card = dossierVcard(
        {
          name: `Kiss Anna${brk}TEL:+1900`,
          title: "",
          org_position: `CEO${brk}URL:https://a.example`,
          email: `a@x.hu${brk}EMAIL:b@a.example`,
          phone: `+36 1${brk}END:VCARD`,
          notes: `one${brk}PHOTO;VALUE=uri:https://a.example/p.png`,
        } as Person,
        `Acme${brk}BEGIN:VCARD`,
      );
      expect(card.split(/\r\n|\r|\n/)).toEqual([
        "BEGIN:VCARD",
        "VERSION:3.0",
        "FN:Kiss Anna\\nTEL:+1900",
        "ORG:Acme\\nBEGIN:VCARD",
        "TITLE:CEO\\nURL:https://a.example",
        "EMAIL;TYPE=INTERNET:a@x.hu\\nEMAIL:b@a.example",
        "TEL;TYPE=CELL:+36 1\\nEND:VCARD",
        "NOTE:one\\nPHOTO;VALUE=uri:https://a.example/p.png",
        "END:VCARD",
      ]);
    }
  });

  it("writes only the non-empty lines and line breaks of the note as \\n", () => {
    const card = dossierVcard(
      { name: "Kiss Anna", title: "CEO", org_position: "", email: "a@x.hu", phone: "", notes: "one\ntwo" } as Person,
      "Acme",
    );
    expect(card).toBe(
      [
        "BEGIN:VCARD",
        "VERSION:3.0",
        "FN:Kiss Anna",
        "ORG:Acme",
        "TITLE:CEO",
        "EMAIL;TYPE=INTERNET:a@x.hu",
        "NOTE:one\\ntwo",
        "END:VCARD",
      ].join("\r\n"),
    );
    expect(dossierVcardName("Kiss Ágnes (HR)")).toBe("Kiss_gnes_HR_.vcf");
    expect(dossierVcardName("")).toBe("contact.vcf");
  });
});
