#!/usr/bin/env node
// Checks the page's client against the service's live route table: every `api` method's route
// must exist there with the same method and path. Routes the page calls by name for modules the
// service does not have yet are listed, not failed: the page shows those modules as not built.
//   node scripts/check-routes.mjs --service <quendrial-service> --generated src/generated/routes.ts
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";

const args = process.argv.slice(2);
const option = (name) => args[args.indexOf(name) + 1];
const table = JSON.parse(execFileSync(option("--service"), ["--print-routes"], { encoding: "utf8" }));
const live = new Map(table.map((route) => [route.name, route]));

const generated = readFileSync(option("--generated"), "utf8");
const rows = [...generated.matchAll(/\{ name: "([^"]+)", method: "([^"]+)", path: "([^"]+)"/g)].map((m) => ({ name: m[1], method: m[2], path: m[3] }));
const problems = [];
for (const row of rows) {
  const route = live.get(row.name);
  if (!route) problems.push(`api method for "${row.name}" has no route in the service`);
  else if (route.method !== row.method || route.path !== row.path) {
    problems.push(`"${row.name}" is ${route.method} ${route.path} in the service, ${row.method} ${row.path} in the client (rebuild the client)`);
  }
}
for (const route of table) {
  if (route.path.startsWith("/api/") && !rows.some((row) => row.name === route.name)) problems.push(`route "${route.name}" has no api method (rebuild the client)`);
}

const byName = new Set();
const walk = (dir) => {
  for (const name of readdirSync(dir)) {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) {
      if (name !== "generated") walk(full);
    } else if (/\.tsx?$/.test(name) && !name.includes(".test.")) {
      for (const m of readFileSync(full, "utf8").matchAll(/(?:callRoute|hasRoute)\("([a-z0-9_]+)"/g)) byName.add(m[1]);
    }
  }
};
walk("src");
const missing = [...byName].filter((name) => !live.has(name)).sort();
console.log(`check-routes: ${rows.length} api methods, ${table.length} routes in the service`);
if (missing.length) console.log(`check-routes: not in the service yet (their features wait): ${missing.join(", ")}`);
if (problems.length) {
  console.error(problems.map((p) => `check-routes: ${p}`).join("\n"));
  process.exit(1);
}
