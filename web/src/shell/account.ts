// The signed-in account as the header shows it, and the start of a sign-in.
import { api, hasRoute } from "./api";
import { mobileHost } from "./bridge/detect";
import { openAuthBrowser } from "./bridge/commands";

export interface AuthStatus {
  authenticated?: boolean;
  needs_reauth?: boolean;
  login_in_progress?: boolean;
  pending_auth_url?: string | null;
  last_error?: string | null;
  storage_backend?: string;
  has_refresh_token?: boolean;
  access_token_expires_at_ms?: number | null;
  user?: { name?: string; preferred_username?: string; email?: string; picture?: string; sub?: string } | null;
}

/** The sign-in state as the status route tells it; null where the service has no such route or
 *  the read failed, which the views that only ask whether someone is signed in take as "no". */
export function readAuthStatus(): Promise<AuthStatus | null> {
  return hasRoute("auth_quendrial_status") ? api.authQuendrialStatus().catch(() => null) : Promise.resolve(null);
}

/** A browser the sign-in page can be opened in. */
export interface SignInBrowser {
  id: string;
  name: string;
  available?: boolean;
  is_default?: boolean;
}

export const AUTH_BROWSER_KEY = "quendrial_auth_browser";

/** The two choices offered before the service lists the machine's browsers. */
export function builtInBrowsers(tr: (hu: string, en: string) => string): SignInBrowser[] {
  return [
    { id: "default", name: tr("Rendszer alapértelmezett böngésző", "System Default Browser"), available: true },
    { id: "copy_only", name: tr("Csak link másolása (kézi megnyitás)", "Copy Link Only (Manual)"), available: true },
  ];
}

/** The name a choice is shown with: the built-in two in the page's language, others by name. */
export function browserLabel(browser: SignInBrowser, tr: (hu: string, en: string) => string): string {
  const builtIn = builtInBrowsers(tr).find((entry) => entry.id === browser.id);
  return builtIn ? builtIn.name : browser.name || browser.id;
}

/** The service's list replaces the built-in one when it is not empty; the stored choice stays
 *  when it is listed, else the choice is "default". */
export function chooseBrowsers(
  builtIn: SignInBrowser[],
  listed: unknown,
  stored: string | null,
): { browsers: SignInBrowser[]; choice: string } {
  const valid = Array.isArray(listed)
    ? (listed as SignInBrowser[]).filter((entry) => entry && typeof entry.id === "string" && entry.id !== "")
    : [];
  const browsers = valid.length > 0 ? valid : builtIn;
  const wanted = stored || "default";
  return { browsers, choice: browsers.some((entry) => entry.id === wanted) ? wanted : "default" };
}

/** A refused sign-in whose text names the missing CSRF cookie offers a fresh start. */
export function offersFreshLogin(errorText: string | null | undefined): boolean {
  const text = (errorText ?? "").toLowerCase();
  return text.includes("request_forbidden") || text.includes("csrf");
}

export interface DriveLogEntry {
  user_label?: string;
  drive_label?: string;
  device_name?: string;
  action?: string;
  timestamp_ms?: number;
}

export interface NotificationList {
  count: number;
  update: string | null;
  entries: DriveLogEntry[];
}

/** The bell's list: one update notice when an update with a version is available, then up to
 *  twelve drive-log entries; the count is every drive-log entry plus the notice. */
export function notificationList(
  driveLog: readonly DriveLogEntry[] | null | undefined,
  updateStatus: { update_available?: unknown; latest_version?: unknown } | null | undefined,
): NotificationList {
  const log = Array.isArray(driveLog) ? driveLog : [];
  const latest = updateStatus?.latest_version;
  const update = updateStatus?.update_available === true && typeof latest === "string" && latest !== "" ? latest : null;
  return { count: log.length + (update ? 1 : 0), update, entries: log.slice(0, 12) };
}

/** The name a switched-to profile is announced with. */
export function profileName(
  profile: { name?: string | null; email?: string | null } | null | undefined,
  tr: (hu: string, en: string) => string,
): string {
  return profile?.name || profile?.email || tr("Helyi mód", "Local Mode");
}

/** An account page of the identity service in the interface language ("hu" or "en"). */
export function identityPageUrl(base: string, language: string, path: string): string {
  const lang = language.toLowerCase().startsWith("hu") ? "hu" : "en";
  return `${base.replace(/\/+$/, "")}/${lang}${path}`;
}

export function accountInitials(name?: string, email?: string): string {
  const text = (name || email || "QV").trim();
  const parts = text.split(/[\s.@_-]+/).filter(Boolean);
  const letters = parts.length >= 2 ? parts[0][0] + parts[1][0] : text.slice(0, 2);
  return letters.toUpperCase();
}

export function accountHandle(preferredUsername?: string, email?: string): string | null {
  if (preferredUsername) return `@${preferredUsername.replace(/^@/, "")}`;
  if (email && email.includes("@")) return `@${email.split("@")[0]}`;
  return null;
}

/** The bell's badge: entries not seen since the list was last opened, "9+" above nine. */
export function notificationBadge(count: number, seenCount: number): string | null {
  const fresh = count - seenCount;
  if (fresh <= 0) return null;
  return fresh > 9 ? "9+" : String(fresh);
}

export interface SignInResult {
  start: Record<string, unknown>;
  status: AuthStatus | null;
  opened: boolean;
}

export async function startSignIn(loginHint: string, browserId: string): Promise<SignInResult> {
  const start = (await api.authQuendrialLogin({
    body: { login_hint: loginHint || null, browser_id: browserId || null },
  })) as Record<string, unknown>;
  const warning = typeof start?.browser_warning === "string" && start.browser_warning !== "";
  let opened = !warning;
  if (browserId !== "copy_only" && (mobileHost() || warning) && typeof start?.auth_url === "string") {
    opened = openAuthBrowser(start.auth_url);
  }
  let status: AuthStatus | null = null;
  try {
    status = await api.authQuendrialStatus();
  } catch {
    status = null;
  }
  return { start, status, opened };
}
