import { getStroke } from "perfect-freehand";
import { describe, expect, it } from "vitest";
import { english as tr } from "../../i18n/fixed-language.test-support";
import {
  boundedCount,
  displayNameOf,
  drawnSignatureSvg,
  escapeXml,
  fillTemplate,
  outlinePath,
  parseBulkList,
  providerSaveBody,
  reminderRuleToSave,
  templatePreview,
  templateVariables,
  TYPED_STYLES,
  typedSignatureSvg,
  uploadedStampBody,
} from "./tools-rules";

const row = (name: string, email: string, more: Partial<ReturnType<typeof parseBulkList>[number]> = {}) => ({
  name,
  email,
  legal_capacity: "personal",
  company_name: "",
  variables: {},
  ...more,
});

describe("parseBulkList", () => {
  it.each<[string, string, unknown[]]>([
    ["an empty text", "", []],
    ["only blank lines", "\n  \r\n\t\n", []],
    [
      "a Hungarian header with semicolons and a company type",
      "név;e-mail;típus;cégnév;projekt\r\nKiss Anna;anna@x.hu;magán;;Alfa\r\n\r\nNagy Béla ; bela@x.hu ; CÉG ; Béla Kft. ; Béta\n",
      [
        row("Kiss Anna", "anna@x.hu", { variables: { projekt: "Alfa" } }),
        row("Nagy Béla", "bela@x.hu", {
          legal_capacity: "company",
          company_name: "Béla Kft.",
          variables: { projekt: "Béta" },
        }),
      ],
    ],
    [
      "no header: the fixed columns and a fifth as col_5",
      "Kiss Anna,anna@x.hu,company,Anna Bt.,extra\nNagy Béla,bela@x.hu",
      [
        row("Kiss Anna", "anna@x.hu", {
          legal_capacity: "company",
          company_name: "Anna Bt.",
          variables: { col_5: "extra" },
        }),
        row("Nagy Béla", "bela@x.hu"),
      ],
    ],
    [
      "tabs, quotes lost once at each end, case-insensitive header",
      'Name\tE-Mail\tCapacity\tcompany\n"Kiss Anna"\t"anna@x.hu"\tceges\t""ACME""',
      [row("Kiss Anna", "anna@x.hu", { legal_capacity: "company", company_name: '"ACME"' })],
    ],
    [
      "a semicolon on the first line wins over commas",
      "nev;email;megjegyzes\nKiss, Anna;anna@x.hu;a, b",
      [row("Kiss, Anna", "anna@x.hu", { variables: { megjegyzes: "a, b" } })],
    ],
    [
      "rows with neither name nor e-mail are dropped; empty cells are no variables",
      "name,email,projekt\n,,Alfa\nKiss Anna,,\n,b@x.hu,",
      [row("Kiss Anna", ""), row("", "b@x.hu")],
    ],
    [
      "a header needs both a name and a mail column",
      "name,telefon\nKiss Anna,+36",
      [row("name", "telefon"), row("Kiss Anna", "+36")],
    ],
    [
      "a mail-like column is a header but only email and e-mail fill the e-mail",
      "name,mail_cim\nKiss Anna,anna@x.hu",
      [row("Kiss Anna", "", { variables: { mail_cim: "anna@x.hu" } })],
    ],
  ])("%s", (_, text, rows) => expect(parseBulkList(text)).toEqual(rows));
});

describe("template variables", () => {
  it("lists distinct trimmed names in order of first appearance", () => {
    expect(templateVariables("{{ceg_nev}} és {{ datum }} / {{ceg_nev}} {{a.b-c}} {{bad name}} {{}}")).toEqual([
      "ceg_nev",
      "datum",
      "a.b-c",
    ]);
    expect(templateVariables("nincs")).toEqual([]);
  });
  it("fills only the variables with a value", () => {
    expect(fillTemplate("{{a}} {{ b }} {{c}} {{toString}}", { a: "1", b: "", c: undefined })).toBe(
      "1  {{c}} {{toString}}",
    );
  });
  it("previews 60 characters with the company name filled", () => {
    expect(templatePreview("Szerződés a {{ceg_nev}} részére, amely a mai napon lép hatályba és határozatlan")).toBe(
      "Szerződés a Minta Kft. részére, amely a mai napon lép hatály…",
    );
  });
});

