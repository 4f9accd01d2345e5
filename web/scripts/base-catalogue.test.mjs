import { describe, expect, it } from "vitest";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import {
  BASE_CATALOGUE_MODULE,
  baseCataloguePlugin,
  buildBaseCatalogue,
  extractPairObjects,
  moduleTag,
} from "./base-catalogue.mjs";

const fixture = join(dirname(fileURLToPath(import.meta.url)), "..", "test-fixtures", "translations", "src");

describe("the base catalogue", () => {
  it("holds every pair of literal texts with its Hungarian text, skipping tests, generated code and templates", () => {
    expect(buildBaseCatalogue(fixture)).toEqual({
      Save: ["Mentés", "Core UI"],
      "{0} files": ["{0} fájl", "Core UI"],
      Close: ["Bezárás", "Core UI"],
      "Long text": ["Hosszú szöveg", "Core UI"],
    });
  });

  it("reads the label tables written as objects of a Hungarian and an English literal", () => {
    expect(
      extractPairObjects(
        [
          'const a = [{ kind: "check", key: "x", hu: "Hang", en: "Sound" }];',
          'const b = { hu: "Egy " + "kettő", en: `One two` };',
          "const c = { hu: name, en: `Hello ${name}` };",
          'const d = { hu: "Csak magyar" };',
        ].join("\n"),
        "table.ts",
      ),
    ).toEqual([
      ["Hang", "Sound"],
      ["Egy kettő", "One two"],
    ]);
  });

  it.each([
    ["views/settings/GeneralTab.tsx", "Settings & Auth"],
    ["views/store/StoreModal.tsx", "VuradDeck & Store"],
    ["views/chat/MurrowenView.tsx", "Murrowen & AI"],
    ["views/agents/ThaddrienView.tsx", "Thaddrien"],
    ["views/hub/VuradHubView.tsx", "VuradHub"],
    ["views/commander/Commander.tsx", "Core UI"],
    ["shell/Frame.tsx", "Core UI"],
  ])("tags %s as %s", (path, tag) => expect(moduleTag(path)).toBe(tag));

  it("is the module the plugin answers for its import, and only for it, begun when the build starts", async () => {
    const plugin = baseCataloguePlugin(fixture);
    plugin.buildStart();
    const id = plugin.resolveId(BASE_CATALOGUE_MODULE);
    expect(plugin.resolveId("./other")).toBeUndefined();
    const code = await plugin.load.call({}, id);
    expect(JSON.parse(code.replace(/^export default /, "").replace(/;$/, ""))).toEqual(buildBaseCatalogue(fixture));
    expect(plugin.load.call({}, "other")).toBeUndefined();
  });
});
