// For component tests: a `fetch` stub that answers each request from a table of routes and
// records the calls, and the service's refusal of a request as an answer. Never part of the page.
import { vi } from "vitest";

export interface RouteCall {
  method: string;
  path: string;
  body: Record<string, unknown> | undefined;
}

/**
 * Stubs the global `fetch`: each answer is looked up by "METHOD /path", then by "/path" (an
 * absent route answers `{}`); a function answers from the call, a `Response` is returned as it
 * is, anything else as JSON with status 200. The table is read at each call, so a test may
 * change it on the way. Answers the list the calls are recorded in.
 */
export function stubRouteFetch(routes: () => Record<string, unknown>): RouteCall[] {
  const calls: RouteCall[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
      const url = new URL(String(input), "http://localhost");
      const method = init?.method ?? "GET";
      const body = typeof init?.body === "string" ? (JSON.parse(init.body) as Record<string, unknown>) : undefined;
      const call = { method, path: url.pathname, body };
      calls.push(call);
      const table = routes();
      const key = `${method} ${url.pathname}`;
      const answer = Object.hasOwn(table, key)
        ? table[key]
        : Object.hasOwn(table, url.pathname)
          ? table[url.pathname]
          : {};
      const value: unknown = await (typeof answer === "function"
        ? (answer as (call: RouteCall) => unknown)(call)
        : answer);
      return value instanceof Response ? value : new Response(JSON.stringify(value), { status: 200 });
    }),
  );
  return calls;
}

/** The service's refusal: an answer of `status` whose JSON body names the `error`. */
export const refusal = (status: number, error: string) => new Response(JSON.stringify({ error }), { status });
