// The system monitor (`kelvastrope`, Kelvastrope): the live snapshot of this machine every 2.5 s
// (6 s on the other tabs) with 60-sample history charts, gauges, accelerators, disks, the speed
// test, the fleet of the user's machines and a drill-down into processes with stop buttons; the
// installed software with smart watch, the alerts with the rule form, and the security sensors.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Activity, Copy, Cpu, Gauge, HardDrive, MemoryStick, Network, RefreshCw } from "lucide-react";
import { useAnswerOrder } from "../../components/answer-order";
import { TabStrip } from "../../components/TabStrip";
import { orToastFailure } from "../../components/toast-failure";
import { useI18n } from "../../i18n/I18nProvider";
import { serviceText } from "../../helpers/service-texts";
import { api } from "../../shell/api";
import { LoadingPlaceholder } from "../../shell/LoadingPlaceholder";
import type { ModuleViewProps } from "../../shell/views";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import { formatBytes } from "../../helpers/format";
import { errorText } from "../../components/error-text";
import {
  adapterLine,
  appendHistory,
  kDefaultRules,
  machineForm,
  mediumLabel,
  peerOwner,
  peerReachability,
  thermalLabel,
  uptimeText,
  type AlertChannel,
  type AutomationSummary,
  type HistorySample,
  type DeviceRecord,
  type MachineForm,
  type MonitorPeer,
  rulesToSave,
  type MonitorRules,
  type NamedEntry,
} from "./monitor-rules";
import { acceleratorKind, acceleratorLine, cpuGaugeLine, speedTestLines, type SpeedTestResult } from "./monitor-texts";
import { ConfirmStep } from "./ConfirmStep";
import { AlertsTab } from "./AlertsTab";
import { keptSlot } from "../../helpers/kept-state";
import { useLeavePageGuard } from "../../components/leave-page-guard";
import { FleetCard } from "./FleetCard";
import { MachineButtons } from "./MachineButtons";
import { MachineDialog } from "./MachineDialog";
import type { Processes, Snapshot } from "./monitor-types";
import { ProcessDrill, type Drill } from "./ProcessDrill";
import { SecurityTab } from "./SecurityTab";
import { SoftwareTab } from "./SoftwareTab";
import type { Terminating } from "./StopButtons";
import { TaskManager } from "./TaskManager";
import "../../components/panel-button.css";
import "./monitor.css";

const kCacheKey = "kelvastrope_v2";
const kCacheLifetimeMs = 300_000;
/** The alert rules the user edited and did not save, kept for the window's life: leaving the
 *  monitor for another module and coming back shows the edits (still unsaved) instead of dropping
 *  them without a word. */
const keptRuleEdit = keptSlot<MonitorRules | null>("kelvastrope-rule-edit", () => null);

type Tab = "overview" | "software" | "alerts" | "security";

// A list that may not load: its failure leaves an empty list.
const listOrEmpty = <T,>(request: Promise<unknown>): Promise<T[]> =>
  request.then((answer) => (Array.isArray(answer) ? (answer as T[]) : [])).catch(() => []);

