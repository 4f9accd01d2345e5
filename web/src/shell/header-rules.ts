// The header's pure rules: the sync pill, the storage capsule's rings and title, and the deck
// request a tab makes.
import type { CloudQuota } from "./cloud-quota";

type Tr = (hu: string, en: string) => string;
type Trf = (hu: string, en: string, args: Array<string | number>) => string;

export interface SyncPillInput {
  mode: string;
  conflict: boolean;
  authenticated: boolean;
  cloudSyncOn: boolean;
  peers: { online: number; total: number } | null;
  blockedCount: number;
}

export type SyncPill = { kind: "offline"; label: string; title: string } | { kind: "sync"; label: string };

/** The local-only mode shows the offline shield whatever else is going on. */
export function syncPill(input: SyncPillInput, identityName: string, tr: Tr, trf: Trf): SyncPill {
  if (input.mode === "local_only")
    return {
      kind: "offline",
      label: "Offline · 0 B",
      title: trf(
        "Teljes Offline / Air-Gapped mód aktív (0 külső internet · blokkolt hívások: {0}). Kattints a hálózati beállításokhoz.",
        "Offline / Air-Gapped mode active (0 internet traffic · blocked: {0}). Click for network settings.",
        [input.blockedCount],
      ),
    };
  if (input.conflict) return { kind: "sync", label: tr("Ütközés!", "Conflict") };
  if (input.authenticated && input.cloudSyncOn)
    return {
      kind: "sync",
      label:
        input.peers && input.peers.total > 0
          ? `${input.peers.online}/${input.peers.total} ${tr("gép", "peers")}`
          : tr("Szinkron aktív", "Synced"),
    };
  if (input.authenticated) return { kind: "sync", label: tr("Szinkron", "Setup Sync") };
  return { kind: "sync", label: identityName };
}

/** The primary local volume: the first one that reports a size. */
export function primaryVolume<T extends { total_bytes?: number }>(volumes: readonly T[]): T | null {
  return volumes.find((volume) => (volume.total_bytes ?? 0) > 0) ?? null;
}

/** A volume's used share in whole percent (at most 100); null without a positive total. */
export function localPercent(used: number, total: number): number | null {
  if (!(total > 0)) return null;
  return Math.min(100, Math.round((used / total) * 100));
}

export interface CapsuleVolume {
  label: string;
  used: number;
  total: number;
}

/** The storage capsule's title: the primary volume's line (when known) and the cloud's. */
export function capsuleTitle(
  volume: CapsuleVolume | null,
  quota: CloudQuota | null,
  format: (bytes: number) => string,
  trf: Trf,
): string {
  const percent = volume ? localPercent(volume.used, volume.total) : null;
  const local =
    volume && percent !== null
      ? trf("{0}: {1} / {2} ({3}% használt) · ", "{0}: {1} / {2} ({3}% used) · ", [
          volume.label,
          format(volume.used),
          format(volume.total),
          percent,
        ])
      : "";
  const total = quota?.connected ? quota.totalBytes : 0;
  const used = quota?.connected ? quota.usedBytes : null;
  const cloud =
    used !== null
      ? `${format(used)} / ${format(total)}`
      : trf("{0} Token", "{0} Tokens", [Math.round(total / 1_048_576)]);
  return trf("{0}Felhő: {1} — Kattints a részletekért", "{0}Cloud: {1} — Click for details", [local, cloud]);
}

/** The update pill's text: a spinner's percent while the quick update runs, else the restart
 *  or the update offer (short forms for narrow headers). */
export function updatePillLabel(
  state: { running: boolean; percent: number | null; ready: boolean; latest: string },
  short: boolean,
  tr: Tr,
  trf: Trf,
): string {
  if (state.running)
    return state.percent !== null && state.percent > 0
      ? `${Math.round(state.percent)}%`
      : tr("Frissítés…", "Updating…");
  if (state.ready)
    return short ? tr("Újraindítás →", "Update →") : tr("Újraindítás a frissítéshez →", "Restart to Update →");
  return short ? tr("Frissítés →", "Update →") : trf("Frissítés ({0}) →", "Update ({0}) →", [state.latest]);
}

/** The state the thin bar under the header is coloured by: a pending conflict, else a running
 *  sync (both as the sync centre reports them), else "local" for a signed-out user without
 *  cloud sync, else "ready". */
export function headerSyncState(reported: string, authenticated: boolean, cloudSyncOn: boolean): string {
  if (reported === "conflict" || reported === "syncing") return reported;
  return !authenticated && !cloudSyncOn ? "local" : "ready";
}

export interface RuntimeCapabilities {
  runtime: "mobile" | "desktop" | "web";
  localDisk: boolean;
  p2pSync: boolean;
  osClipboard: boolean;
  nativeWebviewPopout: boolean;
  appUpdates: boolean;
  storeMobileRestricted: boolean;
}

/** What the page can do where it runs: the desktop shell (in its phone layout, the mobile
 *  runtime) or a plain browser. */
export function runtimeCapabilities(input: {
  inShell: boolean;
  phone: boolean;
  hasPrimaryVolume: boolean;
  storeEdition: boolean;
}): RuntimeCapabilities {
  const { inShell, phone, storeEdition } = input;
  return {
    runtime: inShell ? (phone ? "mobile" : "desktop") : "web",
    localDisk: inShell && input.hasPrimaryVolume,
    p2pSync: inShell,
    osClipboard: inShell && !phone,
    nativeWebviewPopout: inShell && !phone,
    appUpdates: inShell && !storeEdition,
    storeMobileRestricted: storeEdition,
  };
}
