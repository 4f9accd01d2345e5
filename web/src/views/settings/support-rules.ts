// The pure rules of the support tab.
import type { DiagnosticsSnapshot } from "../../shell/connection";

/** The fixed note the service gives with the LAN bridge's status, in the page's language; any
 *  other note is shown as the service wrote it. */
export function lanBridgeNote(note: string, tr: (hu: string, en: string) => string): string {
  if (note === "Régi gépek (Win 7 / macOS < 11) böngészőből a LAN URL-en és 6 jegyű PIN-nel kapcsolódhatnak.")
    return tr(
      "Régi gépek (Win 7 / macOS < 11) böngészőből a LAN URL-en és 6 jegyű PIN-nel kapcsolódhatnak.",
      "Older machines (Win 7 / macOS < 11) can connect from a browser at the LAN address with the 6-digit PIN.",
    );
  return note;
}

type Doc = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

export interface ReportInput {
  now: Date;
  appVersion: string;
  currentVersion?: string | null;
  /** The service's diagnostics; null while loading or when the read failed. */
  service: Doc | null;
  serviceError: string | null;
  loading: boolean;
  page: DiagnosticsSnapshot;
  uiAuthState: string;
}

/** What the page reads of the mobile host's device diagnostics: maker and model, the package,
 *  whether the app may manage all files (null when the host does not say) and the storage root. */
export interface MobileDevice {
  maker: string;
  model: string;
  packageName: string;
  allFilesAccess: boolean | null;
  storageRoot: string;
}

export function mobileDeviceOf(raw: unknown): MobileDevice | null {
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) return null;
  const d = raw as Doc;
  const text = (value: unknown) => (typeof value === "string" ? value.trim() : "");
  return {
    maker: text(d.manufacturer),
    model: text(d.model),
    packageName: text(d.package_name),
    allFilesAccess: typeof d.all_files_access === "boolean" ? d.all_files_access : null,
    storageRoot: text(d.storage_root),
  };
}

/** The version chip: "v" and the version, then the mobile device's maker and model, else the
 *  page's platform. */
export function versionChip(version: string, device: MobileDevice | null, platform: string): string {
  const named = device ? [device.maker, device.model].filter(Boolean).join(" ") : "";
  return `v${version} · ${named || platform || "?"}`;
}

/** The storage chip: on the mobile host whether all files may be read, else whether the service
 *  reads the home folder; with the volume count where it is readable. */
export function storageChip(
  device: MobileDevice | null,
  homeReadable: boolean | undefined,
  volumes: number,
  tr: (hu: string, en: string) => string,
): string {
  if (device)
    return device.allFilesAccess === false
      ? tr("Hiányzik (Összes fájl)", "Missing (All Files)")
      : `${tr("Engedélyezve", "Granted")} (${volumes})`;
  return homeReadable === false ? tr("Nem olvasható", "Unreadable") : `${tr("Olvasható", "Readable")} (${volumes})`;
}

/** The version a report names: the diagnostics', else the update status', else the build's. */
export function reportVersion(input: Pick<ReportInput, "service" | "currentVersion" | "appVersion">): string {
  return String(input.service?.version || input.currentVersion || input.appVersion);
}

