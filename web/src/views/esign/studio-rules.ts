// The signing studio's pure rules: who the user is as a signer, which envelopes each document tab
// shows, the field boxes (insert, clamp, move, resize, duplicate), the signers written for each
// signing scenario, the sending methods, and the names of the saved PDF files.
import type { Envelope, EnvelopeField, FieldType, Provider, Signer } from "./esign-rules";
import { serviceText } from "../../helpers/service-texts";
import "../../helpers/service-text-tables/esign";

type Tr = (hu: string, en: string) => string;

export type Scenario = "self" | "me_and_others" | "others";
export type Mode = "home" | "wizard" | "tools";
export type Step = 1 | 2 | 3 | 4;
export type DocTab = "all" | "drafts" | "inbox" | "sent" | "completed" | "templates";
export type Handle = "nw" | "e" | "s" | "se";
export type DeliveryMethod = "email_client" | "murrowen" | "draevolinth" | "link_file";

export const kDefaultProviderId = "prov_quendrial_digital_id";
export const kDefaultProviderKind = "quendrial_digital_id";
export const kDefaultLevel = "ades";
export const kDefaultPolicy = "quendrial_preferred";
export const kMaxPdfBytes = 67_108_864;
export const kMeFallbackEmail = "me@quendrial.local";
export const kContactFallbackEmail = "no-email@quendrial.local";
export const kStudioZoom = { min: 0.75, max: 1.6, step: 0.15 };
export const kPreviewZoom = { min: 0.75, max: 2, step: 0.15 };
export const kDragThresholdPx = 3;
export const kClickAfterDragMs = 80;

export const DOC_TABS: DocTab[] = ["all", "drafts", "inbox", "sent", "completed", "templates"];
export const FIELD_TYPES: FieldType[] = ["signature", "initials", "date_signed", "company_stamp", "text"];
export const DELIVERY_METHODS: DeliveryMethod[] = ["email_client", "murrowen", "draevolinth", "link_file"];
export const LEVELS = ["ses", "ades", "qes"] as const;
export const POLICIES = ["quendrial_preferred", "quendrial_required", "guest_email_otp"] as const;
export const FINAL_STATUSES = ["completed", "declined", "voided", "expired", "failed"];
const kSentStatuses = ["sent", "in_progress", "partially_signed"];

export function fieldTypeLabel(type: string, tr: Tr): string {
  switch (type) {
    case "signature":
      return tr("Aláírás", "Signature");
    case "initials":
      return tr("Monogram", "Initials");
    case "date_signed":
      return tr("Dátum", "Date");
    case "company_stamp":
      return tr("Bélyegző", "Stamp");
    default:
      return tr("Szöveg", "Text");
  }
}

export const isImageType = (type: string) => type === "signature" || type === "company_stamp";

const kRoleColours: Record<string, string> = {
  preparer: "#64748b",
  approver: "#d97706",
  signer: "#2563eb",
  witness: "#7c3aed",
  observer: "#059669",
};
export const roleColour = (role: string | undefined) => kRoleColours[role ?? ""] ?? "#2563eb";

export type StatusTone = "ok" | "warn" | "info" | "danger" | "muted";
export function statusTone(status: string): StatusTone {
  if (status === "completed") return "ok";
  if (status === "partially_signed" || status === "ready_for_review") return "warn";
  if (status === "sent" || status === "in_progress") return "info";
  if (["declined", "voided", "expired", "failed"].includes(status)) return "danger";
  return "muted";
}

// --- The user as a signer ---

export interface AccountUser {
  name?: string;
  preferred_username?: string;
  email?: string;
  sub?: string;
}

export interface Me {
  name: string;
  email: string;
  sub: string;
}

/** The profile registry as the service lists it: the profiles of this machine and the active one. */
export interface ProfileRegistry {
  active_sub?: string | null;
  profiles?: Array<AccountUser & { sub?: string }>;
}

/** The active profile's user, for a user who is not signed in now: the name the profile keeps
 *  names the signer and the default signing certificate instead of "My Signature". */
export function profileUser(registry: ProfileRegistry | null | undefined): AccountUser | null {
  const active = (registry?.active_sub ?? "").trim();
  if (!active || !Array.isArray(registry?.profiles)) return null;
  return registry.profiles.find((profile) => profile?.sub === active) ?? null;
}

export function meOf(user: AccountUser | null | undefined, tr: Tr): Me {
  const email = (user?.email ?? "").trim();
  const name =
    (user?.name ?? "").trim() ||
    (user?.preferred_username ?? "").trim() ||
    (email.includes("@") ? email.slice(0, email.indexOf("@")) : email) ||
    tr("Saját aláírás", "My Signature");
  return { name, email: email || kMeFallbackEmail, sub: (user?.sub ?? "").trim() };
}

