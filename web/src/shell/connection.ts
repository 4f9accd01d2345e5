// How the page reaches the local service: the connection (base URL and token), the one request
// function every `api` method goes through, its failure record, the recent-error ring and the
// fallback through the shell's proxy when the web view cannot reach the loopback address.
import { isDesktopShell, callMobileHost } from "./bridge/detect";
import { readSession, writeSession } from "./storage";
import { baseSubtag } from "../i18n/languages";
import { readStoredLanguage, translatePair } from "../i18n/translate";

export interface Connection {
  url: string;
  token: string;
}

export type Transport = "fetch" | "shell-ipc";

export class RequestFailure extends Error {
  status?: number;
  payload?: unknown;
  constructor(message: string, status?: number, payload?: unknown) {
    super(message);
    this.name = "RequestFailure";
    this.status = status;
    this.payload = payload;
  }
}

/** A request that never reached the service (it is not running, or not yet listening). */
export class ServiceUnreachable extends RequestFailure {
  constructor(message: string) {
    super(message, 0);
    this.name = "ServiceUnreachable";
  }
}

// Whether the last request reached the service: the frame says so while it cannot be reached,
// and views reload what they show when it is back.
let reachable = true;
const reachabilityListeners = new Set<(reachable: boolean) => void>();

export function serviceReachable(): boolean {
  return reachable;
}

export function onReachability(listener: (reachable: boolean) => void): () => void {
  reachabilityListeners.add(listener);
  return () => reachabilityListeners.delete(listener);
}

function setReachable(value: boolean): void {
  if (reachable === value) return;
  reachable = value;
  for (const listener of [...reachabilityListeners]) listener(value);
}

function pageLanguage(): string {
  const shown = typeof document !== "undefined" ? document.documentElement.lang : "";
  return shown ? baseSubtag(shown) : readStoredLanguage();
}

/** The text of an unreachable service in the page's language. */
export function unreachableText(): string {
  return translatePair(pageLanguage(), "A helyi szolgáltatás nem érhető el.", "The local service cannot be reached.");
}

export interface ErrorEntry {
  time: string;
  endpoint: string;
  transport: string;
  error: string;
}

export const TOKEN_SESSION_KEY = "vl2_token";
const kRingSize = 25;

let kept: Connection | null = null;
let transport: Transport = "fetch";
const ring: ErrorEntry[] = [];

/** For tests: forget the kept connection, the transport and the ring. */
export function resetConnectionForTest(): void {
  kept = null;
  transport = "fetch";
  ring.length = 0;
  reachable = true;
  reachabilityListeners.clear();
}

export function currentTransport(): Transport {
  return transport;
}

export function keptConnection(): Connection | null {
  return kept;
}

export function isLoopbackHost(hostname: string): boolean {
  const host = hostname.replace(/^\[|\]$/g, "").toLowerCase();
  return host === "localhost" || host === "::1" || /^127(\.\d{1,3}){3}$/.test(host);
}

/** The service address a page outside the shell may send its token to: the "daemon" parameter
 *  only when it is an http(s) address on the loopback interface or the page's own origin;
 *  anything else would hand the token to a foreign host, so the page's own origin is used. */
export function trustedDaemonBase(daemon: string | null, pageOrigin: string): string {
  const own = pageOrigin.replace(/\/+$/, "");
  if (!daemon || daemon.trim() === "") return own;
  let parsed: URL;
  try {
    parsed = new URL(daemon.trim());
  } catch {
    return own;
  }
  if (parsed.protocol !== "http:" && parsed.protocol !== "https:") return own;
  if (parsed.username !== "" || parsed.password !== "") return own;
  if (!isLoopbackHost(parsed.hostname) && parsed.origin !== own) return own;
  return `${parsed.origin}${parsed.pathname}`.replace(/\/+$/, "");
}

/** The connection of a page outside the shell, from its address and session storage. */
export function browserConnection(pageHref: string): Connection {
  const page = new URL(pageHref);
  const tokenParam = page.searchParams.get("token");
  if (tokenParam !== null && tokenParam !== "") writeSession(TOKEN_SESSION_KEY, tokenParam);
  const token = tokenParam || readSession(TOKEN_SESSION_KEY) || "";
  return { url: trustedDaemonBase(page.searchParams.get("daemon"), page.origin), token };
}

export async function getConnection(): Promise<Connection> {
  if (kept) return kept;
  if (isDesktopShell()) {
    const { invoke } = await import("./bridge/core");
    const answer = await invoke<Connection>("get_daemon_connection");
    kept = { url: String(answer.url).replace(/\/+$/, ""), token: String(answer.token ?? "") };
    return kept;
  }
  kept = browserConnection(window.location.href);
  return kept;
}

export function recordError(endpoint: string, via: string, error: string): void {
  ring.unshift({ time: new Date().toISOString(), endpoint, transport: via, error });
  if (ring.length > kRingSize) ring.length = kRingSize;
}

export function recentErrors(): ErrorEntry[] {
  return ring.slice();
}

