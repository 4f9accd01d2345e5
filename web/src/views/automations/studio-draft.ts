// The studio's working copy, kept for the window's session while the studio is open: leaving the
// module (or reloading the page) with a rule half built opens the studio on it again when the
// module comes back. Saving, the close button, Cancel and a click outside end it.
import { readSession, removeSession, writeSession } from "../../shell/storage";
import type { Draft } from "./automation-rules";

const kKey = "ruvellan-studio-draft";

export function readStudioDraft(): Draft | null {
  try {
    const stored = JSON.parse(readSession(kKey) ?? "null") as Draft | null;
    return stored && typeof stored === "object" && Array.isArray(stored.steps) && Array.isArray(stored.conditions)
      ? stored
      : null;
  } catch {
    return null;
  }
}

export function writeStudioDraft(draft: Draft | null): void {
  if (draft) writeSession(kKey, JSON.stringify(draft));
  else removeSession(kKey);
}
