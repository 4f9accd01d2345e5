// @vitest-environment node
// Every input of the contact import's fuzz corpus (fuzz/corpus/contacts_parse/: the seeds and each
// input that once broke a promise) read as the page reads an imported file, with the promises
// of contact-import.test-support.ts checked.
import { readdirSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { checkImportText } from "./contact-import.test-support";

const kCorpus = fileURLToPath(new URL("../../../../fuzz/corpus/contacts_parse/", import.meta.url));
const kInputs = readdirSync(kCorpus)
  .filter((name) => !name.startsWith("."))
  .sort();

describe("the contact import's fuzz corpus", () => {
  it("has inputs", () => {
    expect(kInputs.length).toBeGreaterThan(0);
  });

  it.each(kInputs)("%s keeps every promise", (name) => {
    const text = new TextDecoder("utf-8").decode(readFileSync(kCorpus + name));
    expect(() => checkImportText(text)).not.toThrow();
  });
});
