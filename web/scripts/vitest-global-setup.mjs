// The unit tests run against the client generated from the committed fixture tables unless a
// build already generated it from the real service; the speech runtime's table always comes from
// the installed packages.
import { existsSync, readFileSync, mkdirSync, writeFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { renderRoutesModule } from "./route-client.mjs";
import { renderRecordsModule } from "./record-types.mjs";
import { writeSpeechRuntimeModule } from "./speech-runtime-table.mjs";

export default function setup() {
  const here = dirname(fileURLToPath(import.meta.url));
  writeSpeechRuntimeModule(resolve(here, "../src/generated/speech-runtime.ts"));
  const out = resolve(here, "../src/generated/routes.ts");
  const recordsOut = resolve(here, "../src/generated/records.ts");
  if (existsSync(out) && existsSync(recordsOut)) return;
  const fixture = (name) => JSON.parse(readFileSync(resolve(here, "../test-fixtures", name), "utf8"));
  mkdirSync(dirname(out), { recursive: true });
  writeFileSync(recordsOut, renderRecordsModule(fixture("records.json")));
  writeFileSync(out, renderRoutesModule(fixture("routes.json")));
}
