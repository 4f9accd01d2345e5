// The system monitor (`kelvastrope`, Kelvastrope): the live snapshot of this machine every 2.5 s
// (6 s on the other tabs) with 60-sample history charts, gauges, accelerators, disks, the speed
// test, the fleet of the user's machines and a drill-down into processes with stop buttons; the
// installed software with smart watch, the alerts with the rule form, and the security sensors.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Activity, Copy, Cpu, Gauge, HardDrive, MemoryStick, Network, Pencil, RefreshCw } from "lucide-react";
import { TextInput } from "../../components/TextInput";
import { TabStrip } from "../../components/TabStrip";
import { ToolButtons } from "../../components/ToolButtons";
import { orToastFailure } from "../../components/toast-failure";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import type { ModuleViewProps } from "../../shell/views";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import { formatBytes } from "../../helpers/format";
import { errorText } from "../../components/error-text";
import {
  adapterLine,
  appendHistory,
  canStop,
  fleetGroups,
  kDefaultRules,
  machineForm,
  mediumLabel,
  peerOwner,
  peerReachability,
  thermalLabel,
  uptimeText,
  visibleFleet,
  type AlertChannel,
  type AutomationSummary,
  type FleetFilter,
  type HistorySample,
  type DeviceRecord,
  type MachineForm,
  type MonitorPeer,
  type MonitorRules,
  type NamedEntry,
} from "./monitor-rules";
import { ChoiceButtons } from "./ChoiceButtons";
import { ConfirmStep } from "./ConfirmStep";
import { OpenModuleChip } from "./OpenModuleChip";
import { AlertsTab } from "./AlertsTab";
import { AppIcon } from "./AppIcon";
import { Chart } from "./Chart";
import { MachineDialog } from "./MachineDialog";
import type { Processes, Snapshot } from "./monitor-types";
import { SecurityTab } from "./SecurityTab";
import { SoftwareTab } from "./SoftwareTab";
import "../../components/panel-button.css";
import "./monitor.css";

const kCacheKey = "kelvastrope_v2";
const kCacheLifetimeMs = 300_000;

type Tab = "overview" | "software" | "alerts" | "security";
type Drill = "cpu" | "ram" | "net";

// A list that may not load: its failure leaves an empty list.
const listOrEmpty = <T,>(request: Promise<unknown>): Promise<T[]> =>
  request.then((answer) => (Array.isArray(answer) ? (answer as T[]) : [])).catch(() => []);

