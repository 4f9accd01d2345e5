// The system monitor view's pure rules: the 60-sample history, the chart path, the uptime text,
// application initials, peer reachability and the rule helpers the tabs share.

export interface MonitorAccelerator {
  name: string;
  vendor: string;
  kind: string;
  backend: string;
  vram_total_mb?: number | null;
  vram_used_mb?: number | null;
  utilization_pct?: number | null;
  temp_celsius?: number | null;
  clock_mhz?: number | null;
  power_watts?: number | null;
  driver_or_fw?: string | null;
  memory_util_pct?: number | null;
  engine_3d_pct?: number | null;
  engine_compute_pct?: number | null;
  engine_copy_pct?: number | null;
  engine_video_pct?: number | null;
  detail: string;
}

export interface MonitorPeer {
  id: string;
  name: string;
  os: string;
  online: boolean;
  connection_kind: string;
  remote_addr?: string | null;
  rtt_ms?: number | null;
  is_self: boolean;
  custom_name?: string;
  ownership_kind?: string;
  reachability_kind?: string;
  device_id?: string;
  group_name?: string;
  color?: string;
  owner_name?: string;
  owner_contact_id?: string;
  owner_company_id?: string;
  allowed_contact_ids?: string[];
}

/** A device directory record, the fields the machine dialog reads. */
export interface DeviceRecord {
  id: string;
  device_name: string;
  custom_name?: string;
  color?: string;
  peer_id?: string;
  owner_name?: string;
  notes?: string;
  physical_location?: string;
  group_name?: string;
  owner_contact_id?: string;
  owner_company_id?: string;
  allowed_contact_ids?: string[];
}

export interface NamedEntry {
  id: string;
  name: string;
}

/** The machine dialog's working copy. */
export interface MachineForm {
  id: string;
  peerId: string;
  remote: boolean;
  device_name: string;
  custom_name: string;
  color: string;
  group_name: string;
  physical_location: string;
  owner_company_id: string;
  owner_contact_id: string;
  owner_name: string;
  allowed_contact_ids: string[];
  notes: string;
}

export const kMachineColors = [
  "#2563EB",
  "#059669",
  "#0284C7",
  "#7C3AED",
  "#D97706",
  "#EA580C",
  "#DB2777",
  "#475569",
] as const;

/** The device record of a peer (by device id, then peer id, then name without case) or, for this
 *  machine without a peer, by the host name. An empty id or name names no record: this machine's
 *  peer has an empty id, as has every directory machine never seen as a peer, and taking the first
 *  of those would edit (and save over) another machine's record. */
export function findDeviceRecord(
  devices: DeviceRecord[],
  peer: MonitorPeer | null,
  hostname: string,
): DeviceRecord | undefined {
  const byName = (name: string) =>
    name ? devices.find((d) => d.device_name.toLowerCase() === name.toLowerCase()) : undefined;
  if (!peer) return byName(hostname);
  return (
    (peer.device_id ? devices.find((d) => d.id === peer.device_id) : undefined) ??
    (peer.id ? devices.find((d) => d.peer_id === peer.id) : undefined) ??
    byName(peer.name)
  );
}

/** The dialog's starting values for a peer or for this machine (`peer` null). */
export function machineForm(
  devices: DeviceRecord[],
  peer: MonitorPeer | null,
  hostname: string,
  remote: boolean,
): MachineForm {
  const record = findDeviceRecord(devices, peer, hostname);
  return {
    id: record?.id || peer?.device_id || "",
    peerId: peer?.id ?? "",
    remote,
    device_name: record?.device_name || peer?.name || hostname || "local-host",
    custom_name: record?.custom_name ?? peer?.custom_name ?? "",
    color: record?.color || peer?.color || "#2563EB",
    group_name: record?.group_name ?? peer?.group_name ?? "",
    physical_location: record?.physical_location ?? "",
    owner_company_id: record?.owner_company_id ?? peer?.owner_company_id ?? "",
    owner_contact_id: record?.owner_contact_id ?? peer?.owner_contact_id ?? "",
    owner_name: record?.owner_name ?? peer?.owner_name ?? "",
    allowed_contact_ids: [...(record?.allowed_contact_ids ?? peer?.allowed_contact_ids ?? [])],
    notes: record?.notes ?? "",
  };
}

/** The owner name saved: the typed one, else the chosen contact's, else the chosen company's. */
export function machineOwnerName(form: MachineForm, contacts: NamedEntry[], companies: NamedEntry[]): string {
  const typed = form.owner_name.trim();
  if (typed) return typed;
  const contact = contacts.find((c) => c.id === form.owner_contact_id);
  if (contact) return contact.name;
  return companies.find((c) => c.id === form.owner_company_id)?.name ?? "";
}

