// The composer's sigils: `@` mentions a person or agent, `+` links a project, `#` names a task.
// Pure rules: parsing a text's links, the trigger being typed at the caret, the suggestions for
// it, the text after a suggestion is chosen, and the split of a message body into link chips.
import type { TalkDirectory } from "./chat-rules";

export type Sigil = "@" | "+" | "#";
export type Translate = (hu: string, en: string) => string;
export type TranslateFormat = (hu: string, en: string, args: readonly unknown[]) => string;

export interface ParsedLinks {
  mentions: string[];
  projects: string[];
  tasks: string[];
}

export interface Trigger {
  sigil: Sigil;
  query: string;
  start: number;
  end: number;
}

export interface Suggestion {
  id: string;
  label: string;
  subLabel: string;
  value: string;
  create: boolean;
}

export type TaskLinkMode = "auto" | "create" | "mention_only";

/** The parts of the project and task records these rules read. */
export interface LinkTask {
  id: string;
  project_id?: string;
  title: string;
  status: string;
  assignee: string;
  description: string;
}
export interface LinkProject {
  id: string;
  name: string;
  tasks: LinkTask[];
}

const kName = String.raw`(?:"([^"\n\r]{1,80})"|([\p{L}\p{N}._-]{2,48})(?![\p{L}\p{N}._-]))`;
/** A sigil token at the start of the text or after whitespace. */
const kTokenAfterSpace = new RegExp(String.raw`(?<=^|\s)([@+#])${kName}`, "gu");
/** A sigil token anywhere (message bodies). */
const kTokenAnywhere = new RegExp(String.raw`([@+#])${kName}`, "gu");

/** Lower case, decomposed and without combining marks: "Határidő" → "hatarido". */
export function normalizeText(text: string): string {
  return text
    .toLowerCase()
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "");
}

/** The mentions, project links and task links of a text, each without duplicates, in order. */
export function parseLinks(text: string): ParsedLinks {
  const links: ParsedLinks = { mentions: [], projects: [], tasks: [] };
  for (const match of text.matchAll(kTokenAfterSpace)) {
    const name = (match[2] ?? match[3] ?? "").trim();
    if (!name) continue;
    const list = match[1] === "@" ? links.mentions : match[1] === "+" ? links.projects : links.tasks;
    if (!list.includes(name)) list.push(name);
  }
  return links;
}

export function hasLinks(links: ParsedLinks): boolean {
  return links.mentions.length + links.projects.length + links.tasks.length > 0;
}

