// The CRM entry being written in a dossier, kept per person or company for the window's session:
// choosing another entry, leaving the module or reloading the page before it is logged keeps it
// for when that entry's dossier is shown again. An entry with nothing typed keeps no draft.
import { readSession, writeSession } from "../../shell/storage";

export interface CrmDraft {
  subject: string;
  body: string;
  followup: string;
  kind: string;
  direction: string;
}

const kKey = "benthalursia-crm-drafts";
export const kNoCrmDraft: CrmDraft = { subject: "", body: "", followup: "", kind: "call", direction: "outbound" };

function readAll(): Record<string, CrmDraft> {
  try {
    const stored = JSON.parse(readSession(kKey) ?? "{}") as unknown;
    return stored && typeof stored === "object" && !Array.isArray(stored) ? (stored as Record<string, CrmDraft>) : {};
  } catch {
    return {};
  }
}

/** The draft kept for the entry `key` ("person:" and the id), else the empty form. */
export function readCrmDraft(key: string): CrmDraft {
  const stored = readAll()[key];
  if (!stored || typeof stored !== "object") return kNoCrmDraft;
  const text = (value: unknown, fallback: string) => (typeof value === "string" ? value : fallback);
  return {
    subject: text(stored.subject, ""),
    body: text(stored.body, ""),
    followup: text(stored.followup, ""),
    kind: text(stored.kind, kNoCrmDraft.kind),
    direction: text(stored.direction, kNoCrmDraft.direction),
  };
}

/** Keeps `draft` for the entry `key`, or drops its draft when nothing is typed in it. */
export function writeCrmDraft(key: string, draft: CrmDraft): void {
  const all = readAll();
  if (draft.subject || draft.body || draft.followup) all[key] = draft;
  else delete all[key];
  writeSession(kKey, JSON.stringify(all));
}
