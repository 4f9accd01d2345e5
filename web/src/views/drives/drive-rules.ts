// The drive inventory's pure rules: this machine's name, drives grouped into machines, the
// list's filters, storage-mode labels, scan labels and timers.
import { codeWords, type CodeWords } from "../../components/coded-words";
import type { SmartCopyHandOver } from "../../shell/views";
import { toLocation } from "../picker/paths";

export interface SharePolicy {
  cloud_sync_mode?: string;
  cloud_sync_opt_in?: boolean;
  own_devices?: boolean;
  shared_friend_subs?: string[];
  shared_group_ids?: string[];
  shared_org_ids?: string[];
  shared_workspace_ids?: string[];
  [key: string]: unknown;
}

/** The names and owner the user gives a drive or a machine. */
export interface OwnLabels {
  custom_name?: string;
  color?: string;
  group_name?: string;
  physical_location?: string;
  owner_contact_id?: string;
  owner_name?: string;
  description?: string;
}

export interface DriveSummary extends OwnLabels {
  id: string;
  label: string;
  hardware_fingerprint?: string;
  serial_masked?: string;
  generic_bridge_warning?: boolean;
  model?: string;
  manufacturer?: string;
  bus_type?: string;
  is_removable?: boolean;
  is_online?: boolean;
  last_mount_path?: string;
  last_device_name?: string;
  last_user_label?: string;
  total_bytes?: number;
  available_bytes?: number;
  used_bytes?: number;
  file_count?: number;
  last_scan_ms?: number;
  last_bitrot_count?: number;
  cloud_sync_opt_in?: boolean;
  share_policy?: SharePolicy;
}

export interface DeviceRecord extends OwnLabels {
  id: string;
  device_name?: string;
  notes?: string;
  peer_id?: string;
  os?: string;
}

export interface DashboardPeer {
  device_name?: string;
  short_id?: string;
  endpoint_id?: string;
  online?: boolean;
  connection_kind?: string;
}

export interface SyncDashboardLite {
  device_name?: string;
  status?: { endpoint_id?: string };
  peers?: DashboardPeer[];
}

export interface Machine {
  key: string;
  name: string;
  peerId?: string;
  local: boolean;
  online: boolean;
  users: string[];
  drives: DriveSummary[];
  device?: DeviceRecord;
  alias?: string;
  osHint?: string;
  connectionKind?: string;
}

export const kLocalKey = "__local__";
const kLegacyNode = "varmello-node";

export const isRemoteDrive = (drive: DriveSummary) => drive.id.startsWith("remote::");
export const driveName = (drive: DriveSummary) => drive.custom_name?.trim() || drive.label;

/** This machine's name: the dashboard's, else a local drive's device name, else the fallback. */
export function localMachineName(
  dashboard: SyncDashboardLite | null,
  drives: readonly DriveSummary[],
  fallback: string,
): string {
  const own = dashboard?.device_name?.trim() ?? "";
  if (own && own.toLowerCase() !== kLegacyNode) return own;
  const usable = (drive: DriveSummary) =>
    !isRemoteDrive(drive) && !!drive.last_device_name && drive.last_device_name.toLowerCase() !== kLegacyNode;
  return (
    drives.find((drive) => usable(drive) && drive.is_online)?.last_device_name ??
    drives.find(usable)?.last_device_name ??
    fallback
  );
}

const looksWindows = (drive: DriveSummary) => /^[A-Za-z]:[\\/]/.test(drive.last_mount_path || drive.label || "");

