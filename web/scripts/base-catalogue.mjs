// The base catalogue: every Hungarian/English pair that the page's sources pass to `tr`/`trf`,
// keyed by the English text, with the Hungarian text and the tag of the module whose folder the
// pair is written in. The language studio imports it as the module "virtual:base-catalogue",
// which this file's plugin builds from the sources each time the page is built (so it never
// falls behind them); the running interface never reads it.
import { readFileSync } from "node:fs";
import { dirname, join, relative, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { extractCalls, sourceFiles } from "./missing-translations.mjs";

export const BASE_CATALOGUE_MODULE = "virtual:base-catalogue";

const web = join(dirname(fileURLToPath(import.meta.url)), "..");

/** The module tag of each view folder (and of the shell's own panels); any other source is
 *  "Core UI". */
const kFolderTags = [
  ["views/settings/", "Settings & Auth"],
  ["views/vault/", "Settings & Auth"],
  ["shell/account", "Settings & Auth"],
  ["shell/SignIn", "Settings & Auth"],
  ["views/store/", "VuradDeck & Store"],
  ["shell/deck/", "VuradDeck & Store"],
  ["views/chat/", "Murrowen & AI"],
  ["views/overlay/", "Murrowen & AI"],
  ["views/knowledge/", "Murrowen & AI"],
  ["views/anonymisation/", "Murrowen & AI"],
  ["views/connectors/", "Murrowen & AI"],
  ["views/automations/", "Ruvellan"],
  ["views/agents/", "Thaddrien"],
  ["views/contacts/", "Benthalursia"],
  ["views/drives/", "Cobrelane"],
  ["views/editor/", "Lintorve"],
  ["views/notes/", "Wendolary"],
  ["views/projects/", "Haldervinor"],
  ["views/remote/", "Corvastine"],
  ["views/cloud/", "Astrevina"],
  ["views/brindlet/", "Brindlet"],
  ["views/capture/", "Omberlayne"],
  ["views/organigram/", "Tollevarmiquen"],
  ["views/queue/", "Jorrimund"],
  ["views/clipboard/", "Pellinor"],
  ["views/models/", "Ustervane"],
  ["views/hub/", "VuradHub"],
];

/** The tag of a source file, by its path under the sources' folder ("/"-separated). */
export function moduleTag(path) {
  return kFolderTags.find(([prefix]) => path.startsWith(prefix))?.[1] ?? "Core UI";
}

/** English text to [Hungarian text, module tag] for every pair of the sources under `root`
 *  whose texts are both literals; the first pair of an English text (in path order) wins. */
export function buildBaseCatalogue(root = join(web, "src")) {
  const catalogue = {};
  for (const file of sourceFiles(root)) {
    const path = relative(root, file).split(sep).join("/");
    for (const entry of extractCalls(readFileSync(file, "utf8"), path).texts) {
      if (entry.hungarian === null || Object.hasOwn(catalogue, entry.text)) continue;
      catalogue[entry.text] = [entry.hungarian, moduleTag(path)];
    }
  }
  return catalogue;
}

/** The build's plugin that answers the import of the base catalogue. */
export function baseCataloguePlugin(root = join(web, "src")) {
  const resolved = `\0${BASE_CATALOGUE_MODULE}`;
  return {
    name: "quendrial-base-catalogue",
    resolveId: (id) => (id === BASE_CATALOGUE_MODULE ? resolved : undefined),
    load(id) {
      if (id !== resolved) return undefined;
      // A changed source rebuilds the catalogue in the development server.
      for (const file of sourceFiles(root)) this.addWatchFile?.(file);
      return `export default ${JSON.stringify(buildBaseCatalogue(root))};`;
    },
  };
}