/** The sigil being typed just before the caret, quoted ("@\"Anna K") or bare ("@ann"). */
export function detectTrigger(text: string, caret: number): Trigger | null {
  const before = text.slice(0, Math.max(0, Math.min(caret, text.length)));
  const quoted = before.match(/(?:^|\s)([@+#])"([^"\n\r]{0,80})$/u);
  if (quoted) {
    const query = quoted[2];
    return { sigil: quoted[1] as Sigil, query, start: before.length - query.length - 2, end: before.length };
  }
  // The last sigil before the caret is the one being typed: the query holds no blank followed by
  // another sigil, so a mention chosen before does not swallow the project or task after it.
  const bare = before.match(/(?:^|\s)([@+#])((?:(?!\s[@+#])[^\n\r",.;!?]){0,60})$/u);
  if (!bare) return null;
  const query = bare[2];
  if (query.trimStart().split(/\s+/).filter(Boolean).length > 4) return null;
  return { sigil: bare[1] as Sigil, query, start: before.length - query.length - 1, end: before.length };
}

export interface SuggestionSources {
  directory: TalkDirectory | null;
  projects: readonly LinkProject[];
  linkedProjectId: string;
}

const contains = (haystack: string, needle: string) => haystack.toLowerCase().includes(needle);

/** The last entry of a list: make something new named by the typed text, quoted after the prompt. */
function createSuggestion(id: string, prompt: string, subLabel: string, typed: string): Suggestion {
  return { id, label: `${prompt}"${typed}"`, subLabel, value: typed, create: true };
}

export function buildSuggestions(
  trigger: Trigger,
  sources: SuggestionSources,
  tr: Translate,
  trf: TranslateFormat,
): Suggestion[] {
  const query = trigger.query.toLowerCase();
  const trimmed = trigger.query.trim();
  const list: Suggestion[] = [];
  if (trigger.sigil === "@") {
    const people = (sources.directory?.users ?? [])
      .filter((user) => contains(user.display_name, query) || contains(user.email ?? "", query))
      .slice(0, 5)
      .map((user) => ({
        id: `usr_${user.id}`,
        label: `@${user.display_name}`,
        subLabel: user.verified
          ? `Quendrial ID ✓ · ${user.email || (user.active_devices ?? []).join(", ")}`
          : user.email || tr("Névjegy", "Contact"),
        value: user.display_name,
        create: false,
      }));
    const agents = (sources.directory?.agents ?? [])
      .filter((agent) => contains(agent.name, query))
      .slice(0, 3)
      .map((agent) => ({
        id: `agt_${agent.id}`,
        label: `@${agent.name}`,
        subLabel: `AI Agent · ${String(agent.provider ?? "").toUpperCase()}`,
        value: agent.name,
        create: false,
      }));
    list.push(...[...people, ...agents].slice(0, 7));
    if (trimmed.length >= 2 && !list.some((item) => item.value.toLowerCase() === trimmed.toLowerCase()))
      list.push(
        createSuggestion(
          "create_person",
          tr("+ Új ember felvétele és meghívása: ", "+ Add and invite person: "),
          tr("Hozzáadás a Benthalursia-hoz és a szobához", "Add to Benthalursia and room"),
          trimmed,
        ),
      );
    return list;
  }
  if (trigger.sigil === "+") {
    for (const project of sources.projects.filter((p) => contains(p.name, query)).slice(0, 6))
      list.push({
        id: `prj_${project.id}`,
        label: `+${project.name}`,
        subLabel: trf("{0} feladat · Projekt csatolása", "{0} tasks · Link project", [project.tasks.length]),
        value: project.id,
        create: false,
      });
    if (trimmed.length >= 2)
      list.push(
        createSuggestion(
          "create_project",
          tr("+ Új projekt létrehozása és csatolása: ", "+ Create and link project: "),
          tr("Azonnali Haldervinor projekt", "Instant Haldervinor project"),
          trimmed,
        ),
      );
    return list;
  }
  const linked = sources.projects.find((p) => p.id === sources.linkedProjectId);
  const tasks = (linked ? [linked] : sources.projects).flatMap((p) => p.tasks);
  for (const task of tasks.filter((t) => contains(t.title, query)).slice(0, 6))
    list.push({
      id: `tsk_${task.id}`,
      label: `#${task.title}`,
      subLabel: task.assignee ? `${task.status} · @${task.assignee}` : task.status,
      value: task.title,
      create: false,
    });
  if (trimmed.length >= 2)
    list.push(
      createSuggestion(
        "create_task",
        tr("+ Új feladat létrehozása: ", "+ Create new task: "),
        linked
          ? trf("Projektbe: {0}", "In project: {0}", [linked.name])
          : tr("Új / aktuális projektbe", "In new / current project"),
        trimmed,
      ),
    );
  return list;
}

/** A sigil and a name, quoted when the name holds whitespace. */
export function sigilToken(sigil: Sigil, value: string): string {
  return /\s/.test(value) ? `${sigil}"${value}"` : `${sigil}${value}`;
}

/** The text after a suggestion's token replaced the trigger, and the caret after the blank. */
export function insertToken(text: string, trigger: Trigger, token: string): { text: string; caret: number } {
  const rest = text.slice(trigger.end).replace(/^"/, "");
  const head = `${text.slice(0, trigger.start)}${token} `;
  return { text: `${head}${rest}`, caret: head.length };
}

/** The text after a sigil button: a blank when needed, the sigil and an opening quote. */
export function appendSigil(text: string, sigil: Sigil): string {
  const blank = text && !/\s$/.test(text) ? " " : "";
  return `${text}${blank}${sigil}"`;
}

/** Where the cycled highlight goes for Arrow Down (+1) or Arrow Up (-1). */
export function cycleIndex(index: number, step: 1 | -1, count: number): number {
  if (count <= 0) return 0;
  return (((index + step) % count) + count) % count;
}

export type BodySegment = { text: string } | { sigil: Sigil; name: string; raw: string };

/** A message body split at every sigil token (preceding whitespace not needed). */
export function splitBody(body: string): BodySegment[] {
  const segments: BodySegment[] = [];
  let last = 0;
  for (const match of body.matchAll(kTokenAnywhere)) {
    const index = match.index ?? 0;
    const name = (match[2] ?? match[3] ?? "").trim();
    if (!name) continue;
    if (index > last) segments.push({ text: body.slice(last, index) });
    segments.push({ sigil: match[1] as Sigil, name, raw: match[0] });
    last = index + match[0].length;
  }
  if (last < body.length) segments.push({ text: body.slice(last) });
  return segments;
}

/** Looks for a task by its trimmed title, ignoring case: first in the preferred project. */
export function findTaskByTitle(
  projects: readonly LinkProject[],
  title: string,
  preferredProjectId: string,
): { project: LinkProject; task: LinkTask } | null {
  const wanted = title.trim().toLowerCase();
  const ordered = [
    ...projects.filter((p) => p.id === preferredProjectId),
    ...projects.filter((p) => p.id !== preferredProjectId),
  ];
  for (const project of ordered) {
    const task = project.tasks.find((t) => t.title.trim().toLowerCase() === wanted);
    if (task) return { project, task };
  }
  return null;
}

/** The note line appended to a task's description, and the description with it. */
export function appendNote(description: string, line: string): string {
  const old = description.trim();
  return old ? `${old}\n\n${line}` : line;
}
