// Which modules a page can open. Inside the desktop window every module can. A page outside it
// that the local service on this machine serves (a browser on loopback) reaches the service
// like the window does, so every module that needs only the service is available there; only a
// module that needs the window's native bridge is not, and says so. A page that is not served by
// this machine's service (a thin client on another device) keeps the registry's web flags.
import { isLoopbackHost, keptConnection, trustedDaemonBase } from "./connection";

export type Runtime = "mobile" | "desktop" | "web";

export interface PlatformContext {
  runtime: Runtime;
  /** The page and the service it talks to are both on this machine's loopback interface. */
  servedByLocalService: boolean;
}

export type Availability =
  { available: true } | { available: false; reason: "desktop_app_required" | "native_bridge_required" };

/** Modules whose work cannot be done without the desktop window's native bridge. */
export const NATIVE_BRIDGE_MODULES: ReadonlySet<string> = new Set<string>();

export function moduleAvailability(
  row: { id: string; webSupported?: boolean },
  context: PlatformContext,
  nativeOnly: ReadonlySet<string> = NATIVE_BRIDGE_MODULES,
): Availability {
  if (context.runtime !== "web") return { available: true };
  if (context.servedByLocalService) {
    return nativeOnly.has(row.id) ? { available: false, reason: "native_bridge_required" } : { available: true };
  }
  if (row.webSupported === false) return { available: false, reason: "desktop_app_required" };
  if (nativeOnly.has(row.id)) return { available: false, reason: "native_bridge_required" };
  return { available: true };
}

export function availabilityText(availability: Availability, tr: (hu: string, en: string) => string): string | null {
  if (availability.available) return null;
  return availability.reason === "native_bridge_required"
    ? tr("Az asztali ablak natív hídja szükséges", "Needs the desktop window's native bridge")
    : tr("Desktop app szükséges", "Desktop app required");
}

/** Whether the page is served by the service on this machine: its own origin and the service
 *  address it sends requests to are both on the loopback interface. */
export function servedByLocalService(pageHref: string, serviceUrl: string): boolean {
  let page: URL;
  let service: URL;
  try {
    page = new URL(pageHref);
    service = new URL(serviceUrl);
  } catch {
    return false;
  }
  if (page.protocol !== "http:" && page.protocol !== "https:") return false;
  return isLoopbackHost(page.hostname) && isLoopbackHost(service.hostname);
}

/** The service address a page outside the window sends its requests to. */
export function browserServiceUrl(): string {
  const kept = keptConnection();
  if (kept) return kept.url;
  const page = new URL(window.location.href);
  return trustedDaemonBase(page.searchParams.get("daemon"), page.origin);
}