function parseJson(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

function errorField(payload: unknown): string | undefined {
  if (payload && typeof payload === "object" && typeof (payload as { error?: unknown }).error === "string") {
    return (payload as { error: string }).error;
  }
  return undefined;
}

export interface RequestOptions {
  method?: string;
  body?: string | null;
  headers?: Record<string, string>;
  /** The request outlives the page (a save sent while the page closes). */
  keepalive?: boolean;
}

interface ProxyAnswer {
  status: number;
  body: string;
}

async function viaProxy(path: string, options: RequestOptions): Promise<string> {
  const { invoke } = await import("./bridge/core");
  let answer: ProxyAnswer;
  try {
    answer = await invoke<ProxyAnswer>("daemon_api_proxy", {
      method: (options.method ?? "GET").toUpperCase(),
      path,
      body: options.body ?? null,
    });
  } catch (error) {
    // the shell could not reach the service either
    recordError(path, "shell-ipc", String((error as Error)?.message ?? error));
    setReachable(false);
    throw new ServiceUnreachable(unreachableText());
  }
  setReachable(true);
  const status = Number(answer.status);
  const body = String(answer.body ?? "");
  if (status < 200 || status > 299) {
    const parsed = parseJson(body);
    const payload = parsed.ok ? parsed.value : undefined;
    const message = errorField(payload) || body || `HTTP ${status}`;
    recordError(path, "shell-ipc", `${status}: ${message}`);
    throw new RequestFailure(message, status, payload);
  }
  return body;
}

function parseAnswer(text: string): unknown {
  if (text === "") return null;
  return JSON.parse(text);
}

/** The answer's text of one call to the service. When the call cannot reach it inside the
 *  desktop shell, the shell's proxy answers this and every later call; elsewhere the service
 *  counts as unreachable. A failed status throws the service's error field (only "HTTP <status>"
 *  with `httpStatusOnly`). */
async function serviceText(
  path: string,
  options: RequestOptions,
  init: (connection: Connection) => RequestInit,
  httpStatusOnly = false,
): Promise<string> {
  const connection = await getConnection();
  let response: Response;
  try {
    response = await fetch(connection.url + path, init(connection));
  } catch (error) {
    if (isDesktopShell()) {
      recordError(path, "fetch->ipc-fallback", String((error as Error)?.message ?? error));
      transport = "shell-ipc";
      return viaProxy(path, options);
    }
    recordError(path, "fetch", String((error as Error)?.message ?? error));
    setReachable(false);
    throw new ServiceUnreachable(unreachableText());
  }
  setReachable(true);
  const text = await response.text();
  if (!response.ok) {
    const parsed = parseJson(text);
    const payload = parsed.ok ? parsed.value : undefined;
    const message = httpStatusOnly
      ? `HTTP ${response.status}`
      : (errorField(payload) ?? (response.statusText || `HTTP ${response.status}`));
    recordError(path, "fetch", `${response.status}: ${message}`);
    throw new RequestFailure(message, response.status, payload);
  }
  return text;
}

// Browsers give the requests that outlive the page at most 64 KiB of body between them and fail
// a larger one at once, as if the service were gone; this leaves room for another such request
// (a profile save beside a note's) still under way.
const kKeepaliveBodyLimit = 60 * 1024;

/** Whether a body is small enough to go in a request that outlives the page; a larger one goes
 *  as an ordinary request, which the page may still finish before it closes, instead of being
 *  refused with what it carried (the last edit of a long note). */
function mayOutlivePage(body: string | null | undefined): boolean {
  return new TextEncoder().encode(body ?? "").length <= kKeepaliveBodyLimit;
}

export async function request<T = unknown>(path: string, options: RequestOptions = {}): Promise<T> {
  if (transport === "shell-ipc" && isDesktopShell()) {
    return parseAnswer(await viaProxy(path, options)) as T;
  }
  // Inside the desktop shell such a body goes through the shell instead, whose request runs to
  // its end however the page ends.
  if (options.keepalive === true && !mayOutlivePage(options.body) && isDesktopShell()) {
    return parseAnswer(await viaProxy(path, options)) as T;
  }
  const text = await serviceText(path, options, (connection) => ({
    method: options.method ?? "GET",
    body: options.body ?? undefined,
    keepalive: options.keepalive === true && mayOutlivePage(options.body) ? true : undefined,
    headers: {
      "Content-Type": "application/json",
      "X-Varmello-Token": connection.token,
      ...(options.headers ?? {}),
    },
  }));
  try {
    return parseAnswer(text) as T;
  } catch (error) {
    recordError(path, "fetch", String((error as Error).message));
    throw error;
  }
}

/** Text answers (raw file text, CSV and Markdown exports). `httpStatusOnly` gives the exports'
 *  "HTTP <status>" failure text instead of the service's error field. */
export async function fetchText(path: string, httpStatusOnly = false): Promise<string> {
  if (transport === "shell-ipc" && isDesktopShell()) return viaProxy(path, {});
  return serviceText(path, {}, (connection) => ({ headers: { "X-Varmello-Token": connection.token } }), httpStatusOnly);
}

export interface DiagnosticsSnapshot {
  transport: Transport;
  daemonUrl: string;
  isDesktopShell: boolean;
  origin: string;
  platform: string;
  userAgent: string;
  viewport: string;
  androidDevice: unknown;
  recentErrors: ErrorEntry[];
}

export function diagnosticsSnapshot(): DiagnosticsSnapshot {
  let androidDevice: unknown = null;
  const deviceJson = callMobileHost<string>("getDeviceDiagnosticsJson");
  if (typeof deviceJson === "string") {
    const parsed = parseJson(deviceJson);
    androidDevice = parsed.ok ? parsed.value : null;
  }
  return {
    transport,
    daemonUrl: kept?.url ?? "(unresolved)",
    isDesktopShell: isDesktopShell(),
    origin: window.location.origin,
    platform: navigator.platform,
    userAgent: navigator.userAgent,
    viewport: `${window.innerWidth}x${window.innerHeight}`,
    androidDevice,
    recentErrors: recentErrors(),
  };
}