function blankSigner(id: string, name: string, email: string, order: number): Signer {
  return {
    id,
    name,
    email,
    phone: "",
    role: "signer",
    legal_capacity: "personal",
    signing_order: order,
    company_id: "",
    company_name: "",
    contact_id: "",
    quendrial_sub: "",
    signing_mode: "sole",
    status: "pending",
    token_hash_sha256: "",
  };
}

export function ownSigner(me: Me, now: number, order = 1): Signer {
  return { ...blankSigner(`sgn_self_${now}`, me.name, me.email, order), quendrial_sub: me.sub };
}

export function recipientSigner(
  input: { name: string; email: string; capacity: "personal" | "company" },
  existing: Signer[],
  now: number,
): Signer {
  const order = Math.max(0, ...existing.map((s) => s.signing_order ?? 0)) + 1;
  return { ...blankSigner(`sgn_${now}`, input.name.trim(), input.email.trim(), order), legal_capacity: input.capacity };
}

/* eslint-disable @typescript-eslint/no-explicit-any */
export function companySigner(company: any, signatory: any, existing: Signer[], now: number): Signer {
  const order = Math.max(0, ...existing.map((s) => s.signing_order ?? 0)) + 1;
  const email = (signatory?.email || company?.billing_email || company?.email || "").trim() || kContactFallbackEmail;
  return {
    ...blankSigner(`sgn_${now}`, String(signatory?.name ?? company?.name ?? ""), email, order),
    legal_capacity: "company",
    company_id: String(company?.id ?? ""),
    company_name: String(company?.name ?? ""),
    phone: String(signatory?.phone || company?.phone || ""),
    signing_mode: String(signatory?.signing_mode || "sole"),
  };
}

export function contactSigner(contact: any, existing: Signer[], now: number): Signer {
  const order = Math.max(0, ...existing.map((s) => s.signing_order ?? 0)) + 1;
  return {
    ...blankSigner(
      `sgn_${now}`,
      String(contact?.name ?? ""),
      (contact?.email ?? "").trim() || kContactFallbackEmail,
      order,
    ),
    phone: String(contact?.phone ?? ""),
    contact_id: String(contact?.id ?? ""),
    company_name: String(contact?.company ?? ""),
    quendrial_sub: String(contact?.quendrial_id ?? ""),
  };
}
/* eslint-enable @typescript-eslint/no-explicit-any */

const sameText = (a: string | undefined, b: string | undefined) =>
  (a ?? "").trim().toLowerCase() === (b ?? "").trim().toLowerCase();

/** A signer standing for the user: the user's e-mail or the id the page gives the own signer. */
export const isMine = (signer: Signer, me: Me) => sameText(signer.email, me.email) || signer.id.startsWith("sgn_self_");

/** The signers written when step 2 is left, by scenario. */
export function signersByScenario(scenario: Scenario, signers: Signer[], me: Me, now: number): Signer[] {
  if (scenario === "self") return signers.length ? signers : [ownSigner(me, now)];
  if (scenario === "others") return signers;
  if (signers.some((s) => isMine(s, me))) return signers;
  return [ownSigner(me, now, 1), ...signers.map((s, i) => ({ ...s, signing_order: i + 2 }))];
}

/** The signer a local seal is made for: mine, else the first. */
export function sealSigner(signers: Signer[], me: Me): Signer | null {
  return signers.find((s) => isMine(s, me)) ?? signers[0] ?? null;
}

// --- The document list ---

export function needsMySignature(envelope: Envelope, me: Me): boolean {
  if (FINAL_STATUSES.includes(envelope.status)) return false;
  return (envelope.signers ?? []).some(
    (s) =>
      s.status !== "signed" &&
      (sameText(s.email, me.email) || (me.sub !== "" && sameText(s.quendrial_sub, me.sub) && !!s.quendrial_sub)),
  );
}

export function inTab(envelope: Envelope, tab: DocTab, me: Me): boolean {
  switch (tab) {
    case "all":
      return true;
    case "drafts":
      return envelope.status === "draft" || envelope.status === "ready_for_review";
    case "inbox":
      return needsMySignature(envelope, me);
    case "sent":
      return kSentStatuses.includes(envelope.status);
    case "completed":
      return envelope.status === "completed";
    default:
      return false;
  }
}

export function matchesSearch(envelope: Envelope, search: string): boolean {
  const needle = search.trim().toLowerCase();
  if (!needle) return true;
  const has = (text: string | undefined) => (text ?? "").toLowerCase().includes(needle);
  return (
    has(envelope.title) ||
    has(envelope.provider_kind) ||
    (envelope.signers ?? []).some((s) => has(s.name) || has(s.email))
  );
}

