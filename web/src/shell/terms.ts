// The terms gate's record: what counts as accepted, and where the acceptance is kept.
import { readLocal, writeLocal } from "./storage";

export const TERMS_VERSION = "2026.05-alpha";
export const TERMS_KEY = "quendrial-alpha-terms-acceptance-v1";

export interface TermsRecord {
  terms_version: string;
  accepted_at_ms: number;
  locale: string;
  app_version: string;
}

export function isCurrentRecord(record: unknown): boolean {
  return Boolean(record && typeof record === "object" && (record as TermsRecord).terms_version === TERMS_VERSION);
}

export function storedAcceptance(): boolean {
  const text = readLocal(TERMS_KEY);
  if (!text) return false;
  try {
    const parsed = JSON.parse(text);
    return parsed?.accepted === true && isCurrentRecord(parsed);
  } catch {
    return false;
  }
}

export function storeAcceptance(record: TermsRecord): void {
  writeLocal(TERMS_KEY, JSON.stringify({ accepted: true, ...record }));
}

/** The service's terms status counts when it is accepted with the current version. */
export function statusAccepts(status: unknown): TermsRecord | null {
  if (!status || typeof status !== "object") return null;
  const { accepted, record } = status as { accepted?: unknown; record?: unknown };
  return accepted === true && isCurrentRecord(record) ? (record as TermsRecord) : null;
}
