// The base catalogue: every Hungarian/English pair that the page's sources pass to `tr`/`trf`,
// keyed by the English text, with the Hungarian text and the tag of the module whose folder the
// pair is written in. The language studio imports it as the module "virtual:base-catalogue",
// which this file's plugin builds from the sources each time the page is built (so it never
// falls behind them); the running interface never reads it.
import { readFileSync } from "node:fs";
import { dirname, join, relative, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { isMainThread, parentPort, Worker, workerData } from "node:worker_threads";
import ts from "typescript";
import { extractCalls, literalText, parseSource, sourceFiles } from "./missing-translations.mjs";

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

/** The pairs a source (its text, or its tree from `parseSource`) writes as an object of two
 *  literal texts `{ hu: "…", en: "…" }` (tables of labels that are passed to `tr` later):
 *  [Hungarian, English] each. */
export function extractPairObjects(sourceText, fileName = "source.tsx") {
  const source = typeof sourceText === "string" ? parseSource(sourceText, fileName) : sourceText;
  const pairs = [];
  const visit = (node) => {
    if (ts.isObjectLiteralExpression(node)) {
      const texts = {};
      for (const property of node.properties) {
        if (!ts.isPropertyAssignment(property) || !ts.isIdentifier(property.name)) continue;
        if (property.name.text === "hu" || property.name.text === "en")
          texts[property.name.text] = literalText(property.initializer);
      }
      if (typeof texts.hu === "string" && typeof texts.en === "string") pairs.push([texts.hu, texts.en]);
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return pairs;
}

/** English text to [Hungarian text, module tag] for every pair of the sources under `root`
 *  whose texts are both literals (`tr`/`trf` calls first, then `{ hu, en }` objects, file by
 *  file); the first pair of an English text (in path order) wins. */
export function buildBaseCatalogue(root = join(web, "src")) {
  const catalogue = {};
  for (const file of sourceFiles(root)) {
    const path = relative(root, file).split(sep).join("/");
    // One tree per file for both walks: parsing is most of the catalogue's time.
    const source = parseSource(readFileSync(file, "utf8"), path);
    const pairs = [
      ...extractCalls(source, path).texts.map((entry) => [entry.hungarian, entry.text]),
      ...extractPairObjects(source, path),
    ];
    for (const [hungarian, english] of pairs) {
      if (hungarian === null || english === "" || Object.hasOwn(catalogue, english)) continue;
      catalogue[english] = [hungarian, moduleTag(path)];
    }
  }
  return catalogue;
}

/** The catalogue built on a worker thread: parsing the sources takes a second or more (many on a
 *  busy machine), during which the thread of the development server, or of the unit tests'
 *  runner, would answer no other module. */
export function buildBaseCatalogueApart(root = join(web, "src")) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL(import.meta.url), { workerData: { baseCatalogueRoot: root } });
    worker.once("message", resolve);
    worker.once("error", reject);
    worker.once("exit", (code) => reject(new Error(`The base catalogue's worker stopped (${code}).`)));
  });
}

/** The build's plugin that answers the import of the base catalogue. The catalogue is begun on a
 *  worker thread when the server or the build starts, so that it is ready, or nearly, by the time
 *  the language studio first imports it; a source changed meanwhile drops that one. */
export function baseCataloguePlugin(root = join(web, "src")) {
  const resolved = `\0${BASE_CATALOGUE_MODULE}`;
  let early = null;
  const begin = () => {
    const building = buildBaseCatalogueApart(root);
    building.catch(() => undefined); // told by the load that waits for it
    return building;
  };
  return {
    name: "quendrial-base-catalogue",
    buildStart() {
      early = begin();
    },
    watchChange() {
      early = null;
    },
    resolveId: (id) => (id === BASE_CATALOGUE_MODULE ? resolved : undefined),
    load(id) {
      if (id !== resolved) return undefined;
      // A changed source rebuilds the catalogue in the development server.
      for (const file of sourceFiles(root)) this.addWatchFile?.(file);
      const building = early ?? begin();
      early = null;
      return building.then((catalogue) => `export default ${JSON.stringify(catalogue)};`);
    },
  };
}

// On the worker thread of `buildBaseCatalogueApart`.
if (!isMainThread && workerData?.baseCatalogueRoot)
  parentPort.postMessage(buildBaseCatalogue(workerData.baseCatalogueRoot));
