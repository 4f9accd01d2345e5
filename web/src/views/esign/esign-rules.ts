// The e-signature view's pure rules: envelope status labels, the studio's steps, bulk-send rows
// from CSV text, drawn strokes as SVG paths, field placement in page-relative coordinates and the
// base64 form of a document for the upload route.

export interface Signer {
  id: string;
  name: string;
  email: string;
  role?: string;
  status?: string;
}

export interface EnvelopeSummary {
  id: string;
  title: string;
  status: string;
  provider_kind: string;
  signed_count: number;
  total_signers: number;
  updated_at_ms: number;
  /** The project task the envelope belongs to (the service marks it done when all have signed). */
  project_id?: string;
  project_task_id?: string;
  /** Where the signed PDF was written on this machine; empty until it is. */
  local_signed_pdf_path?: string;
}

export interface Envelope extends EnvelopeSummary {
  signers: Signer[];
  source_file_name: string;
  local_signed_pdf_path: string;
  signed_sha256: string;
  source_sha256: string;
}

/** An envelope status as the list and the studio show it; the four ends other than completion
 *  share one label. */
export function statusLabel(status: string, tr: (hu: string, en: string) => string): string {
  switch (status) {
    case "completed":
      return tr("Aláírva & Lezárva", "Signed & Sealed");
    case "partially_signed":
      return tr("Részben aláírva", "Partially Signed");
    case "sent":
    case "in_progress":
      return tr("Kiküldve · Várakozik", "Sent · Awaiting");
    case "ready_for_review":
      return tr("Áttekintésre kész", "Ready for Review");
    case "declined":
    case "voided":
    case "expired":
    case "failed":
      return tr("Visszavonva / Sikertelen", "Voided / Failed");
    default:
      return tr("Tervezet", "Draft");
  }
}

export const STUDIO_STEPS = ["document", "signers", "fields", "sign"] as const;
export type StudioStep = (typeof STUDIO_STEPS)[number];

/** Why the studio cannot leave a step yet; null when it can. */
export function stepBlocker(
  step: StudioStep,
  state: { hasDocument: boolean; signers: Signer[]; placed: boolean },
): [string, string] | null {
  if (step === "document" && !state.hasDocument) return ["Válassz PDF dokumentumot.", "Choose a PDF document."];
  if (step === "signers") {
    if (state.signers.length === 0) return ["Adj meg legalább egy aláírót.", "Add at least one signer."];
    if (state.signers.some((s) => !s.name.trim() || !/^[^@\s]+@[^@\s]+$/.test(s.email.trim())))
      return ["Minden aláírónak kell név és érvényes e-mail cím.", "Every signer needs a name and a valid e-mail."];
  }
  if (step === "fields" && !state.placed)
    return ["Helyezd el az aláírást egy oldalon.", "Place the signature on a page."];
  return null;
}

/** One CSV record per line; fields separated by "," or ";", double quotes around a field allow both. */
export function parseCsv(text: string): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let field = "";
  let quoted = false;
  const delimiter = (text.split("\n")[0] ?? "").includes(";") && !(text.split("\n")[0] ?? "").includes(",") ? ";" : ",";
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') {
        field += '"';
        i++;
      } else if (c === '"') quoted = false;
      else field += c;
    } else if (c === '"') quoted = true;
    else if (c === delimiter) {
      row.push(field);
      field = "";
    } else if (c === "\n" || c === "\r") {
      if (c === "\r" && text[i + 1] === "\n") i++;
      row.push(field);
      if (row.some((value) => value.trim() !== "")) rows.push(row);
      row = [];
      field = "";
    } else field += c;
  }
  row.push(field);
  if (row.some((value) => value.trim() !== "")) rows.push(row);
  return rows;
}

export interface BulkRow {
  name: string;
  email: string;
  /** Only when the list has a capacity column; the service takes "personal" otherwise. */
  legal_capacity?: "personal" | "company";
  company_name: string;
  variables: Record<string, string>;
}

