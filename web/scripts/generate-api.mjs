#!/usr/bin/env node
// Writes src/generated/routes.ts from the service's route table.
//   node scripts/generate-api.mjs --service <quendrial-service> [--out file] [--save-table file]
//   node scripts/generate-api.mjs --routes <table.json> [--out file]
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync, renameSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { renderRoutesModule } from "./route-client.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
function option(name) {
  const index = args.indexOf(name);
  return index >= 0 ? args[index + 1] : undefined;
}

let tableText;
const service = option("--service");
const routesFile = option("--routes");
if (service) {
  tableText = execFileSync(service, ["--print-routes"], { encoding: "utf8" });
} else if (routesFile) {
  tableText = readFileSync(routesFile, "utf8");
} else {
  console.error("generate-api: give --service <binary> or --routes <file>");
  process.exit(2);
}

let table;
try {
  table = JSON.parse(tableText);
} catch (error) {
  console.error(`generate-api: the route table is not JSON: ${error.message}`);
  process.exit(1);
}

function writeAtomic(path, text) {
  mkdirSync(dirname(path), { recursive: true });
  const temporary = `${path}.tmp`;
  writeFileSync(temporary, text);
  renameSync(temporary, path);
}

try {
  const out = resolve(option("--out") ?? resolve(here, "../src/generated/routes.ts"));
  writeAtomic(out, renderRoutesModule(table));
  const saved = option("--save-table");
  if (saved) writeAtomic(resolve(saved), JSON.stringify(table));
} catch (error) {
  console.error(`generate-api: ${error.message}`);
  process.exit(1);
}
