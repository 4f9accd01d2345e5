import { afterEach, describe, expect, it, vi } from "vitest";
import { api, callRoute, fillPath, hasRoute, methodName, queryString, RouteNotBuilt, routeTable } from "./api";
import { resetConnectionForTest } from "./connection";

afterEach(() => {
  vi.unstubAllGlobals();
  resetConnectionForTest();
});

describe("api client", () => {
  it.each([
    [undefined, ""],
    [{}, ""],
    [{ a: "x y", b: true, c: false, d: 0 }, "?a=x%20y&b=true&c=false&d=0"],
    [{ empty: "", none: null, missing: undefined, q: "ü&=" }, "?q=%C3%BC%26%3D"],
  ])("query %j", (query, expected) => {
    expect(queryString(query)).toBe(expected);
  });

  it.each([
    ["/api/x/{id}", ["a/b"], "/api/x/a%2Fb"],
    ["/api/x/{id}/y/{n}", ["1", 2], "/api/x/1/y/2"],
    ["/api/x", [], "/api/x"],
  ])("path %s with %j", (template, values, expected) => {
    expect(fillPath(template, values)).toBe(expected);
  });

  it("refuses a wrong number of path parameters", () => {
    expect(() => fillPath("/api/x/{id}", [])).toThrow("missing path parameter");
    expect(() => fillPath("/api/x", ["1"])).toThrow("too many");
  });

  it("names each method in camelCase from its route's name", () => {
    expect(methodName("vault_pq_identity")).toBe("vaultPqIdentity");
    expect(methodName("ops_v2_run")).toBe("opsV2Run");
  });

  it("has one method per /api route of the table", () => {
    for (const row of routeTable())
      expect(typeof (api as Record<string, unknown>)[row.method_name], row.name).toBe("function");
    expect(routeTable().every((row) => row.path.startsWith("/api/"))).toBe(true);
  });

  it("a method fills its path, adds its query and sends its body", async () => {
    const row = routeTable().find((r) => r.path.includes("{") && r.method !== "GET");
    if (!row) return; // the table has no such route
    const fetchMock = vi.fn().mockResolvedValue(new Response('{"done":1}', { status: 200 }));
    vi.stubGlobal("fetch", fetchMock);
    const method = (api as Record<string, (...args: unknown[]) => Promise<unknown>>)[row.method_name];
    await expect(method("id 1", { query: { force: true }, body: { a: 1 } })).resolves.toEqual({ done: 1 });
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe(`${window.location.origin}${fillPath(row.path, ["id 1"])}?force=true`);
    expect(init).toMatchObject({ method: row.method, body: '{"a":1}' });
  });

  it("a route the service does not have rejects without a request", async () => {
    const fetchMock = vi.fn();
    vi.stubGlobal("fetch", fetchMock);
    expect(hasRoute("no_such_route_anywhere")).toBe(false);
    await expect(callRoute("no_such_route_anywhere")).rejects.toBeInstanceOf(RouteNotBuilt);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("a mobile host looks again for its external volumes before a volume or drive list", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response("[]")),
    );
    const refresh = vi.fn();
    window.QuendrialAndroid = { refreshExternalVolumes: refresh };
    try {
      await api.volumes();
      await api.drivesList();
      expect(refresh).toHaveBeenCalledTimes(2);
      await api.listWorkspaces();
      expect(refresh).toHaveBeenCalledTimes(2);
    } finally {
      delete window.QuendrialAndroid;
    }
  });
});