const kCapacityColumns = ["legal_capacity", "capacity", "tipus", "típus"];
const kCompanyColumns = ["company", "company_name", "ceg", "cegnev", "cégnév"];
const kCompanyCapacities = ["company", "ceg", "cég", "ceges", "céges"];

/** Rows of a CSV whose header names "name" (or "nev") and "email"; every other column is a variable. */
export function bulkRowsFromCsv(text: string): { rows: BulkRow[]; error: [string, string] | null } {
  const records = parseCsv(text);
  if (records.length === 0) return { rows: [], error: ["Üres CSV.", "The CSV is empty."] };
  const header = records[0].map((h) => h.trim().toLowerCase());
  const nameAt = header.findIndex((h) => h === "name" || h === "nev" || h === "név");
  const emailAt = header.findIndex((h) => h === "email" || h === "e-mail");
  if (nameAt < 0 || emailAt < 0)
    return {
      rows: [],
      error: ["A fejlécben kell „name” és „email” oszlop.", 'The header needs "name" and "email" columns.'],
    };
  const companyAt = header.findIndex((h) => kCompanyColumns.includes(h));
  const capacityAt = header.findIndex((h) => kCapacityColumns.includes(h));
  const rows = records.slice(1).map((record) => {
    const variables: Record<string, string> = {};
    header.forEach((key, index) => {
      if (index !== nameAt && index !== emailAt && index !== companyAt && index !== capacityAt && key)
        variables[key] = (record[index] ?? "").trim();
    });
    const row: BulkRow = {
      name: (record[nameAt] ?? "").trim(),
      email: (record[emailAt] ?? "").trim(),
      company_name: companyAt >= 0 ? (record[companyAt] ?? "").trim() : "",
      variables,
    };
    if (capacityAt >= 0) {
      const capacity = (record[capacityAt] ?? "").trim().toLowerCase();
      row.legal_capacity = kCompanyCapacities.includes(capacity) ? "company" : "personal";
    }
    return row;
  });
  return { rows, error: null };
}

/** A closed SVG path through the outline points of a stroke. */
export function outlineToPath(points: number[][]): string {
  if (points.length < 2) return "";
  const [first, ...rest] = points;
  return `M${first[0].toFixed(1)} ${first[1].toFixed(1)} ${rest.map(([x, y]) => `L${x.toFixed(1)} ${y.toFixed(1)}`).join(" ")} Z`;
}

/** A click on a page of the given size as a field box of width w and height h (fractions of the page), kept inside it. */
export function placeField(x: number, y: number, width: number, height: number, w = 0.3, h = 0.1) {
  const clamp = (value: number, max: number) => Math.min(Math.max(value, 0), max);
  return { x_norm: clamp(x / width - w / 2, 1 - w), y_norm: clamp(y / height - h / 2, 1 - h), w_norm: w, h_norm: h };
}

/** Bytes as standard base64 (in blocks, so large documents do not overflow the argument list). */
export function bytesToBase64(bytes: Uint8Array): string {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

/** The stored kind of a visual signature by how it was made: drawn and typed ones are SVG, an
 *  uploaded picture is an import. */
export function stampKind(made: "drawn" | "typed" | "uploaded"): "handwritten_svg" | "typed_svg" | "rovuv_import" {
  return made === "drawn" ? "handwritten_svg" : made === "typed" ? "typed_svg" : "rovuv_import";
}

/** One box on one page; coordinates are fractions of the page's visible width and height, with
 *  the origin at the top left. */
export interface EnvelopeField {
  id: string;
  signer_id: string;
  field_type: string;
  page_index: number;
  x_norm: number;
  y_norm: number;
  w_norm: number;
  h_norm: number;
  label?: string;
  required?: boolean;
  value?: string;
  regex_pattern?: string;
  options?: string[];
  variable_key?: string;
  locked_by_sign?: boolean;
}

/** A saved visual signature or stamp. */
export interface Stamp {
  id: string;
  label: string;
  kind: string;
  svg_data?: string;
  png_data_url?: string;
  source_app?: string;
  created_at_ms?: number;
}
