import { describe, expect, it } from "vitest";
import { english as tr } from "../../i18n/fixed-language.test-support";
import {
  bulkRowsFromCsv,
  type BulkRow,
  bytesToBase64,
  outlineToPath,
  parseCsv,
  stampKind,
  statusLabel,
} from "./esign-rules";

describe("e-signature rules", () => {
  it("reads CSV with quotes, both delimiters and blank lines", () => {
    expect(parseCsv('name,email\n"Kiss, Anna",a@x.hu\r\n\nBéla,b@x.hu')).toEqual([
      ["name", "email"],
      ["Kiss, Anna", "a@x.hu"],
      ["Béla", "b@x.hu"],
    ]);
    expect(parseCsv("name;email\nA;a@x.hu")).toEqual([
      ["name", "email"],
      ["A", "a@x.hu"],
    ]);
    expect(parseCsv('a,"say ""hi"""')).toEqual([["a", 'say "hi"']]);
  });

  it("turns a CSV into bulk rows with the other columns as variables", () => {
    const { rows, error } = bulkRowsFromCsv("name,email,projekt_nev,company\nAnna,a@x.hu,P1,ACME\n");
    expect(error).toBeNull();
    expect(rows).toEqual([{ name: "Anna", email: "a@x.hu", company_name: "ACME", variables: { projekt_nev: "P1" } }]);
    expect(bulkRowsFromCsv("foo,bar\n1,2").error).not.toBeNull();
    expect(bulkRowsFromCsv("").error).not.toBeNull();
  });

  it("reads the signer's capacity and company from English and Hungarian columns", () => {
    const cases: [string, Partial<BulkRow>[]][] = [
      [
        "név;e-mail;típus;cégnév\nKiss Anna;anna@x.hu;cég;ACME Kft.\nNagy Béla;bela@x.hu;magán;\n",
        [
          { name: "Kiss Anna", legal_capacity: "company", company_name: "ACME Kft.", variables: {} },
          { name: "Nagy Béla", legal_capacity: "personal", company_name: "", variables: {} },
        ],
      ],
      [
        "name,email,legal_capacity,company_name,ref\nAnna,a@x.hu,Company,ACME,R1\n",
        [{ name: "Anna", legal_capacity: "company", company_name: "ACME", variables: { ref: "R1" } }],
      ],
      ["name,email,capacity\nAnna,a@x.hu,CÉGES\n", [{ name: "Anna", legal_capacity: "company" }]],
    ];
    for (const [csv, expected] of cases) {
      const { rows, error } = bulkRowsFromCsv(csv);
      expect(error, csv).toBeNull();
      expect(rows, csv).toMatchObject(expected);
    }
  });

  it("writes strokes and bytes", () => {
    expect(outlineToPath([[0, 0]])).toBe("");
    expect(
      outlineToPath([
        [0, 0],
        [1, 2],
      ]),
    ).toBe("M0.0 0.0 L1.0 2.0 Z");
    expect(bytesToBase64(new TextEncoder().encode("%PDF-1"))).toBe("JVBERi0x");
    // Encoded in slices of 32,768 bytes: a document longer than one slice (and not a multiple of
    // three per slice boundary) comes out as one standard Base64 text.
    const big = Uint8Array.from({ length: 3 * 32_768 + 7 }, (_, i) => (i * 31) % 256);
    expect(bytesToBase64(big)).toBe(Buffer.from(big).toString("base64"));
  });
  it("stores a visual signature under the store's kinds", () => {
    const cases = [
      ["drawn", "handwritten_svg"],
      ["typed", "typed_svg"],
      ["uploaded", "rovuv_import"],
    ] as const;
    for (const [made, stored] of cases) expect(stampKind(made)).toBe(stored);
  });
  it("labels the envelope statuses, the four failed ends alike", () => {
    const cases: [string, string][] = [
      ["completed", "Signed & Sealed"],
      ["partially_signed", "Partially Signed"],
      ["sent", "Sent · Awaiting"],
      ["in_progress", "Sent · Awaiting"],
      ["ready_for_review", "Ready for Review"],
      ["declined", "Voided / Failed"],
      ["voided", "Voided / Failed"],
      ["expired", "Voided / Failed"],
      ["failed", "Voided / Failed"],
      ["draft", "Draft"],
      ["something else", "Draft"],
    ];
    for (const [status, label] of cases) expect(statusLabel(status, tr), status).toBe(label);
  });
});