export default function KelvastropeView({
  showToast,
  onOpenModule,
  onOpenMarketplace,
  moduleHandOver,
}: ModuleViewProps) {
  const { tr, trf } = useI18n();
  const cached = useMemo(() => readViewCache<Snapshot>(kCacheKey, kCacheLifetimeMs), []);
  const [snapshot, setSnapshot] = useState<Snapshot | null>(cached);
  const [fromCache, setFromCache] = useState(cached !== null);
  const [history, setHistory] = useState<HistorySample[]>([]);
  const [tab, setTab] = useState<Tab>("overview");
  const [selection, setSelection] = useState("gpu:0");
  const [drill, setDrill] = useState<Drill | null>(null);
  const [processes, setProcesses] = useState<Processes | null>(null);
  const [processesLoading, setProcessesLoading] = useState(false);
  const [confirmKill, setConfirmKill] = useState<{ name: string; pids: number[] } | null>(null);
  // The working copy of the rules; unsaved edits outlive a visit to another module.
  const [rules, setRules] = useState<MonitorRules>(keptRuleEdit.read() ?? cached?.rules ?? kDefaultRules);
  const [dirty, setDirty] = useState(keptRuleEdit.read() !== null);
  const [error, setError] = useState("");
  const [speedBusy, setSpeedBusy] = useState(false);
  const [speedTest, setSpeedTest] = useState<SpeedTestResult | null>(cached?.last_speed_test ?? null);
  // Whether a refresh has answered (or failed) since the view mounted.
  const [loaded, setLoaded] = useState(false);
  const [saving, setSaving] = useState(false);
  // The switch or button that started a save is disabled while it runs, which drops the keyboard
  // focus to the page; once the save is over the focus goes back to it (unless it moved meanwhile).
  const focusBeforeSave = useRef<HTMLElement | null>(null);
  // Unsaved rule edits outlive a switch to another module, not a reload: the browser asks first.
  useLeavePageGuard(dirty);
  useEffect(() => {
    const before = focusBeforeSave.current;
    if (saving || !before) return;
    focusBeforeSave.current = null;
    const focused = document.activeElement;
    if (before.isConnected && (focused === null || focused === document.body)) before.focus();
  }, [saving]);
  const [devices, setDevices] = useState<DeviceRecord[]>([]);
  const [contacts, setContacts] = useState<NamedEntry[]>([]);
  const [companies, setCompanies] = useState<NamedEntry[]>([]);
  const [machine, setMachine] = useState<MachineForm | null>(null);
  const [channels, setChannels] = useState<AlertChannel[]>([]);
  const [automations, setAutomations] = useState<AutomationSummary[]>([]);
  const dirtyRef = useRef(false);
  dirtyRef.current = dirty;
  useEffect(() => {
    keptRuleEdit.write(dirty ? rules : null);
  }, [dirty, rules]);

  // The timed refresh and the refresh after a save or a termination overlap: a snapshot (and the
  // lists beside it) shows only while no later one is shown, and the rules it carries only while
  // no later save answered, so a slow snapshot never brings back a stopped process or old rules.
  const snapshotOrder = useAnswerOrder();
  const listsOrder = useAnswerOrder();
  const rulesOrder = useAnswerOrder();
  const processesOrder = useAnswerOrder();
  const refresh = useCallback(async () => {
    const askedLists = listsOrder();
    const askedSnapshot = snapshotOrder();
    const askedRules = rulesOrder();
    // The directory and the owner lists come with every snapshot; each may fail on its own.
    void Promise.all([
      listOrEmpty<DeviceRecord>(api.devicesList()),
      listOrEmpty<NamedEntry>(api.contactsList()),
      listOrEmpty<NamedEntry>(api.companiesList()),
      listOrEmpty<AlertChannel>(api.connectChannelsList()),
      listOrEmpty<AutomationSummary>(api.automationsList()),
    ]).then(([deviceList, contactList, companyList, channelList, automationList]) => {
      if (!askedLists.show()) return;
      setDevices(deviceList);
      setContacts(contactList);
      setCompanies(companyList);
      setChannels(channelList);
      setAutomations(automationList);
    });
    try {
      const next = (await api.monitorSnapshot()) as Snapshot;
      if (!askedSnapshot.show()) return;
      setSnapshot(next);
      setFromCache(false);
      setError("");
      writeViewCache(kCacheKey, next);
      setHistory((h) => appendHistory(h, next));
      // Without accelerators a GPU chart has nothing to draw: the CPU's takes its place.
      if ((next.accelerators ?? []).length === 0)
        setSelection((current) => (current.startsWith("gpu:") ? "cpu" : current));
      if (next.last_speed_test) setSpeedTest(next.last_speed_test);
      if (askedRules.show() && !dirtyRef.current) setRules(next.rules);
    } catch (failure) {
      if (askedSnapshot.newest()) setError(errorText(failure));
    } finally {
      setLoaded(true);
    }
  }, [listsOrder, snapshotOrder, rulesOrder]);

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

  // Another module handing a device over opens the overview, where the machines are.
  const focusDevice = moduleHandOver?.deviceName;
  useEffect(() => {
    if (focusDevice) setTab("overview");
  }, [focusDevice, moduleHandOver]);

  const loadProcesses = async () => {
    setProcessesLoading(true);
    const asked = processesOrder();
    await orToastFailure(showToast, async () => {
      const answer = (await api.monitorProcesses()) as Processes;
      if (asked.show()) setProcesses(answer);
    });
    setProcessesLoading(false);
  };
  // A gauge opens its drill-down and fetches the processes; the open one's gauge closes it.
  const toggleDrill = (which: Drill) => {
    if (drill === which) {
      setDrill(null);
      return;
    }
    setDrill(which);
    void loadProcesses();
  };
  const [terminating, setTerminating] = useState<Terminating>(null);
  const terminate = async (name: string, pids: number[], mode: "graceful" | "force") => {
    setTerminating({ name, mode });
    await orToastFailure(showToast, async () => {
      const answer = await api.monitorTerminateProcess({ body: { pids, app_name: name, mode } });
      showToast(serviceText(answer.message, tr));
    });
    setTerminating(null);
    setConfirmKill(null);
    void refresh();
    if (drill) void loadProcesses();
  };
  // Every rule change saves through here: the answer's rules become the working copy. The
  // numbers are converted as the rule form saves them, for every change: a watch or security
  // switch also sends the form's half-edited numbers, and an emptied field or a fraction of a
  // millisecond made the service refuse the whole rule set.
  const saveRules = async (next: MonitorRules, success: string) => {
    focusBeforeSave.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    setSaving(true);
    try {
      const answer = await api.monitorRulesPut({ body: rulesToSave(next) });
      // The saved rules count as newer than those of any snapshot asked before.
      rulesOrder().show();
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
      setSpeedTest((await api.monitorSpeedTest()) as SpeedTestResult);
      showToast(tr("Sebességteszt befejezve", "Speed test finished"));
      void refresh();
    } catch (failure) {
      setError(errorText(failure));
      showToast(errorText(failure));
    }
    setSpeedBusy(false);
  };
  const stopProps = { terminating, terminate, onHardKill: setConfirmKill };

  if (!snapshot) {
    return (
      <div className="mon-view" data-testid="monitor-view">
        {loaded ? (
          <div className="mon-empty" data-testid="monitor-unavailable">
            {tr("Nem érhető el a gépi telemetria.", "Machine telemetry unavailable.")} {error}
          </div>
        ) : (
          <LoadingPlaceholder moduleId="kelvastrope" />
        )}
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
  const others = snapshot.peers.filter((p) => !p.is_self);
  const name = self?.custom_name?.trim() || snapshot.hostname || tr("Ez a gép", "This Machine");
  const accelerators = snapshot.accelerators ?? [];
  const chartSelection = selection.startsWith("gpu:") && accelerators.length === 0 ? "cpu" : selection;
  const tabs: Array<[Tab, string]> = [
    ["overview", trf("Áttekintés ({0})", "Overview ({0})", [others.length + 1])],
    ["software", trf("Szoftverek ({0})", "Software ({0})", [snapshot.installed_software_count])],
    ["alerts", trf("Riasztások ({0})", "Alerts ({0})", [snapshot.active_alerts.length])],
    ["security", trf("Biztonság ({0})", "Security ({0})", [snapshot.security_sensors.length])],
  ];
  const speedLines = speedTest ? speedTestLines(speedTest, tr, trf) : null;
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
        <button
          className="mon-button"
          data-testid="monitor-refresh"
          onClick={() => void refresh()}
          title={tr("Frissítés", "Refresh")}
        >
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
          <div className="mon-card mon-this-machine" data-testid="mon-this-machine">
            <div className="mon-card-head">
              <strong>{name}</strong>
              <span className="mon-badge ok">{tr("Ez a gép", "This machine")}</span>
              {self?.group_name && <small data-testid="mon-self-group">{self.group_name}</small>}
              <MachineButtons
                className="mon-button"
                iconSize={15}
                editTestId="mon-edit-self"
                drivesTestId="mon-self-drives"
                onEdit={() => editMachine(self ?? null)}
                onDrives={() => openDrives(selfDeviceKey)}
              />
            </div>
            <small>
              {snapshot.hostname} · {snapshot.os_name} {snapshot.os_version} ·{" "}
              {trf("Kernel: {0}", "Kernel: {0}", [snapshot.kernel_version || snapshot.arch])} ·{" "}
              {trf("Üzemidő: {0}", "Uptime: {0}", [uptimeText(snapshot.uptime_secs)])}
            </small>
            <div className="mon-self-owner" data-testid="mon-self-owner">
              {selfOwner && <small>{selfOwner}</small>}
              {(self?.allowed_contact_ids?.length ?? 0) > 0 && (
                <small>
                  {trf("{0} engedélyezett felhasználó", "{0} authorized users", [
                    self?.allowed_contact_ids?.length ?? 0,
                  ])}
                </small>
              )}
            </div>
          </div>
          <div className="mon-gauges">
            <button
              className={cpuHot ? "mon-gauge hot" : "mon-gauge"}
              data-testid="monitor-gauge-cpu"
              aria-pressed={drill === "cpu"}
              onClick={() => toggleDrill("cpu")}
            >
              <Cpu size={16} /> CPU <strong data-testid="monitor-cpu">{snapshot.cpu_usage_pct.toFixed(1)}%</strong>
              <span className="mon-bar">
                <span style={{ width: `${Math.max(2, snapshot.cpu_usage_pct)}%` }} />
              </span>
              <small>{cpuGaugeLine(snapshot, tr)}</small>
            </button>
            <button
              className={ramHot ? "mon-gauge hot" : "mon-gauge"}
              data-testid="monitor-gauge-ram"
              aria-pressed={drill === "ram"}
              onClick={() => toggleDrill("ram")}
            >
              <MemoryStick size={16} /> RAM <strong>{snapshot.ram_used_pct.toFixed(1)}%</strong>
              <span className="mon-bar">
                <span style={{ width: `${Math.max(2, snapshot.ram_used_pct)}%` }} />
              </span>
              <small>
                {formatBytes(snapshot.ram_used_bytes)} / {formatBytes(snapshot.ram_total_bytes)}
                {snapshot.swap_total_bytes > 0 &&
                  ` · swap ${formatBytes(snapshot.swap_used_bytes)} / ${formatBytes(snapshot.swap_total_bytes)}`}
              </small>
            </button>
            <div
              data-testid="monitor-gauge-temp"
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
            <button
              className="mon-gauge"
              data-testid="monitor-gauge-net"
              aria-pressed={drill === "net"}
              onClick={() => toggleDrill("net")}
            >
              <Network size={16} /> {tr("Hálózat", "Network")}
              {snapshot.networks.slice(0, 2).map((n) => (
                <small key={n.name} data-testid="monitor-gauge-iface">
                  {n.name}
                  {n.ipv4_addrs?.[0] ? ` ${n.ipv4_addrs[0]}` : ""}: ↓{Math.round(n.rx_kbps)} ↑{Math.round(n.tx_kbps)}{" "}
                  KB/s
                </small>
              ))}
            </button>
          </div>

          <TaskManager snapshot={snapshot} history={history} selection={chartSelection} onSelect={setSelection} />

          {drill && (
            <ProcessDrill
              drill={drill}
              onDrill={setDrill}
              processes={processes}
              loading={processesLoading}
              onRefresh={() => void loadProcesses()}
              onClose={() => setDrill(null)}
              {...stopProps}
            />
          )}
          <div className="mon-tiles">
            <div className="mon-card">
              <strong>{snapshot.cpu_brand}</strong>
              <small>
                {snapshot.cpu_physical_cores}C / {snapshot.cpu_logical_cores}T · {snapshot.metal_or_gpu}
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
              <button
                className="mon-button"
                data-testid="monitor-speed-run"
                aria-busy={speedBusy}
                onClick={() => void runSpeedTest()}
                disabled={speedBusy}
              >
                {speedBusy ? tr("Mérés…", "Measuring…") : tr("Sebességteszt", "Speed test")}
              </button>
              {speedLines && (
                <>
                  <small data-testid="monitor-speed-cloud">{speedLines.cloud}</small>
                  <small data-testid="monitor-speed-local">{speedLines.local}</small>
                </>
              )}
            </div>
            {accelerators.map((a, i) => (
              <div className="mon-card" key={`${a.name}-${i}`} data-testid="monitor-accelerator">
                <strong>
                  {a.vendor} · {acceleratorKind(a.kind, tr)}
                </strong>
                <small>
                  {a.backend} · {a.name}
                </small>
                <small data-testid="monitor-accelerator-line">{acceleratorLine(a)}</small>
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
                onKeyDown={(e) => {
                  // Enter and Space press it, as they press a button.
                  if (e.key !== "Enter" && e.key !== " ") return;
                  e.preventDefault();
                  openDrives(selfDeviceKey, d.mount_point);
                }}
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
          <FleetCard
            peers={snapshot.peers}
            contacts={contacts}
            companies={companies}
            onOpenModule={onOpenModule}
            onEdit={editMachine}
            onDrives={(deviceKey) => openDrives(deviceKey)}
          />
        </>
      )}

      {tab === "software" && <SoftwareTab {...tabBase} saving={saving} {...stopProps} />}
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
