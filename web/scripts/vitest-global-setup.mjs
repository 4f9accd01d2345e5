// The unit tests run against the client generated from the committed fixture table unless a
// build already generated it from the real service; the speech runtime's table always comes from
// the installed packages.
import { existsSync, readFileSync, mkdirSync, writeFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { renderRoutesModule } from "./route-client.mjs";
import { writeSpeechRuntimeModule } from "./speech-runtime-table.mjs";

export default function setup() {
  const here = dirname(fileURLToPath(import.meta.url));
  writeSpeechRuntimeModule(resolve(here, "../src/generated/speech-runtime.ts"));
  const out = resolve(here, "../src/generated/routes.ts");
  if (existsSync(out)) return;
  const table = JSON.parse(readFileSync(resolve(here, "../test-fixtures/routes.json"), "utf8"));
  mkdirSync(dirname(out), { recursive: true });
  writeFileSync(out, renderRoutesModule(table));
}
