// `api`: one method per route of the service's route table (src/generated/routes.ts, generated
// at build time from `quendrial-service --print-routes`). A method takes its path parameters in
// order, then optional call options (query values and a JSON body). A route that declares its
// answer resolves to that record's generated type (src/generated/records.ts); the others to
// untyped JSON, read where they are used.
import { ROUTES, SOCKET_PATHS, type RouteAnswers } from "../generated/routes";
import { request, RequestFailure } from "./connection";
import { callMobileHost } from "./bridge/detect";

type Row = (typeof ROUTES)[number];

type ParamValues<P extends string> = P extends `${string}{${string}}${infer Rest}`
  ? [string | number, ...ParamValues<Rest>]
  : [];

export type QueryValue = string | number | boolean | null | undefined;

export interface CallOptions {
  query?: Record<string, QueryValue>;
  body?: unknown;
  headers?: Record<string, string>;
  keepalive?: boolean;
}

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- a route that declares no answer
export type RouteMethod<P extends string, A = any> = (...args: [...ParamValues<P>, CallOptions?]) => Promise<A>;

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- as RouteMethod's default
type Answer<N extends string> = N extends keyof RouteAnswers ? RouteAnswers[N] : any;

/** A route's snake_case name as the camelCase name of its `api` method. */
type MethodName<S extends string> = S extends `${infer Head}_${infer Tail}`
  ? `${Head}${Capitalize<MethodName<Tail>>}`
  : S;

export type Api = { [R in Row as MethodName<R["name"]>]: RouteMethod<R["path"], Answer<R["name"]>> };

export interface RouteRow {
  name: string;
  method: string;
  path: string;
  method_name: string;
}

/** Query text: booleans as "true"/"false"; absent and empty values left out. */
export function queryString(query: Record<string, QueryValue> | undefined): string {
  if (!query) return "";
  const parts: string[] = [];
  for (const [key, value] of Object.entries(query)) {
    if (value === undefined || value === null || value === "") continue;
    parts.push(`${encodeURIComponent(key)}=${encodeURIComponent(String(value))}`);
  }
  return parts.length ? `?${parts.join("&")}` : "";
}

/** Fills a "{param}" template with URI-component-encoded values, in order. */
export function fillPath(template: string, values: Array<string | number>): string {
  let index = 0;
  const path = template.replace(/\{[A-Za-z_][A-Za-z0-9_]*\}/g, () => {
    if (index >= values.length) throw new Error(`${template}: missing path parameter ${index + 1}`);
    return encodeURIComponent(String(values[index++]));
  });
  if (index !== values.length) throw new Error(`${template}: too many path parameters`);
  return path;
}

function parameterCount(template: string): number {
  return (template.match(/\{[A-Za-z_][A-Za-z0-9_]*\}/g) ?? []).length;
}

// Lists of volumes and drives: a mobile host first looks again for its external volumes (a card
// or stick attached since), so that the service's answer holds them.
const kVolumeLists = new Set(["volumes", "drives_list"]);

function callRow(row: RouteRow, args: unknown[]): Promise<unknown> {
  if (kVolumeLists.has(row.name)) callMobileHost("refreshExternalVolumes");
  const count = parameterCount(row.path);
  const values = args.slice(0, count) as Array<string | number>;
  const options = (args[count] ?? {}) as CallOptions;
  const path = fillPath(row.path, values) + queryString(options.query);
  const hasBody = options.body !== undefined && row.method !== "GET";
  return request(path, {
    method: row.method,
    body: hasBody ? JSON.stringify(options.body) : undefined,
    headers: options.headers,
    keepalive: options.keepalive,
  });
}

/** snake_case route name to the camelCase method name of `api` (as the route table's generator
 *  checks them for clashes). */
export function methodName(routeName: string): string {
  return routeName.replace(/_([a-z0-9])/g, (_, c: string) => c.toUpperCase());
}

const rows: readonly RouteRow[] = ROUTES.map((row) => ({ ...row, method_name: methodName(row.name) }));
const rowsByName = new Map<string, RouteRow>(rows.map((row) => [row.name, row]));

export const api: Api = Object.fromEntries(
  rows.map((row) => [row.method_name, (...args: unknown[]) => callRow(row, args)]),
) as Api;

export function hasRoute(name: string): boolean {
  return rowsByName.has(name);
}

export class RouteNotBuilt extends RequestFailure {
  constructor(name: string) {
    super(`A szolgáltatás nem ismeri ezt a végpontot: ${name} / The service has no route ${name}`, 404);
    this.name = "RouteNotBuilt";
  }
}

/** Calls a route by its table name. Only for the routes still to come (`PENDING_ROUTES` in
 *  pending-routes.ts, which the route check holds every such name to): a missing route rejects
 *  with `RouteNotBuilt` instead of failing the compile. Every route of the table goes through `api`. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any -- answers are typed where they are read, as api's are
export function callRoute(name: string, ...args: unknown[]): Promise<any> {
  const row = rowsByName.get(name);
  if (!row) return Promise.reject(new RouteNotBuilt(name));
  return callRow(row, args);
}

export function hasSocket(path: string): boolean {
  return SOCKET_PATHS.includes(path);
}

export function routeTable(): readonly RouteRow[] {
  return rows;
}