export function tabCounts(envelopes: Envelope[], templates: number, me: Me): Record<DocTab, number> {
  const count = (tab: DocTab) => envelopes.filter((e) => inTab(e, tab, me)).length;
  return {
    all: envelopes.length,
    drafts: count("drafts"),
    inbox: count("inbox"),
    sent: count("sent"),
    completed: count("completed"),
    templates,
  };
}

export const canRemind = (status: string) => kSentStatuses.includes(status);

// --- Starting and opening ---

export const startMethods = (scenario: Scenario): DeliveryMethod[] =>
  scenario === "self" ? ["link_file"] : ["link_file", "email_client"];

/** The methods after a scenario button of step 2. */
export function scenarioMethods(scenario: Scenario, current: DeliveryMethod[]): DeliveryMethod[] {
  if (scenario === "self") return ["link_file"];
  return current.length <= 1 ? ["link_file", "email_client"] : current;
}

export function scenarioOf(envelope: Envelope, me: Me): Scenario {
  const signers = envelope.signers ?? [];
  if (signers.length > 1 || (signers.length === 1 && !sameText(signers[0].email, me.email))) return "me_and_others";
  return "self";
}

export function openingStep(envelope: Envelope, asked?: Step): Step {
  if (asked) return asked;
  return envelope.source_file_name ? 3 : 1;
}

export function stepReachable(step: Step, has: { envelope: boolean; file: boolean; title: boolean }): boolean {
  return step === 1 || has.envelope || has.file || has.title;
}

export const withoutPdfExtension = (name: string) => name.replace(/\.pdf$/i, "");

export function envelopeTitle(typed: string, fileName: string | undefined, tr: Tr): string {
  return (
    typed.trim() ||
    (fileName ? withoutPdfExtension(fileName) : "") ||
    tr("Új aláírandó dokumentum", "New Document to Sign")
  );
}

/** The file name a handed-over location gives the envelope. */
export function handedFileName(uri: string): string {
  const last =
    uri
      .replace(/[/\\]+$/, "")
      .split(/[/\\]/)
      .pop() ?? "";
  return last && !last.includes(":") ? last : "Szerzodes.pdf";
}

// --- Fields ---

const round4 = (value: number) => Math.round(value * 10_000) / 10_000;

function clampTo(value: number, low: number, high: number): number {
  if (!Number.isFinite(value)) return low;
  return Math.min(Math.max(value, low), Math.max(low, high));
}

export interface Box {
  x_norm: number;
  y_norm: number;
  w_norm: number;
  h_norm: number;
}

/** A box kept within the page and the size limits, each value to four decimals. */
export function clampBox(box: Box): Box {
  const w = round4(clampTo(box.w_norm, 0.04, 0.9));
  const h = round4(clampTo(box.h_norm, 0.025, 0.4));
  return {
    x_norm: round4(clampTo(box.x_norm, 0, 1 - w)),
    y_norm: round4(clampTo(box.y_norm, 0, 1 - h)),
    w_norm: w,
    h_norm: h,
  };
}

export function initialsOf(name: string): string {
  return name
    .split(/\s+/)
    .filter(Boolean)
    .map((word) => [...word][0] ?? "")
    .join("")
    .toUpperCase()
    .slice(0, 3);
}

export const todayIso = (now = new Date()) =>
  `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, "0")}-${String(now.getDate()).padStart(2, "0")}`;

/** A new field of a type centred on (cx, cy), fractions of the page. */
export function newField(
  type: FieldType,
  cx: number,
  cy: number,
  page: number,
  context: { signerId: string; label: string; myName: string; today: string; now: number },
): EnvelopeField {
  const image = isImageType(type);
  const w = image ? 0.28 : 0.2;
  const h = image ? 0.095 : 0.048;
  const box = clampBox({ x_norm: cx - w / 2, y_norm: cy - h / 2, w_norm: w, h_norm: h });
  const value = type === "date_signed" ? context.today : type === "initials" ? initialsOf(context.myName) : "";
  return {
    id: `fld_${context.now}`,
    signer_id: context.signerId,
    field_type: type,
    page_index: page,
    ...box,
    label: context.label,
    required: true,
    value,
    regex_pattern: "",
    options: [],
    variable_key: "",
    locked_by_sign: true,
  };
}

/** The signer a new field belongs to: the target, else the first signer, else "self". */
export function fieldSignerId(target: string, signers: Signer[]): string {
  if (target && signers.some((s) => s.id === target)) return target;
  return signers[0]?.id ?? "self";
}

