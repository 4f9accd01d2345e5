// The signed-in account as the header shows it, and the start of a sign-in.
import { api } from "./api";
import { mobileHost } from "./bridge/detect";
import { openAuthBrowser } from "./bridge/commands";

export interface AuthStatus {
  authenticated?: boolean;
  login_in_progress?: boolean;
  pending_auth_url?: string;
  last_error?: string;
  user?: { name?: string; preferred_username?: string; email?: string; picture?: string };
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
