// The composer's intent suggestion: the keyword features and training samples of the small
// network, and the rules that decide together with its output (or alone when it is missing)
// whether the text asks for a project, a task or an invitation, with the names it carries.
import { normalizeText, parseLinks, type Translate } from "./composer-links";

export const kIntents = [
  "create_project_and_task",
  "create_project",
  "create_task",
  "invite_person",
  "general_chat",
] as const;
export type Intent = (typeof kIntents)[number];

export const kKeywords = [
  "projekt",
  "project",
  "feladat",
  "task",
  "teendo",
  "csinal",
  "hozz",
  "letre",
  "indits",
  "keszits",
  "legyen",
  "abba",
  "bele",
  "hozza",
  "meghiv",
  "invite",
  "vedd",
  "ember",
  "kollega",
  "csoport",
  "szia",
  "hello",
  "koszi",
  "mikor",
  "mappa",
  "hatarido",
  "holnap",
  "felelos",
] as const;

export const kTrainingSamples: ReadonlyArray<readonly [string, Intent]> = [
  ["csinalj egy uj projektet es abba legyen ez a feladat", "create_project_and_task"],
  ["hozz letre projektet es bele egy teendot holnapra", "create_project_and_task"],
  ["indits projektet amiben ez a feladat szerepel", "create_project_and_task"],
  ["create a project and add this task to it", "create_project_and_task"],
  ["legyen uj projekt es benne egy feladat felelossel", "create_project_and_task"],
  ["keszits projektet ehhez a feladathoz hataridovel", "create_project_and_task"],
  ["+projekt #feladat hozzuk letre egyben", "create_project_and_task"],
  ["csinalj egy uj projektet marketing neven", "create_project"],
  ["inditsunk uj projektet az ugyfelnek", "create_project"],
  ["legyen egy uj projekt ehhez a mappahoz", "create_project"],
  ["create a new project for website launch", "create_project"],
  ["+ujprojekt inditasa", "create_project"],
  ["ebbol legyen egy feladat holnapra", "create_task"],
  ["hozz letre egy teendot es add at annak", "create_task"],
  ["keszits uj feladatot felelossel es hataridovel", "create_task"],
  ["create task due tomorrow with high priority", "create_task"],
  ["#ujfeladat rogzitese a projektbe", "create_task"],
  ["hivd meg anat a beszelgetesbe", "invite_person"],
  ["add hozza petit kollegat a szobahoz", "invite_person"],
  ["vedd be a csoportba ezt az embert", "invite_person"],
  ["invite @anna to this team channel", "invite_person"],
  ["szia mindenki koszi szepen a segitseget", "general_chat"],
  ["mikor kezdodik a megbeszeles", "general_chat"],
  ["hello team sounds good see you soon", "general_chat"],
  ["rendben atneztem nagyon jo lett", "general_chat"],
];

/** 1 for each keyword found anywhere in the normalised text, else 0 (28 values). */
export function featureVector(text: string): number[] {
  const normalized = normalizeText(text);
  return kKeywords.map((keyword) => (normalized.includes(keyword) ? 1 : 0));
}

export interface IntentSuggestion {
  intent: Intent;
  confidence: number;
  summary: string;
  projectName: string;
  taskTitle: string;
  people: string[];
  dueDate: string;
  usedNetwork: boolean;
}

const round2 = (value: number) => Math.round(value * 100) / 100;

/** The network's pick: "general_chat" unless another output is strictly more probable. */
export function pickIntent(probabilities: readonly number[]): { intent: Intent; confidence: number } {
  let best = 4;
  for (let index = 0; index < kIntents.length; index += 1)
    if ((probabilities[index] ?? 0) > (probabilities[best] ?? 0)) best = index;
  return { intent: kIntents[best], confidence: round2(probabilities[best] ?? 0) };
}

