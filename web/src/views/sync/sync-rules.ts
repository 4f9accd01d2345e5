// The folder-sync view's pure rules: the records it reads, the masked key, local locations for
// the commander, machine names from the device directory, the files filter, the visibility
// changes and the form numbers.
import { trfFrom } from "../../i18n/translate";
import type { RelayStatus } from "../../helpers/relay-status";

export interface SyncPeer {
  endpoint_id: string;
  short_id?: string;
  device_name?: string;
  online?: boolean;
  connection_kind?: string;
  remote_addr?: string | null;
  rtt_ms?: number | null;
  file_count?: number;
}

export interface FolderVisibility {
  mode: string;
  allowed_peers?: string[];
  read_only_peers?: string[];
}

export interface SyncFolder {
  name: string;
  file_count?: number;
  total_bytes?: number;
  visible_on_peers?: string[];
  visibility?: FolderVisibility;
}

export interface SyncFile {
  path: string;
  size?: number;
  local_only?: boolean;
  synced_peers?: number;
  total_peers?: number;
  missing_peers?: string[];
}

export interface TrashItem {
  id?: string;
  stamp: string;
  rel_path: string;
  size?: number;
}

export interface ActiveTransfer {
  direction: string;
  file_path: string;
  peer_name?: string;
  bytes_done?: number;
  total_bytes?: number;
  speed_bps?: number;
}

export interface SyncDashboard {
  engine_mode?: string;
  status?: { endpoint_id?: string; paused?: boolean; state_label?: string; last_sync?: string | null };
  device_name?: string;
  sync_dir?: string;
  sync_interval_secs?: number;
  last_error?: string | null;
  key?: string | null;
  peers?: SyncPeer[];
  folders?: SyncFolder[];
  files?: SyncFile[];
  trash?: TrashItem[];
  active_transfer?: ActiveTransfer | null;
  // What the last scan left out (ignore rules, reserved names, the top-level .git, names that are
  // not UTF-8 or hold a backslash, symbolic links): the count and the first paths, a folder
  // ending in "/", with the reason of those the ignore rules did not keep out.
  left_out_count?: number;
  left_out?: string[];
  left_out_reasons?: Record<string, string>;
  // How the running engine's endpoint reaches the network mode's relay; null without an engine.
  relay?: RelayStatus | null;
}

export interface StaticPeer {
  node_id: string;
  label?: string;
  addrs?: string[];
}

export interface MeshState {
  local_invite_uri?: string;
  static_peers?: StaticPeer[];
}

export interface DeviceRecord {
  id: string;
  device_name?: string;
  custom_name?: string;
  color?: string;
  group_name?: string;
  physical_location?: string;
  owner_name?: string;
  description?: string;
  notes?: string;
  peer_id?: string;
}

export interface PartnerGrant {
  id: string;
  partner_name: string;
  partner_org?: string;
  shared_folder: string;
  access_mode: string;
  revoked?: boolean;
}

export interface PartnerIncomingTunnel {
  id: string;
  host_label?: string;
  shared_folder: string;
  access_mode: string;
}

export interface PartnerState {
  grants: PartnerGrant[];
  incoming: PartnerIncomingTunnel[];
  /** Set while a damaged partners.json lies set aside and nothing was saved since. */
  damaged_file_notice?: string;
}

export const kBridgedMode = "bridged_v056";
export const kAccessModes = ["read_only", "drop_box", "read_write"] as const;
export const kVisibilityModes = ["shared_all", "local_only", "selected_peers"] as const;
export type FilesFilter = "all" | "synced" | "pending" | "local";

/** Hidden: the first 7 characters, twelve bullets and the last 4; shown: the whole key. */
export function maskedKey(key: string | null | undefined, revealed: boolean): string {
  if (!key) return "—";
  if (revealed) return key;
  return `${key.slice(0, 7)}${"•".repeat(12)}${key.slice(-4)}`;
}

/** A path of the service's machine as a location the commander opens. */
export function localLocation(path: string): string {
  const slashed = path.replace(/\\/g, "/");
  return slashed.startsWith("/") ? `local://${slashed}` : `local:///${slashed}`;
}

export function folderLocation(syncDir: string, folder?: string): string {
  return localLocation(folder === undefined ? syncDir : `${syncDir.replace(/[\\/]+$/, "")}/${folder}`);
}

function sameName(a: string | undefined, b: string | undefined): boolean {
  const left = (a ?? "").trim().toLowerCase();
  return left !== "" && left === (b ?? "").trim().toLowerCase();
}

/** The device record of a machine: by endpoint id against `peer_id`, then by device name. */
export function matchDevice(
  devices: readonly DeviceRecord[],
  endpointId: string | undefined,
  deviceName: string | undefined,
): DeviceRecord | undefined {
  if (endpointId) {
    const byPeer = devices.find((device) => device.peer_id && device.peer_id === endpointId);
    if (byPeer) return byPeer;
  }
  return devices.find((device) => sameName(deviceName, device.device_name) || sameName(deviceName, device.id));
}

/** The record's custom name, with the announced name after it in parentheses when it differs. */
export function machineName(device: DeviceRecord | undefined, announced: string | undefined): string {
  const custom = device?.custom_name?.trim() ?? "";
  const name = announced?.trim() ?? "";
  if (custom === "") return name;
  return name !== "" && name !== custom ? `${custom} (${name})` : custom;
}

/** The drive inventory's key of this machine: its device record, else the local machine's key. */
export function selfDeviceKey(device: DeviceRecord | undefined): string {
  return device?.id ?? "__local__";
}

/** The drive inventory's key of a peer: its device record, else its endpoint id, else its name. */
export function peerDeviceKey(device: DeviceRecord | undefined, peer: SyncPeer): string {
  return device?.id ?? (peer.endpoint_id || peer.device_name || "");
}