/** Drives grouped by machine: this machine first, then online ones, then by name. */
export function groupMachines(
  drives: readonly DriveSummary[],
  devices: readonly DeviceRecord[],
  dashboard: SyncDashboardLite | null,
  localName: string,
  remoteName: string,
  locale = "en",
): Machine[] {
  const machines = new Map<string, Machine>();
  const findDevice = (name: string, peerId?: string) =>
    (peerId ? devices.find((device) => device.peer_id === peerId) : undefined) ??
    devices.find(
      (device) =>
        (device.device_name ?? "").toLowerCase() === name.toLowerCase() ||
        device.id.toLowerCase() === name.toLowerCase(),
    );
  const add = (name: string, local: boolean, peerId?: string): Machine => {
    const key = local ? kLocalKey : name.toLowerCase();
    const existing = machines.get(key);
    if (existing) {
      existing.peerId ??= peerId;
      existing.device ??= findDevice(name, peerId);
      return existing;
    }
    const machine: Machine = {
      key,
      name,
      peerId,
      local,
      online: local,
      users: [],
      drives: [],
      device: findDevice(name, peerId),
    };
    machines.set(key, machine);
    return machine;
  };
  add(localName, true, dashboard?.status?.endpoint_id || undefined);
  for (const drive of drives) {
    const deviceName = drive.last_device_name ?? "";
    const local =
      !isRemoteDrive(drive) && (drive.is_online || !deviceName || deviceName.toLowerCase() === localName.toLowerCase());
    const machine = local ? machines.get(kLocalKey)! : add(deviceName || remoteName, false);
    machine.drives.push(drive);
    if (drive.is_online) machine.online = true;
    if (drive.last_user_label && !machine.users.includes(drive.last_user_label))
      machine.users.push(drive.last_user_label);
    if (!machine.osHint && looksWindows(drive)) machine.osHint = "windows";
  }
  for (const peer of dashboard?.peers ?? []) {
    const name = peer.device_name || peer.short_id || "";
    if (!name) continue;
    if (name.toLowerCase() === kLegacyNode) {
      const windows = [...machines.values()].find((machine) => !machine.local && machine.drives.some(looksWindows));
      const device = findDevice(name, peer.endpoint_id);
      if (windows && (!device?.os || device.os.toLowerCase().includes("windows"))) {
        if (peer.online) windows.online = true;
        windows.peerId ??= peer.endpoint_id;
        windows.alias ??= kLegacyNode;
        windows.osHint ??= "windows";
        windows.connectionKind ??= peer.connection_kind;
        windows.device ??= device;
        continue;
      }
    }
    const machine = add(name, false, peer.endpoint_id);
    if (peer.online) machine.online = true;
    machine.connectionKind = peer.connection_kind;
    machine.osHint ??= machine.device?.os;
  }
  for (const device of devices) {
    const name = (device.device_name ?? "").trim();
    const lower = name.toLowerCase();
    if (!lower || lower === localName.toLowerCase() || machines.has(lower)) continue;
    if (
      lower === kLegacyNode &&
      [...machines.values()].some(
        (machine) => machine.alias === kLegacyNode || (device.peer_id && machine.peerId === device.peer_id),
      )
    )
      continue;
    add(name, false, device.peer_id);
  }
  const collator = new Intl.Collator(locale);
  const list = [...machines.values()];
  for (const machine of list) {
    machine.drives.sort(
      (a, b) =>
        Number(!!b.is_online) - Number(!!a.is_online) ||
        Number(!!a.is_removable) - Number(!!b.is_removable) ||
        collator.compare(driveName(a), driveName(b)),
    );
  }
  return list.sort(
    (a, b) =>
      Number(b.local) - Number(a.local) ||
      Number(b.online) - Number(a.online) ||
      collator.compare(a.device?.custom_name || a.name, b.device?.custom_name || b.name),
  );
}

export interface MachineFilter {
  search: string;
  group: string; // "all" or a group name
  onlineOnly: boolean;
}

/** The machines and drives the list shows under the search, group and online filters. */
export function filterMachines(machines: readonly Machine[], filter: MachineFilter): Machine[] {
  const text = filter.search.trim().toLowerCase();
  const contains = (values: Array<string | undefined>) =>
    values.some((value) => (value ?? "").toLowerCase().includes(text));
  const result: Machine[] = [];
  for (const machine of machines) {
    const machineGroup = machine.device?.group_name ?? "";
    const searchHit =
      !text ||
      contains([
        machine.name,
        machine.alias,
        machine.device?.custom_name,
        machine.device?.group_name,
        machine.device?.physical_location,
        machine.device?.owner_name,
      ]);
    const groupHit = filter.group === "all" || machineGroup === filter.group;
    const drives = machine.drives.filter((drive) => {
      if (filter.onlineOnly && !drive.is_online) return false;
      if (filter.group !== "all" && (drive.group_name || machineGroup) !== filter.group) return false;
      if (searchHit && groupHit) return true;
      return (
        !!text &&
        contains([
          drive.label,
          drive.custom_name,
          drive.group_name,
          drive.physical_location,
          drive.owner_name,
          drive.model,
          drive.manufacturer,
          drive.last_mount_path,
          drive.serial_masked,
        ])
      );
    });
    if (drives.length === 0 && ((filter.group !== "all" && !groupHit) || filter.onlineOnly || !searchHit)) continue;
    result.push({ ...machine, drives });
  }
  return result;
}

/** The group names of the device records and drives, trimmed and sorted. */
export function groupNames(devices: readonly DeviceRecord[], drives: readonly DriveSummary[]): string[] {
  const names = new Set<string>();
  for (const value of [...devices.map((d) => d.group_name), ...drives.map((d) => d.group_name)]) {
    const name = (value ?? "").trim();
    if (name) names.add(name);
  }
  return [...names].sort();
}

export function driveMode(drive: DriveSummary): string {
  return drive.share_policy?.cloud_sync_mode || (drive.cloud_sync_opt_in ? "structure_only" : "off");
}

export function usedPercent(drive: DriveSummary): number | null {
  const total = drive.total_bytes ?? 0;
  if (total <= 0) return null;
  return Math.min(100, Math.max(0, Math.round(((total - (drive.available_bytes ?? 0)) / total) * 100)));
}

export interface ScanStage {
  status?: string;
  detail?: string;
  elapsed_ms?: number;
  current_path?: string;
  files_seen?: number;
  folders_seen?: number;
  bytes_seen?: number;
  hashed_files?: number;
  skipped_unchanged?: number;
  bitrot_count?: number;
}