/** The local calendar date `days` days after that of `now`, as "YYYY-MM-DD". */
function localIsoDate(now: number, days: number): string {
  const date = new Date(now);
  date.setDate(date.getDate() + days);
  const pad = (value: number) => String(value).padStart(2, "0");
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

const kAnyName = String.raw`(?:"[^"\n\r]{1,80}"|[\p{L}\p{N}._-]{2,48})`;
const kUpper = "A-ZÁÉÍÓÖŐÚÜŰ";

/** The first date "20YY-MM-DD" in the text, else today / tomorrow / ... as the ISO date of the
 *  user's own calendar: counted in whole local days from the local date of `now`, so that a
 *  "today" said just after midnight is not the day before (as the UTC date would be east of
 *  Greenwich) and a day across a clock change still moves the date by one. */
export function dueDateOf(text: string, now: number = Date.now()): string {
  const explicit = text.match(/20\d\d-\d\d-\d\d/);
  if (explicit) return explicit[0];
  const normalized = normalizeText(text);
  const word = (pattern: string) => new RegExp(String.raw`(?<![\p{L}\p{N}])${pattern}(?![\p{L}\p{N}])`, "u");
  const days: Array<[string, number]> = [
    ["(?:ma|today)", 0],
    ["(?:holnap|tomorrow)", 1],
    ["holnaputan", 2],
    [String.raw`(?:jovo\s+het|next\s+week)`, 7],
  ];
  for (const [pattern, offset] of days) if (word(pattern).test(normalized)) return localIsoDate(now, offset);
  return "";
}

const kCleanWords = [
  "legyen benne",
  "hozz létre",
  "csinálj",
  "csinalj",
  "legyen",
  "egy",
  "új",
  "projektet",
  "projekt",
  "és",
  "abba",
  "benne",
  "ez",
  "a",
  "feladat",
];

/** The text without sigil tokens and filler words, whitespace collapsed, at most 72 characters. */
export function cleanedTitle(text: string): string {
  let cleaned = text.replace(new RegExp(String.raw`\s?[@+#]${kAnyName}`, "gu"), "");
  const words = kCleanWords.map((word) => word.replace(/ /g, String.raw`\s+`)).join("|");
  cleaned = cleaned.replace(new RegExp(String.raw`(?<![\p{L}\p{N}])(?:${words})(?![\p{L}\p{N}])`, "giu"), " ");
  return cleaned.replace(/\s+/g, " ").trim().slice(0, 72);
}

export function projectNameOf(text: string, currentProjectName: string, tr: Translate): string {
  const links = parseLinks(text);
  if (links.projects[0]) return links.projects[0];
  const quoted = text.match(/(?:projektet|projekt|project)\s*[:=]\s*"([^"\n\r]{2,60})"/i);
  if (quoted) return quoted[1].trim();
  const named = text.match(
    new RegExp(`(?:[Pp]rojektet|[Pp]rojekt|[Pp]roject)\\s+([${kUpper}][^\\n,.!?:;]{0,40})`, "u"),
  );
  if (named) return named[1].trim();
  const plus = text.match(/\+"([^"\n\r]{2,80})"/);
  if (plus) return plus[1].trim();
  return currentProjectName || tr("Új Murrowen Projekt", "New Murrowen Project");
}

export function taskTitleOf(text: string, tr: Translate): string {
  const links = parseLinks(text);
  if (links.tasks[0]) return links.tasks[0];
  const quoted = text.match(/(?:feladatot|feladat|teendőt|teendő|task)\s*[:=]\s*"([^"\n\r]{2,80})"/i);
  if (quoted) return quoted[1].trim();
  const hash = text.match(/#"([^"\n\r]{2,80})"/);
  if (hash) return hash[1].trim();
  const cleaned = cleanedTitle(text);
  if (cleaned.length >= 4) return cleaned;
  return tr("Új feladat a beszélgetésből", "New task from conversation");
}

export function intentSummary(intent: Intent, tr: Translate): string {
  switch (intent) {
    case "create_project_and_task":
      return tr("Projekt létrehozása + feladat felvétele", "Create project + add task");
    case "create_project":
      return tr("Új projekt létrehozása", "Create new project");
    case "create_task":
      return tr("Új feladat felvétele", "Create new task");
    case "invite_person":
      return tr("Résztvevő meghívása", "Invite participant");
    default:
      return tr("Beszélgetés", "Chat");
  }
}

/**
 * The suggestion for a text: the network's output when it is given (`probabilities`, five
 * values in the order of `kIntents`), overruled by the keyword rules, each with its floor.
 * None for short texts, for plain chat and below 0.52.
 */
export function suggestIntent(
  rawText: string,
  currentProjectName: string,
  probabilities: readonly number[] | null,
  tr: Translate,
  now: number = Date.now(),
): IntentSuggestion | null {
  const text = rawText.trim();
  if (text.length < 4) return null;
  const links = parseLinks(text);
  const dueDate = dueDateOf(text, now);
  const normalized = normalizeText(text);
  let intent: Intent = "general_chat";
  let confidence = 0;
  if (probabilities) ({ intent, confidence } = pickIntent(probabilities));
  const has = (...words: string[]) => words.some((word) => normalized.includes(word));
  const sigilName = (sigil: string) => new RegExp(`[${sigil}]${kAnyName}`, "u").test(normalized);
  const P = has("projekt", "project") || sigilName("+") || links.projects.length > 0;
  const T = has("feladat", "teendo", "task") || sigilName("#") || links.tasks.length > 0;
  const K = has("csinal", "hozz", "letre", "legyen", "create", "add", "indits", "keszit", "abba", "bele");
  const floor = (rule: Intent, minimum: number) => {
    confidence = intent === rule ? Math.max(confidence, minimum) : minimum;
    intent = rule;
  };
  if (P && T && (K || links.projects.length > 0)) floor("create_project_and_task", 0.88);
  else if (T && (K || links.tasks.length > 0)) floor("create_task", 0.82);
  else if (P && (K || links.projects.length > 0)) floor("create_project", 0.8);
  else if (links.mentions.length > 0 && (has("meghiv", "invite", "add") || /vedd\s+be/.test(normalized)))
    floor("invite_person", 0.78);
  if (intent === "general_chat" || confidence < 0.52) return null;
  // The samples give an empty keyword vector both to plain chat and to an invitation, so the
  // network alone may guess an invitation for any text: one naming nobody is no invitation.
  if (intent === "invite_person" && links.mentions.length === 0) return null;
  return {
    intent,
    confidence: round2(confidence),
    summary: intentSummary(intent, tr),
    projectName: projectNameOf(text, currentProjectName, tr),
    taskTitle: taskTitleOf(text, tr),
    people: links.mentions,
    dueDate,
    usedNetwork: probabilities !== null,
  };
}