/** A peer's shown owner: its owner company's name, else its owner contact's, else its owner name. */
export function peerOwner(peer: MonitorPeer, contacts: NamedEntry[], companies: NamedEntry[]): string {
  return (
    companies.find((c) => c.id === peer.owner_company_id)?.name ??
    contacts.find((c) => c.id === peer.owner_contact_id)?.name ??
    peer.owner_name ??
    ""
  );
}

export interface MonitorRules {
  alerts_enabled: boolean;
  audit_on_trigger: boolean;
  disk_free_pct_min: number;
  ram_used_pct_max: number;
  cpu_used_pct_max: number;
  lan_rtt_ms_max: number;
  internet_mbps_min: number;
  notify_in_app: boolean;
  notify_murrowen: boolean;
  notify_os_badge: boolean;
  alert_on_peer_offline: boolean;
  security_section_enabled: boolean;
  enabled_security_plugins: Record<string, boolean>;
  watched_apps: string[];
  alert_channel_ids: string[];
}

export const kDefaultRules: MonitorRules = {
  alerts_enabled: true,
  audit_on_trigger: true,
  disk_free_pct_min: 10,
  ram_used_pct_max: 88,
  cpu_used_pct_max: 92,
  lan_rtt_ms_max: 50,
  internet_mbps_min: 10,
  notify_in_app: true,
  notify_murrowen: false,
  notify_os_badge: true,
  alert_on_peer_offline: false,
  security_section_enabled: true,
  enabled_security_plugins: {},
  watched_apps: [],
  alert_channel_ids: [],
};

export interface HistorySample {
  ts: number;
  cpu: number;
  ram: number;
  netKbps: number;
  gpus: number[];
}

export const kHistoryLength = 60;

const clamp = (value: number) => Math.min(100, Math.max(0, Number.isFinite(value) ? value : 0));

/** One accelerator's load: its utilisation, else its used share of video memory. */
export function acceleratorPercent(accelerator: MonitorAccelerator): number {
  if (accelerator.utilization_pct != null) return clamp(accelerator.utilization_pct);
  const total = accelerator.vram_total_mb ?? 0;
  const used = accelerator.vram_used_mb;
  if (total > 0 && used != null) return Math.min(100, Math.round((used / total) * 100));
  return 0;
}

interface SnapshotFigures {
  collected_at_ms: number;
  cpu_usage_pct: number;
  ram_used_pct: number;
  networks: Array<{ rx_kbps: number; tx_kbps: number }>;
  accelerators: MonitorAccelerator[];
}

/** The history with one more sample, keeping the newest 60. */
export function appendHistory(history: HistorySample[], snapshot: SnapshotFigures): HistorySample[] {
  const sample: HistorySample = {
    ts: snapshot.collected_at_ms,
    cpu: clamp(snapshot.cpu_usage_pct),
    ram: clamp(snapshot.ram_used_pct),
    netKbps: snapshot.networks.reduce((sum, n) => sum + (n.rx_kbps || 0) + (n.tx_kbps || 0), 0),
    gpus: snapshot.accelerators.map(acceleratorPercent),
  };
  const next = [...history, sample];
  return next.length > kHistoryLength ? next.slice(next.length - kHistoryLength) : next;
}

/** The width of every chart's drawing space; the small charts are 32 high, the large one 128. */
export const kChartWidth = 420;

/**
 * An SVG polyline of values over a width x height space: the values spread evenly over the
 * width (a single value is drawn twice so that a flat line shows), each at
 * y = height − min(max(v, 0), top) ÷ top × (height − 8) − 4.
 */
export function chartPoints(values: number[], width: number, height: number, top = 100): string {
  if (values.length === 0) return "";
  const drawn = values.length === 1 ? [values[0], values[0]] : values;
  const scale = top > 0 ? top : 100;
  const last = Math.max(1, drawn.length - 1);
  return drawn
    .map((value, index) => {
      const x = (index / last) * width;
      const y = height - (Math.min(Math.max(value, 0), scale) / scale) * (height - 8) - 4;
      return `${x.toFixed(1)},${y.toFixed(1)}`;
    })
    .join(" ");
}

/** The top of the network chart: the largest total rate in the history, at least 100 KB/s. */
export function networkTop(history: readonly HistorySample[]): number {
  return Math.max(100, ...history.map((sample) => sample.netKbps));
}

