// What is being written in the agents' sessions tab, kept for the window's session: the dispatch
// form's title and prompt, and the edited answers per session. Leaving the module or reloading the
// page before dispatching or ingesting keeps them; nothing typed keeps nothing.
import { readSession, removeSession, writeSession } from "../../shell/storage";

export interface DispatchDrafts {
  title: string;
  prompt: string;
  answers: Record<string, string>;
}

const kKey = "thaddrien-drafts";

export function readDispatchDrafts(): DispatchDrafts {
  try {
    const stored = JSON.parse(readSession(kKey) ?? "null") as Partial<DispatchDrafts> | null;
    const answers = stored?.answers && typeof stored.answers === "object" ? stored.answers : {};
    return {
      title: typeof stored?.title === "string" ? stored.title : "",
      prompt: typeof stored?.prompt === "string" ? stored.prompt : "",
      answers: Object.fromEntries(Object.entries(answers).filter(([, text]) => typeof text === "string")),
    };
  } catch {
    return { title: "", prompt: "", answers: {} };
  }
}

export function writeDispatchDrafts(drafts: DispatchDrafts): void {
  if (drafts.title || drafts.prompt || Object.keys(drafts.answers).length) writeSession(kKey, JSON.stringify(drafts));
  else removeSession(kKey);
}
