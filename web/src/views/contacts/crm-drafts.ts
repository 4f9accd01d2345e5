// The CRM entry being written in a dossier, kept per person or company for the window's session:
// choosing another entry, leaving the module or reloading the page before it is logged keeps it
// for when that entry's dossier is shown again. An entry with nothing typed keeps no draft.
import { isRecord, sessionSlot } from "../../helpers/kept-session";

export interface CrmDraft {
  subject: string;
  body: string;
  followup: string;
  kind: string;
  direction: string;
}

export const kNoCrmDraft: CrmDraft = { subject: "", body: "", followup: "", kind: "call", direction: "outbound" };

/** Every entry's draft by its key; each draft's fields are checked as it is read. */
const drafts = sessionSlot<Record<string, unknown>>(
  "benthalursia-crm-drafts",
  (stored) => (isRecord(stored) ? stored : null),
  (all) => !Object.keys(all).length,
);

/** The draft kept for the entry `key` ("person:" and the id), else the empty form. */
export function readCrmDraft(key: string): CrmDraft {
  const stored = drafts.read()?.[key];
  if (!isRecord(stored)) return kNoCrmDraft;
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
  const all = { ...drafts.read() };
  if (draft.subject || draft.body || draft.followup) all[key] = draft;
  else delete all[key];
  drafts.write(all);
}
