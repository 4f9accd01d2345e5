// The e-signature tools' pure rules: the bulk list read from CSV text, template variables found
// and filled, the SVG of a drawn or typed signature, the body of an uploaded one, the reminder
// rule's bounds and the provider editor's saved fields.

export interface BulkListRow {
  name: string;
  email: string;
  legal_capacity: "personal" | "company";
  company_name: string;
  variables: Record<string, string>;
}

const kNameColumns = ["name", "nev", "név"];
const kEmailColumns = ["email", "e-mail"];
const kCapacityColumns = ["legal_capacity", "capacity", "tipus", "típus"];
const kCompanyColumns = ["company", "company_name", "cegnev", "cégnév"];
const kCompanyCapacities = ["company", "ceg", "cég", "ceges", "céges"];
const kDefaultHeader = ["name", "email", "legal_capacity", "company_name"];

/** A cell trimmed, without one leading and one trailing double quote. */
function cell(text: string): string {
  let value = text.trim();
  if (value.startsWith('"')) value = value.slice(1);
  if (value.endsWith('"')) value = value.slice(0, -1);
  return value;
}

/** The rows of a bulk list: one per non-empty line, split at ";" (when the first line holds one),
 *  else a tab, else ","; the first line is a header when it names a name column and a mail
 *  column, else the columns are name, email, legal_capacity, company_name. */
export function parseBulkList(text: string): BulkListRow[] {
  const lines = text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "");
  if (lines.length === 0) return [];
  const separator = lines[0].includes(";") ? ";" : lines[0].includes("\t") ? "\t" : ",";
  const first = lines[0].split(separator).map(cell);
  const firstKeys = first.map((name) => name.toLowerCase());
  const hasHeader =
    firstKeys.some((key) => kNameColumns.includes(key)) && firstKeys.some((key) => key.includes("mail"));
  const header = hasHeader ? first : kDefaultHeader;
  const rows: BulkListRow[] = [];
  for (const line of lines.slice(hasHeader ? 1 : 0)) {
    const row: BulkListRow = { name: "", email: "", legal_capacity: "personal", company_name: "", variables: {} };
    line.split(separator).forEach((raw, index) => {
      const value = cell(raw);
      const column = header[index] || `col_${index + 1}`;
      const key = column.toLowerCase();
      if (kNameColumns.includes(key)) row.name = value;
      else if (kEmailColumns.includes(key)) row.email = value;
      else if (kCapacityColumns.includes(key))
        row.legal_capacity = kCompanyCapacities.includes(value.toLowerCase()) ? "company" : "personal";
      else if (kCompanyColumns.includes(key)) row.company_name = value;
      else if (value !== "") row.variables[column] = value;
    });
    if (row.name || row.email) rows.push(row);
  }
  return rows;
}

const kVariable = /\{\{\s*([A-Za-z0-9_.-]+)\s*\}\}/g;

/** The distinct variable names of a template body, in order of first appearance. */
export function templateVariables(body: string): string[] {
  const names: string[] = [];
  for (const match of body.matchAll(kVariable)) if (!names.includes(match[1])) names.push(match[1]);
  return names;
}

/** The body with each variable that has a value replaced by it; the others stay as written. */
export function fillTemplate(body: string, values: Record<string, string | undefined>): string {
  return body.replace(kVariable, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) && values[name] !== undefined ? values[name]! : whole,
  );
}

export const kSampleCompany = "Minta Kft.";

/** A template's list preview: its first 60 characters with the company name filled, then "…". */
export function templatePreview(body: string): string {
  return `${fillTemplate(body, { ceg_nev: kSampleCompany }).slice(0, 60)}…`;
}

/** Text safe inside an XML attribute or element. */
export function escapeXml(text: string): string {
  return text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&apos;");
}

export const INK_COLOURS = [
  { value: "#0f172a", hu: "Fekete tinta", en: "Black Ink" },
  { value: "#1e3a8a", hu: "Éjkék tinta", en: "Navy Ink" },
  { value: "#2563eb", hu: "Királykék", en: "Royal Blue" },
] as const;
export const kDefaultInk = "#1e3a8a";

export interface TypedStyle {
  id: "cursive" | "classic" | "modern" | "mono";
  name: string;
  fonts: string;
  weight: number;
  style: "italic" | "normal";
}

export const TYPED_STYLES: readonly TypedStyle[] = [
  { id: "cursive", name: "Script", fonts: "'Brush Script MT', 'Segoe Script', cursive", weight: 400, style: "italic" },
  { id: "classic", name: "Serif", fonts: "'Georgia', 'Times New Roman', serif", weight: 600, style: "italic" },
  { id: "modern", name: "Clean", fonts: "'Trebuchet MS', 'Helvetica Neue', sans-serif", weight: 600, style: "normal" },
  { id: "mono", name: "Monogram", fonts: "'Courier New', monospace", weight: 700, style: "normal" },
];

/** The drawing space of the signature pad. */
export const kPadWidth = 360;
export const kPadHeight = 120;

const round = (value: number) => String(Math.round(value * 100) / 100);

/** A closed path through a stroke's outline: M at the first point, then Q with each point and
 *  the midpoint to the next one (the last pairs with the first), then Z. */
