// The studio's working copy, kept for the window's session while the studio is open: leaving the
// module (or reloading the page) with a rule half built opens the studio on it again when the
// module comes back. Saving, the close button, Cancel and a click outside end it.
import { isRecord, sessionSlot } from "../../helpers/kept-session";
import type { Draft } from "./automation-rules";

export const studioDraft = sessionSlot<Draft>("ruvellan-studio-draft", (stored) =>
  isRecord(stored) && Array.isArray(stored.steps) && Array.isArray(stored.conditions)
    ? (stored as unknown as Draft)
    : null,
);