describe("signature images", () => {
  it("escapes a typed name and the font list", () => {
    const svg = typedSignatureSvg(`<b>&"O'Neil"`, TYPED_STYLES[0], "#1e3a8a");
    expect(svg).toContain(">&lt;b&gt;&amp;&quot;O&apos;Neil&quot;</text>");
    expect(svg).toContain(`font-family="&apos;Brush Script MT&apos;, &apos;Segoe Script&apos;, cursive"`);
    expect(svg).toContain('viewBox="0 0 360 110"');
    expect(svg).toContain('x="180" y="68" text-anchor="middle" fill="#1e3a8a"');
    expect(svg).toContain('font-size="38" font-weight="400" font-style="italic"');
    expect(typedSignatureSvg("A", TYPED_STYLES[3], "#0f172a")).toContain('font-size="30" font-weight="700"');
    expect(new DOMParser().parseFromString(svg, "image/svg+xml").querySelector("text")?.textContent).toBe(
      `<b>&"O'Neil"`,
    );
    expect(escapeXml("a&b")).toBe("a&amp;b");
    // A short name keeps its natural width; a long one is squeezed into the drawing space.
    expect(typedSignatureSvg("Kiss Anna", TYPED_STYLES[0], "#1e3a8a")).not.toContain("textLength");
    expect(typedSignatureSvg("Dr. Kisfaludy-Szentgyörgyi Annamária", TYPED_STYLES[1], "#1e3a8a")).toContain(
      'textLength="340" lengthAdjust="spacingAndGlyphs"',
    );
  });

  it("builds a quadratic outline path, closed back to the first point", () => {
    expect(
      outlinePath([
        [0, 0],
        [10, 0],
        [10, 10],
      ]),
    ).toBe("M 0 0 Q 0 0 5 0 10 0 10 5 10 10 5 5 Z");
    expect(outlinePath([])).toBe("");
    // A click is a one-point stroke: a small dot, not nothing.
    const dot = getStroke([[50, 50, 0.5]], { size: 5.5, thinning: 0.55, smoothing: 0.5, streamline: 0.5 });
    expect(dot.length).toBeGreaterThan(2);
    const svg = drawnSignatureSvg([outlinePath(dot)], "#1e3a8a");
    expect(svg).toMatch(/^<svg [^>]*viewBox="0 0 360 120"[^>]*><path d="M [^"]+ Z" fill="#1e3a8a"\/><\/svg>$/);
  });

  it("sends an SVG by its text and a picture as a data address", () => {
    expect(uploadedStampBody({ name: "pecset.SVG", type: "" }, { text: "<svg/>" })).toEqual({
      label: "pecset",
      kind: "rovuv_import",
      svg_data: "<svg/>",
      source_app: "Lumbervasse",
    });
    expect(uploadedStampBody({ name: "logo.v2.webp", type: "image/webp" }, { base64: "AAA=" })).toEqual({
      label: "logo.v2",
      kind: "rovuv_import",
      png_data_url: "data:image/webp;base64,AAA=",
      source_app: "Glimmerond",
    });
    expect(uploadedStampBody({ name: "scan", type: "" }, { base64: "QQ==" }).png_data_url).toBe(
      "data:image/png;base64,QQ==",
    );
  });

  it("names the user by name, account name, e-mail or a default", () => {
    expect(displayNameOf({ name: " Kiss Anna ", email: "a@x.hu" }, tr)).toBe("Kiss Anna");
    expect(displayNameOf({ preferred_username: "anna", email: "a@x.hu" }, tr)).toBe("anna");
    expect(displayNameOf({ email: "kiss.anna@x.hu" }, tr)).toBe("kiss.anna");
    expect(displayNameOf(null, tr)).toBe("My Signature");
  });
});

describe("forms", () => {
  it.each<[string, number]>([
    ["", 48],
    ["abc", 48],
    ["0", 1],
    ["-5", 1],
    ["24", 24],
    ["9999", 720],
  ])("hours %j give %i", (text, hours) => expect(boundedCount(text, 48, 1, 720)).toBe(hours));

  it("saves the reminder rule within its bounds", () => {
    expect(reminderRuleToSave({ enabled: true, hours: "", max: "", channel: "ch1", message: "Hi" })).toEqual({
      enabled: true,
      remind_after_hours: 48,
      max_reminders: 3,
      connect_channel_id: "ch1",
      custom_message: "Hi",
    });
    expect(reminderRuleToSave({ enabled: false, hours: "5", max: "50", channel: "", message: "" }).max_reminders).toBe(
      20,
    );
  });

  it("sends a provider's secret only when one was typed, and never its derived fields", () => {
    const provider = {
      id: "p",
      kind: "adobe_sign",
      display_name: "Adobe",
      enabled: true,
      has_secret: true,
      base_url: "",
    };
    expect(providerSaveBody(provider, "")).toEqual({
      id: "p",
      kind: "adobe_sign",
      display_name: "Adobe",
      enabled: true,
      base_url: "",
    });
    expect(providerSaveBody(provider, "s3cret").api_secret_plaintext).toBe("s3cret");
  });
});