export default function KelvastropeView({ showToast, onOpenModule, onOpenMarketplace }: ModuleViewProps) {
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
  const [error, setError] = useState("");
  const [speedBusy, setSpeedBusy] = useState(false);
  const [saving, setSaving] = useState(false);
  const [fleetFilter, setFleetFilter] = useState<FleetFilter>("all");
  const [fleetSearch, setFleetSearch] = useState("");
  const [fleetGroup, setFleetGroup] = useState("all");
  const [devices, setDevices] = useState<DeviceRecord[]>([]);
  const [contacts, setContacts] = useState<NamedEntry[]>([]);
  const [companies, setCompanies] = useState<NamedEntry[]>([]);
  const [machine, setMachine] = useState<MachineForm | null>(null);
  const [channels, setChannels] = useState<AlertChannel[]>([]);
  const [automations, setAutomations] = useState<AutomationSummary[]>([]);
  const dirtyRef = useRef(false);
  dirtyRef.current = dirty;

  const refresh = useCallback(async () => {
    // The directory and the owner lists come with every snapshot; each may fail on its own.
    void Promise.all([
      listOrEmpty<DeviceRecord>(api.devicesList()),
      listOrEmpty<NamedEntry>(api.contactsList()),
      listOrEmpty<NamedEntry>(api.companiesList()),
      listOrEmpty<AlertChannel>(api.connectChannelsList()),
      listOrEmpty<AutomationSummary>(api.automationsList()),
    ]).then(([deviceList, contactList, companyList, channelList, automationList]) => {
      setDevices(deviceList);
      setContacts(contactList);
      setCompanies(companyList);
      setChannels(channelList);
      setAutomations(automationList);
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

  const loadProcesses = () =>
    orToastFailure(showToast, async () => setProcesses((await api.monitorProcesses()) as Processes));
  const openDrill = (which: Drill) => {
    setDrill(which);
    void loadProcesses();
  };
  const [terminating, setTerminating] = useState<{ name: string; mode: string } | null>(null);
  const terminate = async (name: string, pids: number[], mode: "graceful" | "force") => {
    setTerminating({ name, mode });
    await orToastFailure(showToast, async () => {
      const answer = await api.monitorTerminateProcess({ body: { pids, app_name: name, mode } });
      showToast(answer.message);
    });
    setTerminating(null);
    setConfirmKill(null);
    void refresh();
    if (drill) void loadProcesses();
  };
  // Every rule change saves through here: the answer's rules become the working copy.
  const saveRules = async (next: MonitorRules, success: string) => {
    setSaving(true);
    try {
      const answer = await api.monitorRulesPut({ body: next });
      setRules(answer.rules);
      setDirty(false);
      showToast(success);
      void refresh();
    } catch (failure) {
      setError(errorText(failure));
      showToast(errorText(failure));
    } finally {
      setSaving(false);
    }
  };
  const editRules = (change: Partial<MonitorRules>) => {
    setRules((r) => ({ ...r, ...change }));
    setDirty(true);
  };
  const copyIp = (ip: string) =>
    orToastFailure(showToast, async () => {
      await navigator.clipboard.writeText(ip);
      showToast(trf("IP másolva: {0}", "IP copied: {0}", [ip]));
    });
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
  const selectedGpu = effectiveSelection.startsWith("gpu:")
    ? accelerators[Number(effectiveSelection.slice(4))]
    : undefined;
  const speed = snapshot.last_speed_test;
  const cpuHot = snapshot.cpu_usage_pct >= snapshot.rules.cpu_used_pct_max;
  const ramHot = snapshot.ram_used_pct >= snapshot.rules.ram_used_pct_max;
  const temp = snapshot.thermal_celsius;
  // What every tab below the machine's header is given.
  const tabBase = { snapshot, rules, saveRules };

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
        <MachineButtons
          className="mon-button"
          iconSize={15}
          editTestId="mon-edit-self"
          drivesTestId="mon-self-drives"
          onEdit={() => editMachine(self ?? null)}
          onDrives={() => openDrives(selfDeviceKey)}
        />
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
      <TabStrip
        className="mon-tabs"
        tabClassName="mon-tab"
        tabs={tabs.map(([id, label]) => ({ id, label, testId: `monitor-tab-${id}` }))}
        value={tab}
        onChange={setTab}
      />
      {error && <div className="mon-error">{error}</div>}

      {confirmKill && (
        <ConfirmStep
          className="mon-card mon-confirm"
          testId="monitor-confirm-kill"
          question={trf(
            "Biztosan azonnal (HARD / SIGKILL) leállítod a(z) „{0}” alkalmazást ({1} folyamat)? A nem mentett munkák elveszhetnek. A művelet a BLAKE3 audit láncba is rögzítésre kerül.",
            "Are you sure you want to force kill (SIGKILL) “{0}” ({1} processes)? Unsaved work may be lost. This action is logged to the BLAKE3 audit chain.",
            [confirmKill.name, confirmKill.pids.length],
          )}
          confirmLabel="HARD SIGKILL"
          confirmTestId="monitor-confirm-kill-yes"
          confirmDisabled={terminating !== null}
          onConfirm={() => void terminate(confirmKill.name, confirmKill.pids, "force")}
          onCancel={() => setConfirmKill(null)}
        />
      )}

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
                  className={
                    effectiveSelection === id ? "panel-button mon-side-row active" : "panel-button mon-side-row"
                  }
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
              {selectedGpu && (
                <div className="mon-engines" data-testid="monitor-gpu-engines">
                  {(
                    [
                      ["3D", selectedGpu.engine_3d_pct],
                      ["Compute / CUDA", selectedGpu.engine_compute_pct],
                      ["Copy", selectedGpu.engine_copy_pct],
                      ["Video Decode", selectedGpu.engine_video_pct],
                    ] as Array<[string, number | null | undefined]>
                  ).map(([label, value]) => (
                    <div key={label} className="mon-engine">
                      <small>{label}</small>
                      <span className="mon-bar">
                        <span style={{ width: `${value != null ? Math.min(100, Math.max(0, value)) : 0}%` }} />
                      </span>
                      <small>{value != null ? `${Math.round(value)}%` : "—"}</small>
                    </div>
                  ))}
                </div>
              )}
            </div>
          </div>

          {drill && (
            <div className="mon-card" data-testid="monitor-drill">
              <div className="mon-card-head">
                <ChoiceButtons<Drill>
                  choices={[
                    { id: "cpu", label: "CPU" },
                    { id: "ram", label: tr("Memória", "Memory") },
                    { id: "net", label: tr("Hálózat", "Network") },
                  ]}
                  value={drill}
                  onChange={setDrill}
                />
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
            <div className="mon-card" data-testid="monitor-ip-tile">
              <strong>
                {snapshot.primary_lan_ip || "127.0.0.1"}{" "}
                <button
                  className="mon-chip"
                  data-testid="monitor-ip-copy"
                  aria-label={tr("IP másolása", "Copy the IP")}
                  onClick={() => void copyIp(snapshot.primary_lan_ip || "127.0.0.1")}
                >
                  <Copy size={12} />
                </button>
              </strong>
              <small data-testid="monitor-medium">{mediumLabel(snapshot.connection_medium)}</small>
              <small>{adapterLine(snapshot)}</small>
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
              <OpenModuleChip onOpenModule={onOpenModule} moduleId="sync" testId="mon-pair">
                {tr("Gép párosítása", "Pair a machine")}
              </OpenModuleChip>
            </div>
            <div className="mon-card-head">
              <TextInput
                className="mon-search"
                value={fleetSearch}
                placeholder={tr("Keresés…", "Search…")}
                onValue={setFleetSearch}
              />
              <ChoiceButtons
                choices={(["all", "lan", "internet", "own", "shared", "offline"] as FleetFilter[]).map((id) => ({
                  id,
                  label: id,
                }))}
                value={fleetFilter}
                onChange={setFleetFilter}
              />
            </div>
            {fleetGroups(snapshot.peers).length > 0 && (
              <div className="mon-card-head" data-testid="mon-fleet-groups">
                <ChoiceButtons
                  choices={fleetGroups(snapshot.peers).map((group) => ({ id: group, label: group }))}
                  value={fleetGroup}
                  onChange={(group) => setFleetGroup((current) => (current === group ? "all" : group))}
                />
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
                <small>{p.os || "Quendrial Peer"}</small>
                <small>{p.rtt_ms != null ? `${p.rtt_ms} ms` : "—"}</small>
                <small>{p.ownership_kind === "shared" ? tr("Megosztott", "Shared") : tr("Saját gép", "Own")}</small>
                {p.group_name && <small>{p.group_name}</small>}
                {peerOwner(p, contacts, companies) && (
                  <small data-testid="mon-peer-owner">{peerOwner(p, contacts, companies)}</small>
                )}
                {allowedNames(p) && <small>{allowedNames(p)}</small>}
                <MachineButtons
                  className="mon-chip"
                  iconSize={13}
                  editTestId="mon-peer-edit"
                  onEdit={() => editMachine(p)}
                  onDrives={() => openDrives(p.device_id || p.name || p.id)}
                />
              </div>
            ))}
          </div>
        </>
      )}

      {tab === "software" && <SoftwareTab {...tabBase} terminate={terminate} onHardKill={setConfirmKill} />}
      {tab === "alerts" && (
        <AlertsTab
          {...tabBase}
          dirty={dirty}
          saving={saving}
          editRules={editRules}
          channels={channels}
          automations={automations}
          onOpenModule={onOpenModule}
        />
      )}
      {tab === "security" && <SecurityTab {...tabBase} saving={saving} onOpenMarketplace={onOpenMarketplace} />}
    </div>
  );
}

/** A machine's two buttons: edit its details, open its drives. */
function MachineButtons({
  className,
  iconSize,
  editTestId,
  drivesTestId,
  onEdit,
  onDrives,
}: {
  className: string;
  iconSize: number;
  editTestId: string;
  drivesTestId?: string;
  onEdit: () => void;
  onDrives: () => void;
}) {
  const { tr } = useI18n();
  return (
    <ToolButtons
      buttonClassName={className}
      tools={[
        {
          title: tr("Gép szerkesztése", "Edit machine"),
          icon: <Pencil size={iconSize} />,
          onClick: onEdit,
          testId: editTestId,
        },
        {
          title: tr("Meghajtók", "Drives"),
          icon: <HardDrive size={iconSize} />,
          onClick: onDrives,
          testId: drivesTestId,
        },
      ]}
    />
  );
}