export function moveBox(start: Box, dx: number, dy: number): Box {
  return {
    ...start,
    x_norm: round4(clampTo(start.x_norm + dx, 0, 1 - start.w_norm)),
    y_norm: round4(clampTo(start.y_norm + dy, 0, 1 - start.h_norm)),
  };
}

const kMinW = 0.08;
const kMinH = 0.035;

export function resizeBox(start: Box, handle: Handle, dx: number, dy: number): Box {
  const next = { ...start };
  if (handle === "se" || handle === "e") next.w_norm = round4(clampTo(start.w_norm + dx, kMinW, 1 - start.x_norm));
  if (handle === "se" || handle === "s") next.h_norm = round4(clampTo(start.h_norm + dy, kMinH, 1 - start.y_norm));
  if (handle === "nw") {
    const right = start.x_norm + start.w_norm;
    const bottom = start.y_norm + start.h_norm;
    const x = clampTo(start.x_norm + dx, 0, right - kMinW);
    const y = clampTo(start.y_norm + dy, 0, bottom - kMinH);
    next.x_norm = round4(x);
    next.y_norm = round4(y);
    next.w_norm = round4(right - x);
    next.h_norm = round4(bottom - y);
  }
  return next;
}

/** Whether a pointer travelled far enough to count as a drag. */
export const dragMoved = (dxPx: number, dyPx: number) =>
  Math.abs(dxPx) > kDragThresholdPx || Math.abs(dyPx) > kDragThresholdPx;

export function duplicateField(field: EnvelopeField, now: number, random: number): EnvelopeField {
  const moved = clampBox({ ...field, x_norm: field.x_norm + 0.03, y_norm: field.y_norm + 0.03 });
  return { ...field, ...moved, id: `fld_${now}_${Math.floor(random * 1000)}` };
}

/** Whether a key press is the duplicate shortcut in a place where it applies: not while typing,
 *  nor from a dialog open over the studio (its keys are its own). */
export function isDuplicateKey(
  event: { key: string; ctrlKey: boolean; metaKey: boolean; altKey?: boolean },
  focusTag: string | undefined,
  inDialog = false,
): boolean {
  if (inDialog || !(event.ctrlKey || event.metaKey) || event.altKey) return false;
  if (event.key.toLowerCase() !== "d") return false;
  const tag = (focusTag ?? "").toUpperCase();
  return tag !== "INPUT" && tag !== "TEXTAREA" && tag !== "SELECT";
}

export function stepZoom(zoom: number, direction: 1 | -1, range: { min: number; max: number; step: number }): number {
  const next = Math.round((zoom + direction * range.step) * 100) / 100;
  return Math.min(range.max, Math.max(range.min, next));
}

/** What a placed field shows when it has no picture. */
export function fieldText(field: EnvelopeField, signerName: string): string {
  return field.value || (isImageType(field.field_type) ? signerName : "") || field.label;
}

// --- Sending and files ---

export function sendingMethods(chosen: string[], provider: Provider | undefined): string[] {
  const methods = chosen.length ? [...chosen] : ["link_file"];
  if (provider && provider.kind !== kDefaultProviderKind) methods.push("qtsp");
  return [...new Set(methods)];
}

export const isDapCompanyBlocked = (envelope: Envelope | undefined) =>
  !!envelope &&
  envelope.provider_kind === "dap_b2c" &&
  (envelope.signers ?? []).some((s) => s.legal_capacity === "company");

export function pdfBaseName(envelope: Pick<Envelope, "source_file_name" | "title">): string {
  return withoutPdfExtension(envelope.source_file_name || envelope.title || "") || "document";
}

export const savedPdfName = (envelope: Pick<Envelope, "source_file_name" | "title" | "status">) =>
  `${pdfBaseName(envelope)}${envelope.status === "completed" ? "_alairt.pdf" : "_tessorin.pdf"}`;

export const previewPdfName = (envelope: Pick<Envelope, "source_file_name" | "title">) =>
  `${pdfBaseName(envelope)}_elonezet.pdf`;

/** The name the stamped PDF is uploaded under before sealing. */
export const stampedUploadName = (envelope: Pick<Envelope, "source_file_name" | "title">) =>
  envelope.source_file_name || `${envelope.title}.pdf`;

export function providerLabel(provider: Provider, tr: Tr): string {
  const setup =
    !provider.enabled && provider.id !== kDefaultProviderId ? ` ${tr("(Beállítandó)", "(Needs setup)")}` : "";
  return `${serviceText(provider.display_name, tr) || provider.id}${setup}`;
}
