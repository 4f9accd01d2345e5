import { describe, expect, it } from "vitest";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { methodName, pathParams, renderRoutesModule, validateRoutes } from "./route-client.mjs";
import { methodName as pageMethodName } from "../src/shell/api.ts";

const route = (overrides = {}) => ({
  name: "health",
  method: "GET",
  path: "/api/health",
  protected: true,
  body_limit: 0,
  ...overrides,
});

describe("route table to client", () => {
  it.each([
    ["health", "health"],
    ["diagnostics_crash_log_delete", "diagnosticsCrashLogDelete"],
    ["vault_pq_identity2", "vaultPqIdentity2"],
    ["get_asset_safety_321", "getAssetSafety321"],
  ])("%s -> %s", (name, method) => {
    expect(methodName(name)).toBe(method);
  });

  it("finds path parameters in order", () => {
    expect(pathParams("/api/a/{id}/b/{item_id}")).toEqual(["id", "item_id"]);
    expect(pathParams("/api/a")).toEqual([]);
  });

  it.each([
    [[route(), route()], 'name "health" is given twice'],
    [[route({ name: "Bad-Name" })], "is not snake_case"],
    [[route({ method: "PATCH" })], "is not GET, POST, PUT or DELETE"],
    [[route({ path: "api/x" })], 'does not begin with "/"'],
    [[route({ path: "/api/{id}/{id}" })], "repeats a parameter"],
    [[route({ protected: "yes" })], '"protected" is not a boolean'],
    [[route({ body_limit: null })], '"body_limit" is not a number'],
    [[route({ name: "a_b" }), route({ name: "a_b2" }), route({ name: "ab" })], ""],
    [{}, "not a JSON array"],
  ])("finds the fault in %j", (table, problem) => {
    const problems = validateRoutes(table);
    if (problem === "") expect(problems).toEqual([]);
    else expect(problems.join("\n")).toContain(problem);
  });

  it("names the methods as the page's client does, which derives them from the rows' names", () => {
    const table = JSON.parse(readFileSync(join(import.meta.dirname, "../test-fixtures/routes.json"), "utf8"));
    for (const { name } of table) expect(pageMethodName(name), name).toBe(methodName(name));
  });

  it("writes only /api routes and refuses a broken table", () => {
    const text = renderRoutesModule([
      route({ name: "health", path: "/health" }),
      route({ name: "list_x", path: "/api/x/{id}" }),
    ]);
    expect(text).toContain('{ name: "list_x", method: "GET", path: "/api/x/{id}" },');
    expect(text).not.toContain('"health"');
    expect(
      renderRoutesModule([
        route({ name: "ws", path: "/ws" }),
        route({ name: "ws_signal", path: "/ws/signal" }),
        route({ name: "wsx", path: "/wsx" }),
      ]),
    ).toContain('export const SOCKET_PATHS: readonly string[] = ["/ws","/ws/signal"];');
    expect(() => renderRoutesModule([route({ method: "PATCH" })])).toThrow("invalid route table");
  });

  it("types the answers of the routes that declare one", () => {
    const leaves = { kind: "array", of: { kind: "record", name: "Leaf" } };
    const text = renderRoutesModule([
      route({ name: "leaves_list", path: "/api/leaves", response: leaves }),
      route({ name: "leaves_count", path: "/api/leaves/count" }),
      route({ name: "page", path: "/page", response: leaves }),
    ]);
    expect(text).toContain('import type * as Records from "./records";');
    expect(text).toContain("export interface RouteAnswers {\n  leaves_list: Records.Leaf[];\n}");
    const untyped = renderRoutesModule([route()]);
    expect(untyped).not.toContain("./records");
    expect(untyped).toContain("export type RouteAnswers = Record<never, never>;");
    expect(validateRoutes([route({ response: { kind: "tuple" } })]).join("\n")).toContain(
      'route 0 response: {"kind":"tuple"} is not a type shape',
    );
  });
});
