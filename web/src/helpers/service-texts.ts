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
      .split(/\{\d\}/)
      .map(escapeRegExp)
      .join("(.*)")}$`,
    "s",
  ),
  hu,
  en,
});

const kTemplatePatterns = kServiceTemplates.map(patternOf);

/** Adds a view's texts and templates to the ones `serviceText` knows (a view's table calls it
 *  when the view's modules load; a text registered twice keeps its one English twin). */
export function registerServiceTexts(texts: Record<string, string>, templates: Array<[string, string]> = []): void {
  Object.assign(kServiceTexts, texts);
  for (const template of templates)
    if (!kTemplatePatterns.some(({ hu }) => hu === template[0])) kTemplatePatterns.push(patternOf(template));
}

const fixedText = (text: string, tr: (hu: string, en: string) => string) => {
  const english = kServiceTexts[text];
  return english === undefined ? text : tr(text, english);
};

/** The service's own text in the page's language (through its `tr`); any other text as it is. */
export function serviceText(text: string, tr: (hu: string, en: string) => string): string {
  const english = kServiceTexts[text];
  if (english !== undefined) return tr(text, english);
  for (const { pattern, hu, en } of kTemplatePatterns) {
    const found = pattern.exec(text);
    // A value that is itself one of the service's texts (an error group) is worded too.
    if (found)
      return trfFrom(tr)(
        hu,
        en,
        found.slice(1).map((value) => fixedText(value, tr)),
      );
  }
  return text;
}