export function filterFiles(files: readonly SyncFile[], filter: FilesFilter, pathFilter: string): SyncFile[] {
  const needle = pathFilter.trim().toLowerCase();
  return files.filter((file) => {
    if (needle !== "" && !file.path.toLowerCase().includes(needle)) return false;
    const synced = (file.synced_peers ?? 0) >= (file.total_peers ?? 0);
    if (filter === "local") return file.local_only === true;
    if (filter === "synced") return !file.local_only && synced;
    if (filter === "pending") return !file.local_only && !synced;
    return true;
  });
}

export const kShownFiles = 200;

export function transferPercent(transfer: ActiveTransfer): number {
  const total = transfer.total_bytes ?? 0;
  if (total <= 0) return 0;
  return Math.min(100, Math.round(((transfer.bytes_done ?? 0) / total) * 100));
}

export interface PermissionBody {
  folder: string;
  mode: string;
  allowed_peers: string[];
  read_only_peers: string[];
}

/** The body of a visibility change: switching to `selected_peers` without an allowed list
 *  shares the folder with every peer known now. */
export function visibilityChange(folder: SyncFolder, mode: string, peers: readonly SyncPeer[]): PermissionBody {
  const allowed = folder.visibility?.allowed_peers ?? [];
  let allowedPeers: string[] = [];
  if (mode === "selected_peers")
    allowedPeers = allowed.length > 0 ? [...allowed] : peers.map((peer) => peer.endpoint_id);
  return {
    folder: folder.name,
    mode,
    allowed_peers: allowedPeers,
    read_only_peers: [...(folder.visibility?.read_only_peers ?? [])],
  };
}

function toggled(list: readonly string[], id: string): string[] {
  return list.includes(id) ? list.filter((item) => item !== id) : [...list, id];
}

export function allowedTick(folder: SyncFolder, peerId: string): PermissionBody {
  return {
    folder: folder.name,
    mode: "selected_peers",
    allowed_peers: toggled(folder.visibility?.allowed_peers ?? [], peerId),
    read_only_peers: [...(folder.visibility?.read_only_peers ?? [])],
  };
}

export function readOnlyTick(folder: SyncFolder, peerId: string): PermissionBody {
  return {
    folder: folder.name,
    mode: "selected_peers",
    allowed_peers: [...(folder.visibility?.allowed_peers ?? [])],
    read_only_peers: toggled(folder.visibility?.read_only_peers ?? [], peerId),
  };
}

/** Days of a partner invitation: 1 to 365, 30 when not a number or 0. */
export function ttlDays(text: string): number {
  const value = Math.trunc(Number(text));
  if (!Number.isFinite(value) || value === 0) return 30;
  return Math.min(365, Math.max(1, value));
}

/** The sync cycle in seconds: at least 3, 15 when not a number or 0. */
export function intervalSecs(text: string | number | undefined | null): number {
  const value = Math.trunc(Number(text));
  if (!Number.isFinite(value) || value === 0) return 15;
  return Math.max(3, value);
}

/** The largest cycle the page sends: a whole number above it is no longer the one typed (past
 *  2^53), and the service refuses one past 2^64 or written in exponent form (from 10^21). */
export const kMaxIntervalSecs = Number.MAX_SAFE_INTEGER;

/** Whether the cycle field holds a number above kMaxIntervalSecs (infinity included). */
export function intervalTooLarge(text: string): boolean {
  return Math.trunc(Number(text)) > kMaxIntervalSecs;
}

/** The saved peer's line: its label with its first address (else the node id's start). */
export function staticPeerLine(peer: StaticPeer): string {
  const where = peer.addrs?.[0] ?? peer.node_id.slice(0, 8);
  return `${peer.label ?? peer.node_id.slice(0, 8)} (${where})`;
}

const kStateLabels: Record<string, [string, string]> = {
  "Online — várakozás társgépre": ["Online — várakozás társgépre", "Online — waiting for a peer"],
  "Online — szinkronizálás…": ["Online — szinkronizálás…", "Online — syncing…"],
  "Online — szinkronizálva": ["Online — szinkronizálva", "Online — synced"],
  "Online — naprakész": ["Online — naprakész", "Online — up to date"],
  "Csatlakozás a hálózathoz…": ["Csatlakozás a hálózathoz…", "Connecting to the network…"],
  Szüneteltetve: ["Szüneteltetve", "Paused"],
  Online: ["Online", "Online"],
  "Indítás…": ["Indítás…", "Starting…"],
  // the dashboard's own label while the engine is switched off or not running
  Kikapcsolva: ["Kikapcsolva", "Disabled"],
  "Nem elérhető": ["Nem elérhető", "Unavailable"],
};

/** The engine's state label (the engine words it in Hungarian) in the page's language. */
export function stateLabel(label: string | undefined, tr: (hu: string, en: string) => string): string {
  if (!label) return "—";
  const pair = kStateLabels[label];
  if (pair) return tr(pair[0], pair[1]);
  const active = /^Online \((\d+) aktív gép\)$/.exec(label);
  const trf = trfFrom(tr);
  if (active) return trf("Online ({0} aktív gép)", "Online ({0} active machines)", [active[1]]);
  if (label.startsWith("Hiba: ")) return trf("Hiba: {0}", "Error: {0}", [label.slice("Hiba: ".length)]);
  return label;
}

/** A one-line form's submission: nothing for a blank text, else `action` with the trimmed text;
 *  `onDone` follows only when the action reports success (it clears or closes the form). */
export function submitText(text: string, action: (text: string) => Promise<boolean>, onDone: () => void): void {
  const trimmed = text.trim();
  if (trimmed === "") return;
  void action(trimmed).then((ok) => ok && onDone());
}
