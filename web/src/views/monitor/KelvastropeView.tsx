// The system monitor (`kelvastrope`, Kelvastrope): the live snapshot of this machine every 2.5 s
// (6 s on the other tabs) with 60-sample history charts, gauges, accelerators, disks, the speed
// test, the fleet of the user's machines and a drill-down into processes with stop buttons; the
// installed software with smart watch, the alerts with the rule form, and the security sensors.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Activity, Bell, Cpu, Gauge, HardDrive, MemoryStick, Network, Pencil, RefreshCw, Shield } from "lucide-react";
import { stateText } from "../../helpers/state-names";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { keptConnection } from "../../shell/connection";
import type { ModuleViewProps } from "../../shell/views";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import { formatBytes } from "../../helpers/format";
import { errorText } from "../commander/Modal";
import {
  appInitials,
  appendHistory,
  canStop,
  chartPoints,
  fleetGroups,
  kDefaultRules,
  machineForm,
  peerOwner,
  peerReachability,
  sensorPasses,
  thermalLabel,
  toggleWatched,
  uptimeText,
  visibleFleet,
  visibleSoftware,
  type FleetFilter,
  type SensorFilter,
  type SoftwareFilter,
  type SoftwareSort,
  type HistorySample,
  type DeviceRecord,
  type MachineForm,
  type MonitorAccelerator,
  type MonitorPeer,
  type MonitorRules,
  type NamedEntry,
} from "./monitor-rules";
import { MachineDialog } from "./MachineDialog";
import { serviceText } from "../../helpers/service-texts";
import "./monitor.css";

const kCacheKey = "kelvastrope_v2";
const kCacheLifetimeMs = 300_000;

type Tab = "overview" | "software" | "alerts" | "security";
type Drill = "cpu" | "ram" | "net";

interface SoftwareItem {
  name: string;
  publisher: string;
  category: string;
  is_running: boolean;
  cpu_pct: number;
  memory_bytes: number;
  pids: number[];
  has_icon: boolean;
  smart_watch: boolean;
  anomaly_status: string;
}
interface Alert {
  id: string;
  severity: string;
  metric: string;
  message: string;
  current_value: number;
  threshold_value: number;
}
interface Sensor {
  id: string;
  name: string;
  category: string;
  status: string;
  installable_plugin: boolean;
  detail: string;
  version: string;
  enabled: boolean;
}
interface Disk {
  name: string;
  mount_point: string;
  total_bytes: number;
  available_bytes: number;
  used_pct: number;
  read_mbps?: number | null;
  write_mbps?: number | null;
}
interface Snapshot {
  collected_at_ms: number;
  hostname: string;
  os_name: string;
  os_version: string;
  kernel_version: string;
  arch: string;
  uptime_secs: number;
  cpu_brand: string;
  cpu_physical_cores: number;
  cpu_logical_cores: number;
  cpu_usage_pct: number;
  cpu_freq_ghz?: number | null;
  load_avg: number[];
  process_count: number;
  ram_total_bytes: number;
  ram_used_bytes: number;
  ram_used_pct: number;
  swap_total_bytes: number;
  swap_used_bytes: number;
  metal_or_gpu: string;
  accelerators: MonitorAccelerator[];
  runtimes: string[];
  disks: Disk[];
  networks: Array<{ name: string; rx_kbps: number; tx_kbps: number; ipv4_addrs: string[] }>;
  primary_lan_ip?: string | null;
  thermal_celsius?: number | null;
  thermal_label: string;
  installed_software: SoftwareItem[];
  installed_software_count: number;
  running_apps_count: number;
  peers: MonitorPeer[];
  active_alerts: Alert[];
  rules: MonitorRules;
  security_sensors: Sensor[];
  last_speed_test?: {
    local_disk_read_mbps: number;
    local_disk_write_mbps: number;
    lan_best_rtt_ms?: number | null;
    lan_speed_mbps?: number | null;
    quendrial_vurad_mbps?: number | null;
    quendrial_vurad_latency_ms?: number | null;
  } | null;
}
interface ProcessRow {
  pid: number;
  name: string;
  cpu_pct: number;
  memory_bytes: number;
  app_icon_name?: string | null;
}
interface Processes {
  top_cpu: ProcessRow[];
  top_ram: ProcessRow[];
  network_consumers: Array<{
    process_name: string;
    pid: number;
    protocol: string;
    endpoint_count: number;
    sample_remote: string;
  }>;
}

function iconUrl(name: string): string {
  const connection = keptConnection();
  const token = connection?.token ? `&token=${encodeURIComponent(connection.token)}` : "";
  return `${connection?.url ?? ""}/api/monitor/app-icon?name=${encodeURIComponent(name)}${token}`;
}

function AppIcon({ name, icon }: { name: string; icon?: string | null }) {
  const [failed, setFailed] = useState(false);
  if (!icon || failed) return <span className="mon-app-initials">{appInitials(name)}</span>;
  return <img className="mon-app-icon" src={iconUrl(icon)} alt="" onError={() => setFailed(true)} />;
}