export interface ScanProgress {
  scan_id: string;
  drive_id?: string;
  label?: string;
  mount_path?: string;
  force_rehash?: boolean;
  status: string;
  started_at_ms?: number;
  finished_at_ms?: number | null;
  stage_hardware?: ScanStage;
  stage_tree?: ScanStage;
  stage_hash?: ScanStage;
}

type Tr = (hu: string, en: string) => string;

export function scanStageLabel(scan: ScanProgress, tr: Tr): string {
  if (scan.status === "failed") return tr("Sikertelen", "Failed");
  if (scan.status === "completed") return tr("3/3 Kész", "3/3 Done");
  if (scan.stage_hash?.status === "running") return tr("3/3 BLAKE3 hash", "3/3 BLAKE3");
  if (scan.stage_tree?.status === "running") return tr("2/3 Könyvtárfa", "2/3 Tree Walk");
  return tr("1/3 Hardver", "1/3 Hardware");
}

/** "mm:ss.t" from the scan's start to its end (or now). */
export function scanClock(scan: ScanProgress, now: number): string {
  const elapsed = Math.max(0, (scan.finished_at_ms || now) - (scan.started_at_ms ?? now));
  const minutes = Math.floor(elapsed / 60_000);
  const seconds = Math.floor((elapsed % 60_000) / 1000);
  const tenths = Math.floor((elapsed % 1000) / 100);
  return `${String(minutes).padStart(2, "0")}:${String(seconds).padStart(2, "0")}.${tenths}`;
}

// The file categories of the drive's stats, which the service names in Hungarian.
const kCategories: CodeWords = {
  "Képek / Fotók": ["Képek / Fotók", "Images / Photos"],
  Videók: ["Videók", "Videos"],
  "Hang / Zene": ["Hang / Zene", "Audio / Music"],
  Dokumentumok: ["Dokumentumok", "Documents"],
  "Archívumok & Telepítők": ["Archívumok & Telepítők", "Archives & Installers"],
  "Kód & Adat": ["Kód & Adat", "Code & Data"],
  Egyéb: ["Egyéb", "Other"],
};

/** A file category of the drive's stats in the page's language (the service names it in Hungarian). */
export function categoryLabel(category: string, tr: Tr): string {
  return codeWords(kCategories, category, tr) ?? category;
}

// The change events' types, in the words of the newest scan's counts.
const kChangeTypes: CodeWords = {
  added: ["új", "added"],
  modified: ["módosult", "modified"],
  deleted: ["törölve", "deleted"],
  renamed: ["áthelyezve", "moved"],
};

/** A change event's type in the page's language, in the words of the newest scan's counts. */
export function changeTypeLabel(type: string, tr: Tr): string {
  return codeWords(kChangeTypes, type, tr) ?? type;
}

export interface OwnerCompany {
  id: string;
  name: string;
}

export interface OwnerContact {
  id: string;
  name: string;
  company?: string;
}

export interface OwnerOption {
  value: string;
  label: string;
}

/** The owner picker's entries: the companies ("cmp:" and the id), then the contacts ("per:" and
 *  the id, their company in parentheses when they have one). */
export function ownerOptions(companies: readonly OwnerCompany[], contacts: readonly OwnerContact[]): OwnerOption[] {
  return [
    ...companies.map((company) => ({ value: `cmp:${company.id}`, label: company.name })),
    ...contacts.map((contact) => ({
      value: `per:${contact.id}`,
      label: contact.company?.trim() ? `${contact.name} (${contact.company.trim()})` : contact.name,
    })),
  ];
}

/** What smart copy is handed for a path on a drive and an optional destination path. */
export function smartCopyHandOverOf(source: string, destination?: string): SmartCopyHandOver {
  return { sources: [toLocation(source)], destDir: destination ? toLocation(destination) : "" };
}

/**
 * The drive another module asked to show: the first drive whose mount path (with forward
 * slashes) is the focus path or, for a path other than "/", lies below it; else the first drive
 * of the machine the device key names (its key, name, alias, peer id, or its device record's id,
 * name or custom name, without case), which is to be expanded. Null when nothing matches.
 */
export function focusedDrive(
  drives: readonly DriveSummary[],
  machines: readonly Machine[],
  focus: { mountPath?: string; deviceKey?: string },
): { driveId: string | null; machineKey: string | null } | null {
  const path = (focus.mountPath ?? "").trim().replace(/\\/g, "/");
  if (path) {
    const slashed = (drive: DriveSummary) => (drive.last_mount_path ?? "").replace(/\\/g, "/");
    const hit =
      drives.find((drive) => slashed(drive) === path) ??
      (path !== "/" ? drives.find((drive) => slashed(drive) !== "" && slashed(drive).startsWith(path)) : undefined);
    if (hit) return { driveId: hit.id, machineKey: null };
  }
  const key = (focus.deviceKey ?? "").trim().toLowerCase();
  if (!key) return null;
  const machine = machines.find((row) =>
    [row.key, row.name, row.alias, row.peerId, row.device?.id, row.device?.device_name, row.device?.custom_name].some(
      (value) => (value ?? "").toLowerCase() === key,
    ),
  );
  return machine ? { driveId: machine.drives[0]?.id ?? null, machineKey: machine.key } : null;
}