export function uptimeText(seconds: number): string {
  const d = Math.floor(seconds / 86400);
  const h = Math.floor((seconds % 86400) / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  if (d > 0) return `${d}d ${h}h ${m}m`;
  if (h > 0) return `${h}h ${m}m`;
  return `${m}m`;
}

/** Two letters for an application without an icon. */
export function appInitials(name: string): string {
  const words = name.split(/[\s._-]+/).filter(Boolean);
  if (words.length >= 2) return (words[0][0] + words[1][0]).toUpperCase();
  const trimmed = name.trim();
  return trimmed ? trimmed.slice(0, 2).toUpperCase() : "AP";
}

export type Reachability = "local" | "lan" | "internet" | "offline";

export function peerReachability(peer: MonitorPeer): Reachability {
  const kind = peer.reachability_kind as Reachability | undefined;
  if (kind === "local" || kind === "lan" || kind === "internet" || kind === "offline") return kind;
  if (peer.is_self) return "local";
  if (!peer.online) return "offline";
  return peer.connection_kind === "lan" ? "lan" : "internet";
}

/** The watched list with `name` added, or removed when it is there (compared without case). */
export function toggleWatched(watched: string[], name: string): string[] {
  const lower = name.toLowerCase();
  return watched.some((w) => w.toLowerCase() === lower)
    ? watched.filter((w) => w.toLowerCase() !== lower)
    : [...watched, name];
}

/** Rows with a PID above 1 offer the stop buttons. */
export function canStop(pid: number | null | undefined): boolean {
  return typeof pid === "number" && pid > 1;
}

export interface SoftwareLike {
  name: string;
  publisher: string;
  category: string;
  is_running: boolean;
  cpu_pct: number;
  memory_bytes: number;
  smart_watch: boolean;
}
export type SoftwareFilter = "all" | "running" | "watched";
export type SoftwareSort = "running" | "cpu" | "ram" | "name";

/** The software tab's list: the filter, the search over name, publisher and category, the sort. */
export function visibleSoftware<T extends SoftwareLike>(
  items: T[],
  filter: SoftwareFilter,
  search: string,
  sort: SoftwareSort,
  publisher = "all",
): T[] {
  const needle = search.trim().toLowerCase();
  const byName = (a: T, b: T) => a.name.localeCompare(b.name);
  const kept = items.filter(
    (item) =>
      (filter === "all" || (filter === "running" ? item.is_running : item.smart_watch)) &&
      (publisher === "all" || (item.publisher ?? "").trim() === publisher) &&
      (!needle || [item.name, item.publisher, item.category].some((text) => text.toLowerCase().includes(needle))),
  );
  const order: Record<SoftwareSort, (a: T, b: T) => number> = {
    cpu: (a, b) => b.cpu_pct - a.cpu_pct || byName(a, b),
    ram: (a, b) => b.memory_bytes - a.memory_bytes || byName(a, b),
    running: (a, b) => Number(b.is_running) - Number(a.is_running) || b.cpu_pct - a.cpu_pct || byName(a, b),
    name: byName,
  };
  return [...kept].sort(order[sort]);
}

export type SensorFilter = "all" | "active" | "warning" | "inactive";

/** Whether a sensor passes the security filter; with the master switch off none is enabled. */
export function sensorPasses(
  sensor: { status: string; enabled: boolean },
  filter: SensorFilter,
  sectionOn: boolean,
): boolean {
  const enabled = sensor.enabled !== false && sectionOn;
  if (filter === "all") return true;
  if (filter === "active") return enabled && sensor.status === "active";
  if (filter === "warning") return enabled && sensor.status === "warning";
  return !enabled || sensor.status === "not_installed" || sensor.status === "inactive";
}

export type FleetFilter = "all" | "lan" | "internet" | "own" | "shared" | "offline";

/** The fleet list: other machines, without an offline "localhost", by filter and search. */
export function visibleFleet(peers: MonitorPeer[], filter: FleetFilter, search: string, group = "all"): MonitorPeer[] {
  const needle = search.trim().toLowerCase();
  return peers.filter((peer) => {
    if (peer.is_self) return false;
    if (!peer.online && peer.name.trim().toLowerCase() === "localhost") return false;
    if (group !== "all" && (peer.group_name ?? "").trim() !== group) return false;
    const reach = peerReachability(peer);
    const passes =
      filter === "all" ||
      (filter === "own" && peer.ownership_kind !== "shared") ||
      (filter === "shared" && peer.ownership_kind === "shared") ||
      (filter === "lan" && (reach === "lan" || reach === "local")) ||
      (filter === "internet" && reach === "internet") ||
      (filter === "offline" && reach === "offline");
    const text = [
      peer.name,
      peer.custom_name ?? "",
      peer.group_name ?? "",
      peer.owner_name ?? "",
      peer.remote_addr ?? "",
      peer.os,
    ]
      .join(" ")
      .toLowerCase();
    return passes && (!needle || text.includes(needle));
  });
}

/** The thermal label of the snapshot in the page's language: the service says "Normál" when no
 *  sensor qualifies, else it gives the sensor's own name, which is kept. */
export function thermalLabel(label: string | undefined, tr: (hu: string, en: string) => string): string {
  if (!label || label === "Normál") return tr("Normál", "Nominal");
  return label;
}

/** The distinct trimmed groups of the peers that are not this machine, sorted. */
export function fleetGroups(peers: readonly MonitorPeer[]): string[] {
  const groups = new Set<string>();
  for (const peer of peers) {
    const group = (peer.group_name ?? "").trim();
    if (!peer.is_self && group) groups.add(group);
  }
  return [...groups].sort();
}

/** The software tab's publisher choices: the distinct trimmed non-empty publishers, sorted. */
export function softwarePublishers(items: ReadonlyArray<{ publisher: string }>): string[] {
  const found = new Set<string>();
  for (const item of items) {
    const publisher = (item.publisher ?? "").trim();
    if (publisher) found.add(publisher);
  }
  return [...found].sort((a, b) => a.localeCompare(b));
}

/** A messaging-connector channel an alert can be sent to. */
export interface AlertChannel {
  id: string;
  name: string;
  provider: string;
}

/** An automation as the alerts tab summarises it. */
export interface AutomationSummary {
  id: string;
  name: string;
  enabled: boolean;
  condition_logic: string;
  conditions: unknown[];
  actions: unknown[];
}

/** The three steps of an automation's card: its condition logic ("any" reads as OR, anything
 *  else as AND) with the number of conditions, the number of actions (at least one), and
 *  whether it is on. */
export function automationFlow(automation: AutomationSummary): {
  logic: "OR" | "AND";
  conditions: number;
  actions: number;
  enabled: boolean;
} {
  return {
    logic: automation.condition_logic === "any" ? "OR" : "AND",
    conditions: Array.isArray(automation.conditions) ? automation.conditions.length : 0,
    actions: Math.max(1, Array.isArray(automation.actions) ? automation.actions.length : 0),
    enabled: automation.enabled === true,
  };
}

/** A channel's membership of the alert channels switched. */
export function toggleAlertChannel(ids: readonly string[], id: string): string[] {
  return ids.includes(id) ? ids.filter((known) => known !== id) : [...ids, id];
}

/** The rules as the form saves them: a number field that holds no number is 0, and the LAN
 *  round-trip bound is at least 1 (1 when it holds no number). The service keeps that bound as a
 *  whole number of milliseconds and refuses the whole rule set for a fraction or a number past
 *  its range, so it is rounded and held at the largest whole number a JSON number carries
 *  exactly. */
export function rulesToSave(rules: MonitorRules): MonitorRules {
  const number = (value: unknown) => {
    const parsed = typeof value === "number" ? value : Number.parseFloat(String(value));
    return Number.isFinite(parsed) ? parsed : Number.NaN;
  };
  const or0 = (value: unknown) => (Number.isNaN(number(value)) ? 0 : number(value));
  const rtt = number(rules.lan_rtt_ms_max);
  return {
    ...rules,
    disk_free_pct_min: or0(rules.disk_free_pct_min),
    ram_used_pct_max: or0(rules.ram_used_pct_max),
    cpu_used_pct_max: or0(rules.cpu_used_pct_max),
    internet_mbps_min: or0(rules.internet_mbps_min),
    lan_rtt_ms_max: Number.isNaN(rtt) ? 1 : Math.min(Number.MAX_SAFE_INTEGER, Math.max(1, Math.round(rtt))),
  };
}

/** The medium of this machine's link: "wifi", "ethernet" and "offline" by name, anything else
 *  (and no medium) as LAN. */
export function mediumLabel(medium: string | null | undefined): string {
  const known: Record<string, string> = { wifi: "Wi-Fi", ethernet: "Ethernet", offline: "Offline" };
  return known[medium || "lan"] ?? "LAN";
}

/** The adapter line of the local IP tile: the SSID or adapter (else the link's name), the link
 *  speed, and the number of local addresses when there is more than one, joined with " · ". */
export function adapterLine(link: {
  ssid_or_adapter?: string | null;
  link_name?: string | null;
  link_speed_mbps?: number | null;
  local_ips?: readonly string[] | null;
}): string {
  const parts: string[] = [];
  const adapter = link.ssid_or_adapter || link.link_name;
  if (adapter) parts.push(adapter);
  if (link.link_speed_mbps != null) parts.push(`${link.link_speed_mbps} Mbps link`);
  const ips = link.local_ips?.length ?? 0;
  if (ips > 1) parts.push(`${ips} IP`);
  return parts.join(" · ");
}