function Chart({ values, max, testId, big }: { values: number[]; max?: number; testId?: string; big?: boolean }) {
  const width = big ? 590 : 120;
  const height = big ? 160 : 34;
  const points = chartPoints(values, width, height, max);
  const first = points.split(" ")[0]?.split(",")[0];
  return (
    <svg
      className={big ? "mon-chart big" : "mon-chart"}
      viewBox={`0 0 ${width} ${height}`}
      preserveAspectRatio="none"
      data-testid={testId}
    >
      {big &&
        [0.25, 0.5, 0.75].map((f) => (
          <line key={f} className="mon-grid-line" x1={0} x2={width} y1={height * f} y2={height * f} />
        ))}
      {points && <polygon className="mon-area" points={`${first},${height} ${points} ${width},${height}`} />}
      <polyline points={points} />
    </svg>
  );
}

// A list that may not load: its failure leaves an empty list.
const listOrEmpty = <T,>(request: Promise<unknown>): Promise<T[]> =>
  request.then((answer) => (Array.isArray(answer) ? (answer as T[]) : [])).catch(() => []);

export default function KelvastropeView({ showToast, onOpenModule }: ModuleViewProps) {
  const { tr, trf } = useI18n();
  const cached = useMemo(() => readViewCache<Snapshot>(kCacheKey, kCacheLifetimeMs), []);
  const [snapshot, setSnapshot] = useState<Snapshot | null>(cached);
  const [fromCache, setFromCache] = useState(cached !== null);
  const [history, setHistory] = useState<HistorySample[]>([]);
  const [tab, setTab] = useState<Tab>("overview");
  const [selection, setSelection] = useState("gpu:0");
  const [drill, setDrill] = useState<Drill | null>(null);
  const [processes, setProcesses] = useState<Processes | null>(null);
  const [confirmKill, setConfirmKill] = useState<{ name: string; pids: number[] } | null>(null);
  const [rules, setRules] = useState<MonitorRules>(cached?.rules ?? kDefaultRules);
  const [dirty, setDirty] = useState(false);
  const [rulesOpen, setRulesOpen] = useState(false);
  const [error, setError] = useState("");
  const [speedBusy, setSpeedBusy] = useState(false);
  const [softwareFilter, setSoftwareFilter] = useState<SoftwareFilter>("all");
  const [softwareSort, setSoftwareSort] = useState<SoftwareSort>("running");
  const [softwareSearch, setSoftwareSearch] = useState("");
  const [sensorFilter, setSensorFilter] = useState<SensorFilter>("all");
  const [fleetFilter, setFleetFilter] = useState<FleetFilter>("all");
  const [fleetSearch, setFleetSearch] = useState("");
  const [fleetGroup, setFleetGroup] = useState("all");
  const [confirmOff, setConfirmOff] = useState<{ id: string | null; name: string } | null>(null);
  const [devices, setDevices] = useState<DeviceRecord[]>([]);
  const [contacts, setContacts] = useState<NamedEntry[]>([]);
  const [companies, setCompanies] = useState<NamedEntry[]>([]);
  const [machine, setMachine] = useState<MachineForm | null>(null);
  const dirtyRef = useRef(false);
  dirtyRef.current = dirty;

  const refresh = useCallback(async () => {
    // The directory and the owner lists come with every snapshot; each may fail on its own.
    void Promise.all([
      listOrEmpty<DeviceRecord>(api.devicesList()),
      listOrEmpty<NamedEntry>(api.contactsList()),
      listOrEmpty<NamedEntry>(api.companiesList()),
    ]).then(([deviceList, contactList, companyList]) => {
      setDevices(deviceList);
      setContacts(contactList);
      setCompanies(companyList);
    });
    try {
      const next = (await api.monitorSnapshot()) as Snapshot;
      setSnapshot(next);
      setFromCache(false);
      setError("");
      writeViewCache(kCacheKey, next);
      setHistory((h) => appendHistory(h, next));
      if (!dirtyRef.current) setRules(next.rules);
    } catch (failure) {
      setError(errorText(failure));
    }
  }, []);

  useEffect(() => {
    let stopped = false;
    let timer: ReturnType<typeof setTimeout>;
    const loop = async () => {
      await refresh();
      if (!stopped) timer = setTimeout(loop, tab === "overview" ? 2500 : 6000);
    };
    void loop();
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [refresh, tab]);

  const accelerators = snapshot?.accelerators ?? [];
  const effectiveSelection = selection.startsWith("gpu:") && accelerators.length === 0 ? "cpu" : selection;

  const loadProcesses = async () => {
    try {
      setProcesses((await api.monitorProcesses()) as Processes);
    } catch (failure) {
      showToast(errorText(failure));
    }
  };
  const openDrill = (which: Drill) => {
    setDrill(which);
    void loadProcesses();
  };
  const terminate = async (name: string, pids: number[], mode: "graceful" | "force") => {
    try {
      const answer = await api.monitorTerminateProcess({ body: { pids, app_name: name, mode } });
      showToast(answer.message);
    } catch (failure) {
      showToast(errorText(failure));
    }
    setConfirmKill(null);
    void refresh();
    if (drill) void loadProcesses();
  };
  const saveRules = async (next: MonitorRules, success: string) => {
    try {
      const answer = await api.monitorRulesPut({ body: next });
      setRules(answer.rules);
      setDirty(false);
      showToast(success);
      void refresh();
    } catch (failure) {
      setError(errorText(failure));
      showToast(errorText(failure));
    }
  };
  const editRules = (change: Partial<MonitorRules>) => {
    setRules((r) => ({ ...r, ...change }));
    setDirty(true);
  };
  const runSpeedTest = async () => {
    setSpeedBusy(true);
    try {
      await api.monitorSpeedTest();
      showToast(tr("Sebességteszt befejezve", "Speed test finished"));
      void refresh();
    } catch (failure) {
      setError(errorText(failure));
      showToast(errorText(failure));
    }
    setSpeedBusy(false);
  };

  if (!snapshot) {
    return (
      <div className="mon-view" data-testid="monitor-view">
        <div className="mon-empty">
          {error ? (
            <>
              {tr("Nem érhető el a gépi telemetria.", "Machine telemetry unavailable.")} {error}
            </>
          ) : (
            tr("Betöltés…", "Loading…")
          )}
        </div>
      </div>
    );
  }

  const self = snapshot.peers.find((p) => p.is_self);
  const selfDeviceKey = self?.device_id || snapshot.hostname || "localhost";
  const openDrives = (deviceKey: string, mountPath?: string) =>
    onOpenModule?.("drives", { deviceName: deviceKey, ...(mountPath ? { uri: mountPath } : {}) });
  const editMachine = (peer: MonitorPeer | null) => {
    const remote = peer !== null && !peer.is_self && peer.online && peerReachability(peer) === "lan";
    setMachine(machineForm(devices, peer, snapshot.hostname, remote));
  };
  const selfOwner = self ? peerOwner(self, contacts, companies) : "";
  const allowedNames = (peer: MonitorPeer) => {
    const owner = peer.owner_contact_id;
    const names = (peer.allowed_contact_ids ?? [])
      .filter((id) => id !== owner)
      .map((id) => contacts.find((c) => c.id === id)?.name)
      .filter((n): n is string => Boolean(n));
    return [...new Set(names)].join(", ");
  };
  const others = snapshot.peers.filter((p) => !p.is_self);
  const name = self?.custom_name?.trim() || snapshot.hostname || tr("Ez a gép", "This Machine");
  const last = history[history.length - 1];
  const series = (pick: (s: HistorySample) => number) => history.map(pick);
  const selectedValues =
    effectiveSelection === "cpu"
      ? series((s) => s.cpu)
      : effectiveSelection === "ram"
        ? series((s) => s.ram)
        : effectiveSelection === "net"
          ? series((s) => s.netKbps)
          : series((s) => s.gpus[Number(effectiveSelection.slice(4))] ?? 0);
  const tabs: Array<[Tab, string]> = [
    ["overview", trf("Áttekintés ({0})", "Overview ({0})", [others.length + 1])],
    ["software", trf("Szoftverek ({0})", "Software ({0})", [snapshot.installed_software_count])],
    ["alerts", trf("Riasztások ({0})", "Alerts ({0})", [snapshot.active_alerts.length])],
    ["security", trf("Biztonság ({0})", "Security ({0})", [snapshot.security_sensors.length])],
  ];
  const sideEntries: Array<[string, string, string, number[], number | undefined]> = [
    [
      "cpu",
      "CPU",
      `${snapshot.cpu_usage_pct.toFixed(1)}% · ${snapshot.cpu_freq_ghz != null ? `${snapshot.cpu_freq_ghz.toFixed(2)} GHz · ${snapshot.cpu_logical_cores}T` : `${snapshot.cpu_physical_cores}C/${snapshot.cpu_logical_cores}T`}`,
      series((s) => s.cpu),
      100,
    ],
    [
      "ram",
      tr("Memória", "Memory"),
      `${snapshot.ram_used_pct.toFixed(1)}% · ${formatBytes(snapshot.ram_used_bytes)} / ${formatBytes(snapshot.ram_total_bytes)}`,
      series((s) => s.ram),
      100,
    ],
    ...accelerators.map(
      (a, i) =>
        [
          `gpu:${i}`,
          `GPU ${i}`,
          `${(last?.gpus[i] ?? 0).toFixed(0)}% · ${a.name}`,
          series((s) => s.gpus[i] ?? 0),
          100,
        ] as [string, string, string, number[], number | undefined],
    ),
    [
      "net",
      tr("Hálózat", "Network"),
      `${((last?.netKbps ?? 0) / 1024).toFixed(1)} MB/s · ${snapshot.primary_lan_ip ?? "—"}`,
      series((s) => s.netKbps),
      undefined,
    ],
  ];
  const speed = snapshot.last_speed_test;
  const cpuHot = snapshot.cpu_usage_pct >= snapshot.rules.cpu_used_pct_max;
  const ramHot = snapshot.ram_used_pct >= snapshot.rules.ram_used_pct_max;
  const temp = snapshot.thermal_celsius;

  return (
    <div className="mon-view" data-testid="monitor-view">
      <div className="mon-head">
        <div className="mon-self">
          <Activity size={20} />
          <h2>{name}</h2>
          <span className="mon-sub">
            {snapshot.os_name} {snapshot.os_version} · {snapshot.arch}
          </span>
          {fromCache && <span className="mon-badge">{tr("Gyorsítótárból", "Cached")}</span>}
          <span
            className={snapshot.active_alerts.length ? "mon-badge warn" : "mon-badge ok"}
            data-testid="monitor-alert-badge"
          >
            {snapshot.active_alerts.length
              ? trf("{0} riasztás", "{0} alerts", [snapshot.active_alerts.length])
              : tr("Minden normál", "All nominal")}
          </span>
        </div>
        <div className="mon-self-owner" data-testid="mon-self-owner">
          {selfOwner && <small>{selfOwner}</small>}
          {(self?.allowed_contact_ids?.length ?? 0) > 0 && (
            <small>
              {trf("{0} engedélyezett felhasználó", "{0} authorized users", [self?.allowed_contact_ids?.length ?? 0])}
            </small>
          )}
        </div>
        <button
          className="mon-button"
          data-testid="mon-edit-self"
          onClick={() => editMachine(self ?? null)}
          title={tr("Gép szerkesztése", "Edit machine")}
        >
          <Pencil size={15} />
        </button>
        <button
          className="mon-button"
          data-testid="mon-self-drives"
          onClick={() => openDrives(selfDeviceKey)}
          title={tr("Meghajtók", "Drives")}
        >
          <HardDrive size={15} />
        </button>
        <button className="mon-button" onClick={() => void refresh()} title={tr("Frissítés", "Refresh")}>
          <RefreshCw size={15} />
        </button>
      </div>
      {machine && (
        <MachineDialog
          initial={machine}
          contacts={contacts}
          companies={companies}
          toast={showToast}
          onClose={() => setMachine(null)}
          onSaved={() => void refresh()}
        />
      )}
      <div className="mon-tabs" role="tablist">
        {tabs.map(([id, label]) => (
          <button
            key={id}
            role="tab"
            className={tab === id ? "mon-tab active" : "mon-tab"}
            onClick={() => setTab(id)}
            data-testid={`monitor-tab-${id}`}
          >
            {label}
          </button>
        ))}
      </div>
      {error && <div className="mon-error">{error}</div>}

      {tab === "overview" && (
        <>
          <div className="mon-gauges">
            <button className={cpuHot ? "mon-gauge hot" : "mon-gauge"} onClick={() => openDrill("cpu")}>
              <Cpu size={16} /> CPU <strong data-testid="monitor-cpu">{snapshot.cpu_usage_pct.toFixed(1)}%</strong>
              <span className="mon-bar">
                <span style={{ width: `${Math.max(2, snapshot.cpu_usage_pct)}%` }} />
              </span>
              <small>
                {tr("Terhelés", "Load")}: {snapshot.load_avg.map((v) => v.toFixed(2)).join("/")}
              </small>
            </button>
            <button className={ramHot ? "mon-gauge hot" : "mon-gauge"} onClick={() => openDrill("ram")}>
              <MemoryStick size={16} /> RAM <strong>{snapshot.ram_used_pct.toFixed(1)}%</strong>
              <span className="mon-bar">
                <span style={{ width: `${Math.max(2, snapshot.ram_used_pct)}%` }} />
              </span>
              <small>
                {formatBytes(snapshot.ram_used_bytes)} / {formatBytes(snapshot.ram_total_bytes)} · swap{" "}
                {formatBytes(snapshot.swap_used_bytes)}
              </small>
            </button>
            <div
              className={
                temp != null && temp >= 82
                  ? "mon-gauge hot"
                  : temp != null && temp >= 68
                    ? "mon-gauge warm"
                    : "mon-gauge"
              }
            >
              <Gauge size={16} /> {tr("Hőmérséklet", "Temperature")}{" "}
              <strong>{temp != null ? `${temp.toFixed(1)} °C` : thermalLabel(snapshot.thermal_label, tr)}</strong>
              <span className="mon-bar">
                <span style={{ width: `${temp != null ? Math.min(100, Math.max(8, temp)) : 28}%` }} />
              </span>
              <small>{snapshot.thermal_label ? thermalLabel(snapshot.thermal_label, tr) : ""}</small>
            </div>
            <button className="mon-gauge" onClick={() => openDrill("net")}>
              <Network size={16} /> {tr("Hálózat", "Network")}
              {snapshot.networks.slice(0, 2).map((n) => (
                <small key={n.name}>
                  {n.name}: ↓{n.rx_kbps.toFixed(1)} ↑{n.tx_kbps.toFixed(1)} KB/s
                </small>
              ))}
            </button>
          </div>

          <div className="mon-taskmanager">
            <div className="mon-side">
              {sideEntries.map(([id, label, line, values, max]) => (
                <button
                  key={id}
                  className={effectiveSelection === id ? "mon-side-row active" : "mon-side-row"}
                  onClick={() => setSelection(id)}
                  data-testid={`monitor-side-${id}`}
                >
                  <span>
                    <strong>{label}</strong>
                    <small>{line}</small>
                  </span>
                  <Chart values={values} max={max} />
                </button>
              ))}
            </div>
            <div className="mon-detail">
              <Chart
                values={selectedValues}
                max={effectiveSelection === "net" ? undefined : 100}
                testId="monitor-chart"
                big
              />
              <small>{trf("{0} minta, 2,5 mp-ként", "{0} samples, every 2.5 s", [history.length])}</small>
            </div>
          </div>

          {drill && (
            <div className="mon-card" data-testid="monitor-drill">
              <div className="mon-card-head">
                {(["cpu", "ram", "net"] as Drill[]).map((d) => (
                  <button key={d} className={drill === d ? "mon-chip active" : "mon-chip"} onClick={() => setDrill(d)}>
                    {d === "cpu" ? "CPU" : d === "ram" ? tr("Memória", "Memory") : tr("Hálózat", "Network")}
                  </button>
                ))}
                <button className="mon-button" onClick={() => void loadProcesses()}>
                  <RefreshCw size={13} />
                </button>
                <button className="mon-button" onClick={() => setDrill(null)}>
                  ×
                </button>
              </div>
              {drill !== "net" &&
                (drill === "cpu" ? processes?.top_cpu : processes?.top_ram)?.map((p) => (
                  <div className="mon-row" key={p.pid} data-testid="monitor-process-row">
                    <AppIcon name={p.name} icon={p.app_icon_name} />
                    <span className="mon-row-name">{p.name}</span>
                    <small>PID {p.pid}</small>
                    <small>{p.cpu_pct.toFixed(1)}%</small>
                    <small>{formatBytes(p.memory_bytes)}</small>
                    {canStop(p.pid) && (
                      <>
                        <button className="mon-chip" onClick={() => void terminate(p.name, [p.pid], "graceful")}>
                          {tr("Leállítás", "Stop")}
                        </button>
                        <button
                          className="mon-chip danger"
                          onClick={() => setConfirmKill({ name: p.name, pids: [p.pid] })}
                        >
                          HARD
                        </button>
                      </>
                    )}
                  </div>
                ))}
              {drill === "net" &&
                (processes?.network_consumers.length ? (
                  processes.network_consumers.map((c) => (
                    <div className="mon-row" key={`${c.process_name}-${c.pid}`}>
                      <span className="mon-row-name">{c.process_name}</span>
                      <small>PID {c.pid}</small>
                      <small>
                        {c.protocol} · {c.endpoint_count}
                      </small>
                      <small>{c.sample_remote}</small>
                    </div>
                  ))
                ) : (
                  <div className="mon-empty">
                    {tr("Nincs aktív TCP/UDP kapcsolat észlelve.", "No active TCP/UDP sockets detected.")}
                  </div>
                ))}
            </div>
          )}
          {confirmKill && (
            <div className="mon-card mon-confirm">
              <p>
                {trf(
                  "Biztosan azonnal (HARD / SIGKILL) leállítod a(z) „{0}” alkalmazást ({1} folyamat)? A nem mentett munkák elveszhetnek. A művelet a BLAKE3 audit láncba is rögzítésre kerül.",
                  "Are you sure you want to force kill (SIGKILL) “{0}” ({1} processes)? Unsaved work may be lost. This action is logged to the BLAKE3 audit chain.",
                  [confirmKill.name, confirmKill.pids.length],
                )}
              </p>
              <button
                className="mon-chip danger"
                onClick={() => void terminate(confirmKill.name, confirmKill.pids, "force")}
              >
                HARD SIGKILL
              </button>
              <button className="mon-chip" onClick={() => setConfirmKill(null)}>
                {tr("Mégse", "Cancel")}
              </button>
            </div>
          )}

          <div className="mon-tiles">
            <div className="mon-card">
              <strong>{snapshot.cpu_brand}</strong>
              <small>
                {snapshot.cpu_physical_cores}C / {snapshot.cpu_logical_cores}T · {snapshot.metal_or_gpu}
              </small>
              <small>
                {trf("Kernel: {0}", "Kernel: {0}", [snapshot.kernel_version || snapshot.arch])} ·{" "}
                {trf("Üzemidő: {0}", "Uptime: {0}", [uptimeText(snapshot.uptime_secs)])}
              </small>
            </div>
            <div className="mon-card">
              <strong>{snapshot.primary_lan_ip ?? "—"}</strong>
              <small>{snapshot.networks.map((n) => n.name).join(", ")}</small>
            </div>
            <div className="mon-card" data-testid="monitor-speed-tile">
              <button className="mon-button" onClick={() => void runSpeedTest()} disabled={speedBusy}>
                {speedBusy ? tr("Mérés…", "Measuring…") : tr("Sebességteszt", "Speed test")}
              </button>
              {speed && (
                <>
                  <small>
                    {speed.quendrial_vurad_mbps != null
                      ? `Quendrial Cloud: ${speed.quendrial_vurad_mbps.toFixed(1)} Mbps (${speed.quendrial_vurad_latency_ms ?? "—"} ms)`
                      : tr("Csak lokális mérés", "Local-only measurement")}
                  </small>
                  <small>
                    {trf(
                      "Lemez O/Í: {0}/{1} MB/s · LAN: {2} ms ({3} Mbps)",
                      "Disk R/W: {0}/{1} MB/s · LAN: {2} ms ({3} Mbps)",
                      [
                        speed.local_disk_read_mbps.toFixed(1),
                        speed.local_disk_write_mbps.toFixed(1),
                        speed.lan_best_rtt_ms ?? "—",
                        speed.lan_speed_mbps ?? "—",
                      ],
                    )}
                  </small>
                </>
              )}
            </div>
            {accelerators.map((a, i) => (
              <div className="mon-card" key={`${a.name}-${i}`}>
                <strong>
                  {a.vendor} ·{" "}
                  {a.kind === "ai_hat"
                    ? "AI HAT"
                    : a.kind === "igpu"
                      ? tr("Integrált GPU", "Integrated GPU")
                      : tr("Dedikált GPU", "Discrete GPU")}
                </strong>
                <small>
                  {a.backend} · {a.name}
                </small>
                <small>{a.detail}</small>
              </div>
            ))}
          </div>
          {snapshot.runtimes.length > 0 && (
            <div className="mon-strip">
              {snapshot.runtimes.map((r) => (
                <span className="mon-chip" key={r}>
                  {r}
                </span>
              ))}
            </div>
          )}
          <div className="mon-tiles">
            {snapshot.disks.map((d) => (
              <div
                className={100 - d.used_pct < snapshot.rules.disk_free_pct_min ? "mon-card warn" : "mon-card"}
                key={d.mount_point}
                role="button"
                tabIndex={0}
                data-testid="mon-disk"
                onClick={() => openDrives(selfDeviceKey, d.mount_point)}
                onKeyDown={(e) => e.key === "Enter" && openDrives(selfDeviceKey, d.mount_point)}
              >
                <strong>
                  <HardDrive size={14} /> {d.name || d.mount_point}
                </strong>
                <span className="mon-bar">
                  <span style={{ width: `${Math.max(3, d.used_pct)}%` }} />
                </span>
                <small>
                  {d.mount_point} · {d.used_pct.toFixed(1)}% ·{" "}
                  {trf("{0} szabad", "{0} free", [formatBytes(d.available_bytes)])}
                </small>
                {(d.read_mbps != null || d.write_mbps != null) && (
                  <small>
                    R {d.read_mbps ?? "—"} / W {d.write_mbps ?? "—"} MB/s
                  </small>
                )}
              </div>
            ))}
          </div>
          <div className="mon-card">
            <div className="mon-card-head">
              <strong>{tr("Flotta", "Fleet")}</strong>
              {onOpenModule && (
                <button className="mon-chip" data-testid="mon-pair" onClick={() => onOpenModule("sync")}>
                  {tr("Gép párosítása", "Pair a machine")}
                </button>
              )}
            </div>
            <div className="mon-card-head">
              <input
                className="mon-search"
                value={fleetSearch}
                placeholder={tr("Keresés…", "Search…")}
                onChange={(e) => setFleetSearch(e.target.value)}
              />
              {(["all", "lan", "internet", "own", "shared", "offline"] as FleetFilter[]).map((f) => (
                <button
                  key={f}
                  className={fleetFilter === f ? "mon-chip active" : "mon-chip"}
                  onClick={() => setFleetFilter(f)}
                >
                  {f}
                </button>
              ))}
            </div>
            {fleetGroups(snapshot.peers).length > 0 && (
              <div className="mon-card-head" data-testid="mon-fleet-groups">
                {fleetGroups(snapshot.peers).map((group) => (
                  <button
                    key={group}
                    className={fleetGroup === group ? "mon-chip active" : "mon-chip"}
                    onClick={() => setFleetGroup((current) => (current === group ? "all" : group))}
                  >
                    {group}
                  </button>
                ))}
              </div>
            )}
            {visibleFleet(snapshot.peers, fleetFilter, fleetSearch, fleetGroup).length === 0 && (
              <small data-testid="mon-fleet-empty">
                {tr(
                  "Nincs a szűrőnek megfelelő távoli gép. Csatlakoztass egy második gépet P2P-vel vagy böngészd a saját fiókod eszközeit.",
                  "No remote machines match this filter. Pair another device via P2P or link your account.",
                )}
              </small>
            )}
            {visibleFleet(snapshot.peers, fleetFilter, fleetSearch, fleetGroup).map((p) => (
              <div className="mon-row" key={p.id} data-testid="mon-peer" data-name={p.name}>
                <span className={`mon-dot ${peerReachability(p)}`} />
                <span className="mon-row-name">{p.custom_name || p.name}</span>
                <small>{p.os}</small>
                <small>{p.rtt_ms != null ? `${p.rtt_ms} ms` : "—"}</small>
                <small>{p.ownership_kind === "shared" ? tr("Megosztott", "Shared") : tr("Saját gép", "Own")}</small>
                {p.group_name && <small>{p.group_name}</small>}
                {peerOwner(p, contacts, companies) && (
                  <small data-testid="mon-peer-owner">{peerOwner(p, contacts, companies)}</small>
                )}
                {allowedNames(p) && <small>{allowedNames(p)}</small>}
                <button
                  className="mon-chip"
                  data-testid="mon-peer-edit"
                  title={tr("Gép szerkesztése", "Edit machine")}
                  onClick={() => editMachine(p)}
                >
                  <Pencil size={13} />
                </button>
                <button
                  className="mon-chip"
                  title={tr("Meghajtók", "Drives")}
                  onClick={() => openDrives(p.device_id || p.name || p.id)}
                >
                  <HardDrive size={13} />
                </button>
              </div>
            ))}
          </div>
        </>
      )}

      {tab === "software" && (
        <div className="mon-card">
          <strong>
            {trf("Telepített szoftverek ({0})", "Installed software ({0})", [snapshot.installed_software_count])}
          </strong>
          <div className="mon-card-head">
            <input
              className="mon-search"
              value={softwareSearch}
              placeholder={tr("Keresés…", "Search…")}
              onChange={(e) => setSoftwareSearch(e.target.value)}
            />
            {(
              [
                ["all", tr("Mind", "All")],
                ["running", trf("Fut ({0})", "Running ({0})", [snapshot.running_apps_count])],
                ["watched", tr("Figyelt", "Watched")],
              ] as Array<[SoftwareFilter, string]>
            ).map(([f, label]) => (
              <button
                key={f}
                className={softwareFilter === f ? "mon-chip active" : "mon-chip"}
                onClick={() => setSoftwareFilter(f)}
              >
                {label}
              </button>
            ))}
            <select
              className="mon-select"
              value={softwareSort}
              onChange={(e) => setSoftwareSort(e.target.value as SoftwareSort)}
            >
              <option value="running">{tr("Futó elöl", "Running first")}</option>
              <option value="cpu">CPU</option>
              <option value="ram">RAM</option>
              <option value="name">{tr("Név", "Name")}</option>
            </select>
          </div>
          <div className="mon-grid">
            {visibleSoftware(snapshot.installed_software, softwareFilter, softwareSearch, softwareSort).map((s) => (
              <div
                className={s.anomaly_status !== "normal" ? "mon-app warn" : "mon-app"}
                key={s.name}
                data-testid="monitor-software-item"
              >
                <AppIcon name={s.name} icon={s.has_icon ? s.name : null} />
                <span className="mon-row-name">{s.name}</span>
                <small>
                  {s.category}
                  {s.is_running ? ` · ${s.cpu_pct.toFixed(1)}% · ${formatBytes(s.memory_bytes)}` : ""}
                </small>
                <button
                  className={s.smart_watch ? "mon-chip active" : "mon-chip"}
                  onClick={() =>
                    void saveRules(
                      { ...rules, watched_apps: toggleWatched(rules.watched_apps, s.name) },
                      s.smart_watch
                        ? trf("{0} figyelése leállítva", "Stopped smart watch for {0}", [s.name])
                        : trf("{0} okos figyelése aktív", "Smart watch active for {0}", [s.name]),
                    )
                  }
                >
                  {tr("Figyelés", "Watch")}
                </button>
                {s.is_running && s.pids.length > 0 && (
                  <button className="mon-chip" onClick={() => void terminate(s.name, s.pids, "graceful")}>
                    {tr("Leállítás", "Stop")}
                  </button>
                )}
              </div>
            ))}
          </div>
        </div>
      )}

      {tab === "alerts" && (
        <>
          <div className="mon-card">
            <strong>
              <Bell size={14} /> {tr("Aktív riasztások", "Active alerts")}
            </strong>
            {snapshot.active_alerts.length === 0 && (
              <small>
                {tr(
                  "Jelenleg nincs túllépett küszöbérték. Minden gépmetrika egészséges.",
                  "No active threshold violations. All machine metrics are healthy.",
                )}
              </small>
            )}
            {snapshot.active_alerts.map((a) => (
              <div className={`mon-row ${a.severity}`} key={a.id}>
                <span className="mon-row-name">{serviceText(a.message, tr)}</span>
                <small>{a.severity}</small>
                <small>
                  {trf("Mért: {0} · Küszöb: {1}", "Current: {0} · Threshold: {1}", [
                    a.current_value,
                    a.threshold_value,
                  ])}
                </small>
              </div>
            ))}
          </div>
          <div className="mon-card">
            <button className="mon-button" onClick={() => setRulesOpen((o) => !o)}>
              {tr("Riasztási szabályok", "Alert rules")}
            </button>
            {rulesOpen && (
              <div className="mon-form">
                {(
                  [
                    ["alerts_enabled", tr("Riasztások", "Alerts")],
                    ["alert_on_peer_offline", tr("Offline gép", "Machine offline")],
                    ["notify_in_app", tr("Alkalmazáson belül", "In the app")],
                    ["audit_on_trigger", tr("Audit napló", "Audit log")],
                    ["notify_murrowen", tr("Chat értesítés", "Chat notice")],
                    ["notify_os_badge", tr("Rendszer jelvény", "System badge")],
                  ] as Array<[keyof MonitorRules, string]>
                ).map(([key, label]) => (
                  <label key={key}>
                    <input
                      type="checkbox"
                      checked={rules[key] !== false}
                      onChange={(e) => editRules({ [key]: e.target.checked })}
                    />{" "}
                    {label}
                  </label>
                ))}
                {(
                  [
                    ["disk_free_pct_min", tr("Min. szabad lemez %", "Min. free disk %"), 1, 90],
                    ["ram_used_pct_max", tr("Max. RAM %", "Max. RAM %"), 10, 99],
                    ["cpu_used_pct_max", tr("Max. CPU %", "Max. CPU %"), 10, 100],
                    ["lan_rtt_ms_max", tr("Max. LAN RTT (ms)", "Max. LAN RTT (ms)"), 1, 2000],
                    ["internet_mbps_min", tr("Min. internet Mbps", "Min. internet Mbps"), 0, 100000],
                  ] as Array<[keyof MonitorRules, string, number, number]>
                ).map(([key, label, min, max]) => (
                  <label key={key}>
                    {label}
                    <input
                      type="number"
                      min={min}
                      max={max}
                      value={String(rules[key])}
                      onChange={(e) => editRules({ [key]: e.target.value === "" ? min : Number(e.target.value) })}
                    />
                  </label>
                ))}
                <button
                  className="mon-button"
                  disabled={!dirty}
                  onClick={() =>
                    void saveRules(
                      { ...rules, lan_rtt_ms_max: Math.max(1, Math.round(rules.lan_rtt_ms_max)) },
                      tr("Szabályok mentve", "Rules saved"),
                    )
                  }
                >
                  {tr("Mentés", "Save")}
                </button>
              </div>
            )}
          </div>
        </>
      )}

      {tab === "security" && (
        <div className="mon-card">
          <div className="mon-card-head">
            <label className="mon-master">
              <Shield size={14} />
              <input
                type="checkbox"
                data-testid="monitor-security-master"
                checked={rules.security_section_enabled !== false}
                onChange={(e) =>
                  e.target.checked
                    ? void saveRules(
                        { ...rules, security_section_enabled: true },
                        tr("Biztonsági pluginok engedélyezve", "Security plugins enabled"),
                      )
                    : setConfirmOff({ id: null, name: tr("Biztonsági szekció", "Security section") })
                }
              />
              {tr("Biztonsági szekció", "Security section")}
            </label>
            {(["all", "active", "warning", "inactive"] as SensorFilter[]).map((f) => (
              <button
                key={f}
                className={sensorFilter === f ? "mon-chip active" : "mon-chip"}
                onClick={() => setSensorFilter(f)}
              >
                {f}
              </button>
            ))}
          </div>
          {confirmOff && (
            <div className="mon-confirm" data-testid="monitor-confirm-off">
              <p>
                {trf(
                  "Biztosan ki szeretnéd kapcsolni a(z) „{0}” biztonsági modult? Ez csökkentheti a gép védelmét.",
                  "Are you sure you want to disable “{0}”? This may reduce machine protection.",
                  [confirmOff.name],
                )}
              </p>
              <button
                className="mon-chip danger"
                onClick={() => {
                  const off = confirmOff;
                  setConfirmOff(null);
                  void (off.id === null
                    ? saveRules(
                        { ...rules, security_section_enabled: false },
                        tr("Biztonsági szekció szüneteltetve", "Security section paused"),
                      )
                    : saveRules(
                        { ...rules, enabled_security_plugins: { ...rules.enabled_security_plugins, [off.id]: false } },
                        `${off.name}: ${tr("Kikapcsolva", "Disabled")}`,
                      ));
                }}
              >
                {tr("Kikapcsolás", "Disable")}
              </button>
              <button className="mon-chip" onClick={() => setConfirmOff(null)}>
                {tr("Mégse", "Cancel")}
              </button>
            </div>
          )}
          <div className="mon-grid">
            {snapshot.security_sensors
              .filter((s) => sensorPasses(s, sensorFilter, rules.security_section_enabled !== false))
              .map((s) => (
                <div className={`mon-app sensor-${s.status}`} key={s.id} data-testid="monitor-sensor">
                  <strong>{s.name}</strong>
                  <small>
                    {s.category} · {s.version} · {stateText(s.status, tr)}
                    {s.installable_plugin ? ` · ${tr("plugin hely", "plugin slot")}` : ""}
                  </small>
                  <small>{s.detail}</small>
                  <label>
                    <input
                      type="checkbox"
                      disabled={rules.security_section_enabled === false}
                      checked={s.enabled !== false && rules.security_section_enabled !== false}
                      onChange={(e) =>
                        e.target.checked
                          ? void saveRules(
                              {
                                ...rules,
                                enabled_security_plugins: { ...rules.enabled_security_plugins, [s.id]: true },
                              },
                              s.name,
                            )
                          : setConfirmOff({ id: s.id, name: s.name })
                      }
                    />
                    {tr("Bekapcsolva", "Enabled")}
                  </label>
                </div>
              ))}
          </div>
        </div>
      )}
    </div>
  );
}
