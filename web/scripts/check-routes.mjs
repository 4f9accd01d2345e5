#!/usr/bin/env node
// Checks the page's client against the service's live route table: every `api` method's route
// must exist there with the same method and path. A route the page names as a string (`callRoute`,
// `hasRoute`) must be in the table or on the short list of routes still to come
// (src/shell/pending-routes.ts); a route of the table is called through `api`, never by name.
// The generated record types (src/generated/records.ts) and the routes' answer types must be the
// ones the service's records give now.
//   node scripts/check-routes.mjs --service <quendrial-service> --generated src/generated/routes.ts
//     --records src/generated/records.ts
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { renderRoutesModule } from "./route-client.mjs";
import { renderRecordsModule } from "./record-types.mjs";

const args = process.argv.slice(2);
const option = (name) => args[args.indexOf(name) + 1];
const table = JSON.parse(execFileSync(option("--service"), ["--print-routes"], { encoding: "utf8" }));
const live = new Map(table.map((route) => [route.name, route]));

const generated = readFileSync(option("--generated"), "utf8");
const rows = [...generated.matchAll(/\{ name: "([^"]+)", method: "([^"]+)", path: "([^"]+)"/g)].map((m) => ({
  name: m[1],
  method: m[2],
  path: m[3],
}));
const problems = [];
if (args.includes("--records")) {
  const records = JSON.parse(execFileSync(option("--service"), ["--print-records"], { encoding: "utf8" }));
  if (readFileSync(option("--records"), "utf8") !== renderRecordsModule(records))
    problems.push(`${option("--records")} is not the service's records (rebuild the client)`);
  if (generated !== renderRoutesModule(table))
    problems.push(`${option("--generated")} is not the service's route table (rebuild the client)`);
}
for (const row of rows) {
  const route = live.get(row.name);
  if (!route) problems.push(`api method for "${row.name}" has no route in the service`);
  else if (route.method !== row.method || route.path !== row.path) {
    problems.push(
      `"${row.name}" is ${route.method} ${route.path} in the service, ${row.method} ${row.path} in the client (rebuild the client)`,
    );
  }
}
for (const route of table) {
  if (route.path.startsWith("/api/") && !rows.some((row) => row.name === route.name))
    problems.push(`route "${route.name}" has no api method (rebuild the client)`);
}

const byName = new Set();
const called = new Set();
const walk = (dir) => {
  for (const name of readdirSync(dir)) {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) {
      if (name !== "generated") walk(full);
    } else if (/\.tsx?$/.test(name) && !name.includes(".test.")) {
      const text = readFileSync(full, "utf8");
      for (const m of text.matchAll(/(callRoute|hasRoute)\(\s*"([^"]*)"/g)) {
        byName.add(m[2]);
        if (m[1] === "callRoute") called.add(m[2]);
      }
      // a name the check cannot read could be anything
      if (full !== join("src", "shell", "api.ts") && /(?:callRoute|hasRoute)\(\s*[^\s"]/.test(text))
        problems.push(`${full}: callRoute and hasRoute take the route's name as a string literal`);
    }
  }
};
walk("src");
const pendingText = readFileSync("src/shell/pending-routes.ts", "utf8");
const pendingList = pendingText.slice(pendingText.indexOf("PENDING_ROUTES"));
const pending = new Set(
  [...pendingList.slice(0, pendingList.indexOf("]")).matchAll(/"([a-z0-9_]+)"/g)].map((m) => m[1]),
);
for (const name of [...byName].sort()) {
  if (!live.has(name) && !pending.has(name))
    problems.push(
      `"${name}" is called by name but is neither in the service's table nor in src/shell/pending-routes.ts`,
    );
}
for (const name of [...called].sort()) {
  if (live.has(name)) problems.push(`callRoute("${name}"): the route is in the table, call it through api`);
}
console.log(`check-routes: ${rows.length} api methods, ${table.length} routes in the service`);
const waiting = [...pending].filter((name) => !live.has(name)).sort();
if (waiting.length) console.log(`check-routes: not in the service yet (their features wait): ${waiting.join(", ")}`);
const arrived = [...pending].filter((name) => live.has(name)).sort();
if (arrived.length)
  console.log(
    `check-routes: in the service now, to be called through api and taken off the pending list: ${arrived.join(", ")}`,
  );
if (problems.length) {
  console.error(problems.map((p) => `check-routes: ${p}`).join("\n"));
  process.exit(1);
}