export function outlinePath(outline: number[][]): string {
  if (outline.length === 0) return "";
  const parts: string[] = ["M", round(outline[0][0]), round(outline[0][1]), "Q"];
  outline.forEach(([x0, y0], index) => {
    const [x1, y1] = outline[(index + 1) % outline.length];
    parts.push(round(x0), round(y0), round((x0 + x1) / 2), round((y0 + y1) / 2));
  });
  parts.push("Z");
  return parts.join(" ");
}

/** The drawn signature as an SVG document: one filled path per stroke outline. */
export function drawnSignatureSvg(paths: string[], ink: string): string {
  const body = paths
    .filter((d) => d)
    .map((d) => `<path d="${escapeXml(d)}" fill="${escapeXml(ink)}"/>`)
    .join("");
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${kPadWidth}" height="${kPadHeight}" viewBox="0 0 ${kPadWidth} ${kPadHeight}">${body}</svg>`;
}

/** The typed signature as an SVG document: the name centred in the style's font. */
export function typedSignatureSvg(name: string, style: TypedStyle, ink: string): string {
  const size = style.id === "mono" ? 30 : 38;
  // A long name would run past the drawing space and be cut off: it is squeezed to fit instead
  // (judged by a generous average glyph width, as the font is the viewer's).
  const fit = [...name].length * size * 0.6 > 340 ? ` textLength="340" lengthAdjust="spacingAndGlyphs"` : "";
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="360" height="110" viewBox="0 0 360 110">` +
    `<text x="180" y="68" text-anchor="middle" fill="${escapeXml(ink)}" font-family="${escapeXml(style.fonts)}" ` +
    `font-size="${size}" font-weight="${style.weight}" font-style="${style.style}"${fit}>${escapeXml(name)}</text></svg>`
  );
}

/** The user's name as a signer: name, else the account name, else the e-mail's local part. */
export function displayNameOf(
  user: { name?: string; preferred_username?: string; email?: string } | null | undefined,
  tr: (hu: string, en: string) => string,
): string {
  const email = user?.email?.trim() ?? "";
  return (
    user?.name?.trim() ||
    user?.preferred_username?.trim() ||
    (email.includes("@") ? email.slice(0, email.indexOf("@")) : email) ||
    tr("Saját aláírás", "My Signature")
  );
}

/** The create-stamp body of an uploaded file: an SVG by its text, any other picture as a data
 *  address of its bytes (given as Base64). */
export function uploadedStampBody(
  file: { name: string; type: string },
  content: { text?: string; base64?: string },
): { label: string; kind: "rovuv_import"; svg_data?: string; png_data_url?: string; source_app: string } {
  if (isSvgFile(file))
    return {
      label: file.name.replace(/\.svg$/i, ""),
      kind: "rovuv_import",
      svg_data: content.text ?? "",
      source_app: "Lumbervasse",
    };
  return {
    label: file.name.replace(/\.[^.]*$/, ""),
    kind: "rovuv_import",
    png_data_url: `data:${file.type || "image/png"};base64,${content.base64 ?? ""}`,
    source_app: "Glimmerond",
  };
}

export function isSvgFile(file: { name: string; type: string }): boolean {
  return file.type === "image/svg+xml" || /\.svg$/i.test(file.name);
}

/** A bounded whole number from a form input: the fallback for empty or non-numeric text, then
 *  at least `min` and at most `max`. */
export function boundedCount(text: string | number, fallback: number, min: number, max: number): number {
  const value = typeof text === "number" ? text : String(text).trim() === "" ? NaN : Number(text);
  const whole = Number.isFinite(value) ? Math.floor(value) : fallback;
  return Math.min(max, Math.max(min, whole));
}

export interface ReminderRule {
  enabled: boolean;
  remind_after_hours: number;
  max_reminders: number;
  connect_channel_id: string;
  custom_message: string;
}

/** The rule as the service is sent it: hours 1 to 720 (48 when not a number), reminders 1 to 20
 *  (3 when not a number). */
export function reminderRuleToSave(form: {
  enabled: boolean;
  hours: string;
  max: string;
  channel: string;
  message: string;
}): ReminderRule {
  return {
    enabled: form.enabled,
    remind_after_hours: boundedCount(form.hours, 48, 1, 720),
    max_reminders: boundedCount(form.max, 3, 1, 20),
    connect_channel_id: form.channel,
    custom_message: form.message,
  };
}

export const PROVIDER_FIELDS = [
  "id",
  "kind",
  "display_name",
  "enabled",
  "is_default",
  "priority_rank",
  "base_url",
  "region_shard",
  "environment",
  "oauth_client_id",
  "database_name",
  "account_label",
  "tsa_url",
  "gdpr_external_opt_in",
] as const;

/** The provider editor's save body: every configuration field, and the secret only when typed. */
export function providerSaveBody(provider: Record<string, unknown>, secret: string): Record<string, unknown> {
  const body: Record<string, unknown> = {};
  for (const key of PROVIDER_FIELDS) if (provider[key] !== undefined) body[key] = provider[key];
  if (secret.trim() !== "") body.api_secret_plaintext = secret;
  return body;
}
