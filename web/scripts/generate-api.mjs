#!/usr/bin/env node
// Writes src/generated/routes.ts from the service's route table and src/generated/records.ts
// from the records its routes answer with.
//   node scripts/generate-api.mjs --service <quendrial-service> [--out file] [--records-out file] [--save-table file]
//   node scripts/generate-api.mjs --routes <table.json> --records <records.json> [--out file] [--records-out file]
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync, renameSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { renderRoutesModule } from "./route-client.mjs";
import { renderRecordsModule } from "./record-types.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
function option(name) {
  const index = args.indexOf(name);
  return index >= 0 ? args[index + 1] : undefined;
}

let tableText;
let recordsText;
const service = option("--service");
const routesFile = option("--routes");
if (service) {
  tableText = execFileSync(service, ["--print-routes"], { encoding: "utf8" });
  recordsText = execFileSync(service, ["--print-records"], { encoding: "utf8" });
} else if (routesFile && option("--records")) {
  tableText = readFileSync(routesFile, "utf8");
  recordsText = readFileSync(option("--records"), "utf8");
} else {
  console.error("generate-api: give --service <binary>, or --routes <file> and --records <file>");
  process.exit(2);
}

function parsed(text, what) {
  try {
    return JSON.parse(text);
  } catch (error) {
    console.error(`generate-api: the ${what} is not JSON: ${error.message}`);
    process.exit(1);
  }
}
const table = parsed(tableText, "route table");
const records = parsed(recordsText, "record list");

function writeAtomic(path, text) {
  mkdirSync(dirname(path), { recursive: true });
  const temporary = `${path}.tmp`;
  writeFileSync(temporary, text);
  renameSync(temporary, path);
}

try {
  const out = resolve(option("--out") ?? resolve(here, "../src/generated/routes.ts"));
  const recordsOut = resolve(option("--records-out") ?? resolve(dirname(out), "records.ts"));
  const routesModule = renderRoutesModule(table);
  const recordsModule = renderRecordsModule(records);
  writeAtomic(recordsOut, recordsModule);
  writeAtomic(out, routesModule);
  const saved = option("--save-table");
  if (saved) writeAtomic(resolve(saved), JSON.stringify(table));
} catch (error) {
  console.error(`generate-api: ${error.message}`);
  process.exit(1);
}
