// The texts the service writes in Hungarian into records it makes itself (the default workspace,
// the built-in roles, a module's refusals), each with its English twin, so that a page in another
// language shows them in its own; a text the user wrote or changed is not in the table and shows
// as it is. Texts with values in them (the monitor's alerts, an agent session's queue notice) are
// matched by their fixed parts, the values kept. The frame's own texts are here; each view's
// come in a table of helpers/service-text-tables that its modules import, so that a view's texts
// load with the view.
import { trfFrom } from "../i18n/translate";

const kServiceTexts: Record<string, string> = {
  "Alapértelmezett munkaterület": "Default workspace",
  "Helyi fájlkezelő munkaterület (id.quendrial.app modell)": "Local file manager workspace (id.quendrial.app model)",
  // The built-in roles' names: a workspace made from a role is named after it.
  "Tulajdonos / Admin": "Owner / Admin",
  "Munkavállaló (Alap munkatér)": "Employee (standard workspace)",
  "Beszállító / Külső partner": "Supplier / External partner",
  "Ügyfél (Csak betekintés)": "Client (view only)",
  "AI Agent (Szabályozott Vault)": "AI Agent (governed Vault)",
  // The chat's default room, named in the frame's notifications of its messages.
  "Általános · Quendrial Zozuz": "General · Quendrial Zozuz",
};

// The texts with values, "{0}" and "{1}" standing for them in both languages.
const kServiceTemplates: Array<[string, string]> = [
  // The refusal of a call to the internet while the network is local-only (the service and the host).
  [
    "Offline / Air-Gapped mód aktív: kimenő internetes kapcsolat blokkolva ({0} → {1}).",
    "Offline / Air-Gapped mode active: outgoing internet connection blocked ({0} → {1}).",
  ],
  // The same refusal before the user has accepted the terms, whatever the network mode.
  [
    "A felhasználási feltételek még nincsenek elfogadva: kimenő internetes kapcsolat blokkolva ({0} → {1}).",
    "The terms have not been accepted yet: outgoing internet connection blocked ({0} → {1}).",
  ],
];

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// A template as a pattern of its whole text, a value where each placeholder stands.
const patternOf = ([hu, en]: [string, string]) => ({
  pattern: new RegExp(
    `^${hu
      .split(/\{\d+\}/)
      .map(escapeRegExp)
      .join("(.*)")}$`,
    "s",
  ),
  hu,
  en,
  // The fixed text before the first value: a text that does not start with it is passed over
  // without running the pattern.
  start: hu.split(/\{\d+\}/)[0],
});

const kTemplatePatterns = kServiceTemplates.map(patternOf);

// Whether a text is one of the refusals above: a call the network mode keeps from the internet
// (local-only, or the terms not accepted yet). A page refused so is not handed to the system
// browser instead. Taken before the views' templates join the list.
const kEgressRefusals = kTemplatePatterns.slice();
export function isEgressRefusal(text: string): boolean {
  return kEgressRefusals.some(({ pattern }) => pattern.test(text));
}

/** Adds a view's texts and templates to the ones `serviceText` knows (a view's table calls it
 *  when the view's modules load; a text registered twice keeps its one English twin). */
export function registerServiceTexts(texts: Record<string, string>, templates: Array<[string, string]> = []): void {
  Object.assign(kServiceTexts, texts);
  for (const template of templates)
    if (!kTemplatePatterns.some(({ hu }) => hu === template[0])) kTemplatePatterns.push(patternOf(template));
}

/** Every text and template the page knows now, as [Hungarian, English] pairs. */
export function registeredServiceTexts(): Array<[string, string]> {
  return [...Object.entries(kServiceTexts), ...kTemplatePatterns.map(({ hu, en }): [string, string] => [hu, en])];
}

/** The template a text is written from: of those that match it, the one with the longest fixed
 *  start, then with the most fixed text (a refusal's prefix before the detail joined to it). */
function templateOf(text: string) {
  let best: { found: RegExpExecArray; hu: string; en: string; start: number; fixed: number } | null = null;
  for (const { pattern, hu, en, start: opening } of kTemplatePatterns) {
    if (!text.startsWith(opening)) continue;
    const found = pattern.exec(text);
    if (!found) continue;
    const start = opening.length;
    const fixed = text.length - found.slice(1).reduce((sum, value) => sum + value.length, 0);
    if (!best || start > best.start || (start === best.start && fixed > best.fixed))
      best = { found, hu, en, start, fixed };
  }
  return best;
}

/** The service's own text in the page's language (through its `tr`); any other text as it is. */
export function serviceText(text: string, tr: (hu: string, en: string) => string): string {
  const english = kServiceTexts[text];
  if (english !== undefined) return tr(text, english);
  const template = templateOf(text);
  if (!template) return text;
  // A value that is itself one of the service's texts (an error group, the rest of a refusal the
  // service joined from parts) is worded too; it is shorter than the text, so this ends.
  const values = template.found.slice(1).map((value) => (value.length < text.length ? serviceText(value, tr) : value));
  return trfFrom(tr)(template.hu, template.en, values);
}

// The pair lookup of the page's language, which the translation provider sets, so that a failure
// told by `errorText` reads in that language wherever a view shows it.
let pageTranslator: (hu: string, en: string) => string = (hu) => hu;

export function setPageTranslator(tr: (hu: string, en: string) => string): void {
  pageTranslator = tr;
}

/** The service's own text in the page's current language; any other text as it is. */
export function inPageLanguage(text: string): string {
  return serviceText(text, pageTranslator);
}

let serviceAnswers: Promise<boolean> | null = null;

/** Loads the texts of the service's refusals, notices and statuses that no view's own table
 *  carries (a page in another language than Hungarian loads them once, after its start); a failed
 *  load is tried again by the next call. */
export function loadServiceAnswerTexts(): Promise<boolean> {
  serviceAnswers ??= import("./service-text-tables/service-answers")
    .then(() => true)
    .catch(() => {
      serviceAnswers = null;
      return false;
    });
  return serviceAnswers;
}
