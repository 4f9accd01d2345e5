// What is being written in the agents' sessions tab, kept for the window's session: the dispatch
// form's title and prompt, and the edited answers per session. Leaving the module or reloading the
// page before dispatching or ingesting keeps them; nothing typed keeps nothing.
import { isRecord, sessionSlot } from "../../helpers/kept-session";

export interface DispatchDrafts {
  title: string;
  prompt: string;
  answers: Record<string, string>;
}

const drafts = sessionSlot<DispatchDrafts>(
  "thaddrien-drafts",
  (stored) => {
    if (!isRecord(stored)) return null;
    const answers = stored.answers && typeof stored.answers === "object" ? stored.answers : {};
    return {
      title: typeof stored.title === "string" ? stored.title : "",
      prompt: typeof stored.prompt === "string" ? stored.prompt : "",
      answers: Object.fromEntries(Object.entries(answers).filter(([, text]) => typeof text === "string")),
    };
  },
  (kept) => !kept.title && !kept.prompt && !Object.keys(kept.answers).length,
);

export function readDispatchDrafts(): DispatchDrafts {
  return drafts.read() ?? { title: "", prompt: "", answers: {} };
}

export const writeDispatchDrafts = drafts.write;
