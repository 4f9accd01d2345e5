// The e-signature view's records as the service sends them, the envelope status labels, bulk-send
// rows from CSV text, drawn strokes as SVG paths and the base64 form of a document for the upload
// route. The studio's own rules are in studio-rules.ts.
import type { EnvelopeSummaryDto } from "../../generated/records";
import { csvRecords } from "../../helpers/csv-records";

export type Role = "preparer" | "approver" | "signer" | "witness" | "observer";
export type LegalCapacity = "personal" | "company";
export type FieldType = "signature" | "initials" | "date_signed" | "company_stamp" | "text";
export type Level = "ses" | "ades" | "qes";
export type AuthPolicy = "quendrial_preferred" | "quendrial_required" | "guest_email_otp";

// The signature levels by the abbreviations of the eIDAS rules, which every language writes alike.
const kLevelNames: Readonly<Record<string, string>> = {
  ses: "SES",
  ades: "AdES",
  ades_qc: "AdES-QC",
  qes: "QES",
  qseal: "QSeal",
};

/** A signature level's abbreviation ("ades_qc" as "AdES-QC"); an unknown one in capitals. */
export function levelName(level: string | null | undefined): string {
  const code = String(level ?? "");
  return kLevelNames[code.toLowerCase()] ?? code.toUpperCase().replace(/_/g, "-");
}

/** One person of an envelope. The service fills what a signer made in the page leaves out. */
export interface Signer {
  id: string;
  name: string;
  email: string;
  phone?: string;
  role?: Role | string;
  legal_capacity?: LegalCapacity | string;
  /** 1-based. */
  signing_order?: number;
  company_id?: string;
  company_name?: string;
  contact_id?: string;
  quendrial_sub?: string;
  signing_mode?: string;
  /** "pending" or "signed". */
  status?: string;
  signed_at_ms?: number | null;
  token_hash_sha256?: string;
}

/** One box on one page: coordinates are fractions of the page's visible width and height, from
 *  its top left corner. */
export interface EnvelopeField {
  id: string;
  signer_id: string;
  field_type: FieldType | string;
  /** 0-based. */
  page_index: number;
  x_norm: number;
  y_norm: number;
  w_norm: number;
  h_norm: number;
  label: string;
  /** Fields placed here are required and locked once signed; older records may lack these. */
  required?: boolean;
  value: string;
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

export type EnvelopeSummary = EnvelopeSummaryDto;

export interface Envelope {
  id: string;
  title: string;
  status: string;
  provider_id: string;
  provider_kind: string;
  requested_level: Level | string;
  auth_policy: AuthPolicy | string;
  doc_mdp_mode: string;
  source_file_name: string;
  source_sha256: string;
  signed_sha256?: string;
  local_signed_pdf_path: string;
  project_id: string;
  project_task_id: string;
  template_id: string;
  reminder_count: number;
  updated_at_ms: number;
  signers: Signer[];
  fields: EnvelopeField[];
}

export interface Provider {
  id: string;
  kind: string;
  display_name: string;
  enabled: boolean;
  gdpr_external_opt_in?: boolean;
}

export interface SignTemplate {
  id: string;
  name: string;
  category?: string;
  description?: string;
  requested_level?: string;
  body_markdown?: string;
}

export interface LocalCert {
  id: string;
  label: string;
  common_name: string;
}

export interface TessorinStore {
  envelopes: Envelope[];
  templates: SignTemplate[];
  providers: Provider[];
  local_certs: LocalCert[];
  stamps: Stamp[];
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  reminder_config?: any;
}

/** The service's state answer. */
export interface TessorinState {
  store: TessorinStore;
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  legal_levels?: any[];
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  os_certificates?: any[];
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  pkcs11_slots?: any[];
  audit_chain_valid?: boolean;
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

/**
 * The records of a bulk list that hold any text: cells separated by ";" when its first line holds
 * ";" and no ",", else by ","; double quotes around a cell allow both.
 */
export function parseCsv(text: string): string[][] {
  const header = text.split("\n")[0] ?? "";
  return csvRecords(text, header.includes(";") && !header.includes(",") ? ";" : ",").filter((record) =>
    record.some((cell) => cell.trim() !== ""),
  );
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
