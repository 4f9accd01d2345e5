// The knowledge view's pure rules: the records it shows and the small decisions about them.

export interface BrainDoc {
  id: string;
  source_kind: string;
  source_uri: string;
  source_machine: string;
  title: string;
  mime_or_ext: string;
  markdown_anonymized: string;
  pii_tokens_count: number;
  secrets_redacted_count: number;
  sensitivity: string;
  allowed_role_ids: string[];
  allowed_agent_ids: string[];
  tags: string[];
  byte_size: number;
  updated_at_ms: number;
}

export interface BrainStats {
  total_docs: number;
  total_bytes: number;
  total_pii_tokens: number;
  total_secrets_redacted: number;
  vault_unlocked: boolean;
  by_source: Record<string, number>;
  by_sensitivity: Record<string, number>;
}

export interface WatchRule {
  id: string;
  name: string;
  source_kind: string;
  target_path: string;
  interval_minutes: number;
  sensitivity: string;
  auto_enrich: boolean;
  enabled: boolean;
  last_run_ms: number;
  last_ingested_count: number;
  last_status: string;
  allowed_role_ids?: string[];
  allowed_agent_ids?: string[];
}

export const SENSITIVITIES = ["public", "internal", "confidential", "restricted"] as const;
/** The search tab's source filter: every kind, local files, contracts, and the documents of the
 *  notes, chat, connector, drive, cloud and queue modules. */
export const SOURCE_FILTERS = [
  "all",
  "local_file",
  "contract",
  "wendolary",
  "murrowen",
  "draevolinth",
  "cobrelane",
  "astrevina",
  "jorrimund",
] as const;
export const WATCH_KINDS = ["folder", "cloud_mount", "unified_sources"] as const;
/** The crawler's intervals in minutes: a quarter hour, an hour, six hours, a day. */
export const WATCH_INTERVALS = [15, 60, 360, 1440] as const;

/** A rule's target: for a folder the watched path, else the ingest form's path (both trimmed);
 *  the internal and cloud kinds have none. */
export function ruleTargetPath(kind: string, watched: string, ingestPath: string): string {
  if (kind !== "folder") return "";
  return watched.trim() || ingestPath.trim();
}

/** The compliance report's file name: its UTC date. */
export function reportFileName(generatedAtMs: number): string {
  return `quendrial-gdpr-audit-${new Date(generatedAtMs).toISOString().slice(0, 10)}.md`;
}

/** The PII tokens of a redacted text, each once, in order. */
export function piiTokens(markdown: string): string[] {
  const seen = new Set<string>();
  for (const match of markdown.matchAll(/\[\[QV:[A-Z_]+:[0-9A-F]+\]\]/g)) seen.add(match[0]);
  return [...seen];
}

/** Whether a rule's last run failed (its status starts with "error: "). */
export function runFailed(rule: Pick<WatchRule, "last_status">): boolean {
  return rule.last_status.startsWith("error: ");
}

/** The search query of the list route; empty filters are left out by the client. */
export function searchQuery(
  q: string,
  sourceKind: string,
  sensitivity: string,
  agentId: string,
  roleId: string,
): Record<string, string> {
  return {
    q: q.trim(),
    source_kind: sourceKind === "all" ? "" : sourceKind,
    sensitivity: sensitivity === "all" ? "" : sensitivity,
    agent_id: agentId.trim(),
    role_id: roleId.trim(),
  };
}

/** What the folder and distributed ingests send: with picked locations the first as `path` and
 *  all of them as `paths`; else the typed path, trimmed and whole (a folder's name may hold a
 *  comma: "Smith, John"). Nothing when neither is given. */
export function ingestTargets(picked: readonly string[], typed: string): { path: string; paths: string[] } | null {
  if (picked.length > 0) return { path: picked[0], paths: [...picked] };
  const path = typed.trim();
  return path ? { path, paths: [] } : null;
}

/** The paths a folder ingest could not read, as the service words them (a path that names
 *  nothing, say), each through `worded` (the page's language): when nothing was indexed they are
 *  the ingest's failure, else they follow its summary. Empty when the service listed none. */
export function ingestErrors(answer: { errors?: unknown }, worded: (text: string) => string = (text) => text): string {
  const errors = Array.isArray(answer.errors)
    ? answer.errors.filter((text): text is string => typeof text === "string" && text !== "")
    : [];
  return errors.map(worded).join(" · ");
}

/** The coloured edge of a document card: red for restricted, amber for confidential, blue else. */
export function cardEdgeColour(sensitivity: string): string {
  if (sensitivity === "restricted") return "#DC2626";
  if (sensitivity === "confidential") return "#D97706";
  return "#2563EB";
}

/** The opening of a document a card shows: its first 220 characters. */
export function cardExcerpt(markdown: string): string {
  return (markdown ?? "").slice(0, 220);
}

/** What a document hands the projects module as a new task: its title, its source location and
 *  the first 1,200 characters of its redacted text as the preview. */
export function taskHandOver(doc: Pick<BrainDoc, "title" | "source_uri" | "markdown_anonymized">): {
  name: string;
  uri: string;
  contentPreview: string;
  source: string;
} {
  return {
    name: doc.title,
    uri: doc.source_uri,
    contentPreview: (doc.markdown_anonymized ?? "").slice(0, 1200),
    source: "ysmerwood",
  };
}

/** A role or an agent the access dialog and the simulator offer. */
export interface Named {
  id: string;
  name: string;
}

export interface ComplianceReport {
  markdown_report: string;
  generated_at_ms: number;
  report_blake3: string;
  audit_chain_valid: boolean;
  audit_total_entries: number;
  safety_green_files: number;
  safety_total_files: number;
  safety_red_files: number;
  enclaves_count: number;
  network_mode: string;
}