/** The diagnostics report pasted into tickets and issues. */
export function diagnosticsReport(input: ReportInput): string {
  const s = input.service;
  const lines: string[] = [];
  const version = reportVersion(input);
  lines.push("=== Quendrial Zozuz Diagnostics Report ===");
  lines.push(`Generated: ${input.now.toISOString()}`);
  lines.push(`App Version: v${version}`);
  lines.push("");
  lines.push("[APP & DEVICE]");
  const host = s?.hostname ? ` (${s.hostname})` : "";
  lines.push(`OS / Arch: ${s?.os || "?"} / ${s?.arch || "?"}${host}`);
  lines.push(`Platform / Viewport: ${input.page.platform} · ${input.page.viewport}`);
  lines.push(`WebView Origin: ${input.page.origin}`);
  lines.push(`Desktop Shell: ${input.page.isDesktopShell ? "yes" : "no"}`);
  lines.push(`User-Agent: ${input.page.userAgent}`);
  const device = mobileDeviceOf(input.page.androidDevice);
  if (input.page.androidDevice) lines.push(`Android Device: ${JSON.stringify(input.page.androidDevice)}`);
  if (device?.maker || device?.model) lines.push(`Device: ${[device.maker, device.model].filter(Boolean).join(" ")}`);
  if (device?.packageName) lines.push(`Package: ${device.packageName}`);
  lines.push("");
  lines.push("[DAEMON & TRANSPORT]");
  lines.push(`Transport Mode: ${input.page.transport}`);
  lines.push(`Daemon URL: ${input.page.daemonUrl}`);
  const fetchState = input.serviceError
    ? `FAILED (${input.serviceError})`
    : s
      ? "OK"
      : input.loading
        ? "loading"
        : "unavailable";
  lines.push(`Daemon Diagnostics Fetch: ${fetchState}`);
  const dirs = s?.data_dirs ?? {};
  if (dirs.home_dir) lines.push(`Home Dir: ${dirs.home_dir}`);
  if (dirs.workspaces_dir) lines.push(`Workspaces Dir: ${dirs.workspaces_dir}`);
  if (dirs.locales_dir) lines.push(`Locales Dir: ${dirs.locales_dir}`);
  if (dirs.snapshots_dir) lines.push(`Snapshots Dir: ${dirs.snapshots_dir}`);
  lines.push("");
  lines.push("[PERMISSIONS & STORAGE]");
  if (device) {
    const access = device.allFilesAccess === null ? "unknown" : device.allFilesAccess ? "granted" : "missing";
    lines.push(`All Files Access: ${access}`);
    lines.push(`Storage Root: ${device.storageRoot || "(unknown)"}`);
  }
  const storage = s?.storage;
  if (storage) {
    lines.push(`Home Readable: ${storage.home_readable ? "yes" : "no"}`);
    const labels: string[] = Array.isArray(storage.volume_labels) ? storage.volume_labels : [];
    lines.push(
      `Volumes Detected (${storage.volumes_count ?? labels.length}): ${labels.length ? labels.join(", ") : "none"}`,
    );
  }
  lines.push("");
  lines.push("[AUTH & P2P SYNC]");
  if (s?.auth) {
    const issuer = s.auth.issuer_url ? ` (${s.auth.issuer_url})` : "";
    lines.push(`Quendrial ID Auth: ${s.auth.authenticated ? "authenticated" : "signed_out"}${issuer}`);
    lines.push(`Token Store Backend: ${s.auth.token_store_backend ?? "?"}`);
    lines.push(`Auth Last Error: ${s.auth.last_error || "none"}`);
  } else {
    lines.push(`Quendrial ID UI Auth State: ${input.uiAuthState}`);
  }
  if (s?.sync) {
    const state = s.sync.running ? "running" : s.sync.enabled ? "paused" : "disabled";
    lines.push(`P2P Sync: ${state} · Peers online: ${s.sync.peers_online ?? 0}/${s.sync.peers_total ?? 0}`);
    lines.push(`Sync Dir: ${s.sync.sync_dir || "(unset)"}`);
    lines.push(`Sync Last Error: ${s.sync.last_error || "none"}`);
  }
  if (s) lines.push(`Transfers: ${s.total_jobs ?? 0} total, ${s.active_jobs ?? 0} active`);
  lines.push("");
  const ring = input.page.recentErrors;
  lines.push(`[RECENT CLIENT / API ERRORS (${ring.length})]`);
  if (ring.length === 0) lines.push("none");
  for (const entry of ring) lines.push(`- [${entry.time}] (${entry.transport}) ${entry.endpoint}: ${entry.error}`);
  const transfers: Doc[] = Array.isArray(s?.recent_errors) ? s.recent_errors : [];
  lines.push(`[RECENT TRANSFER ERRORS (${transfers.length})]`);
  if (transfers.length === 0) lines.push("none");
  for (const entry of transfers) lines.push(`- [${entry.job_id}] ${entry.source_path}: ${entry.error}`);
  return lines.join("\n");
}

/** The address of a new issue on the public tracker with the report as its body. */
export function issueUrl(tracker: string, report: string): string {
  return `${tracker}?title=${encodeURIComponent("Quendrial Issue")}&body=${encodeURIComponent(report)}`;
}

/** A mail to the support address with the report under two empty lines and "---". */
export function supportMailUrl(address: string, version: string, report: string): string {
  const subject = encodeURIComponent(`Quendrial Support (${version})`);
  const body = encodeURIComponent(`\n\n---\n${report}`);
  return `mailto:${address}?subject=${subject}&body=${body}`;
}

/** The crash log shown: the mobile host's last crash under its heading, then the service's. */
export function crashLogText(mobileLog: string | null | undefined, serviceLog: string | null | undefined): string {
  const parts: string[] = [];
  if (mobileLog && mobileLog.trim()) parts.push(`=== Android Crash Log ===\n${mobileLog}`);
  if (serviceLog && serviceLog.trim()) parts.push(serviceLog);
  return parts.join("\n\n");
}
