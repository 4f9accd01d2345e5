// The drive inventory (module `drives`, Cobrelane): every drive this machine and the user's
// other machines know of, grouped by machine, with catalogue scans and bit-rot checks, change
// history, sightings, the transfer audit and the 3-2-1 backup report. The storage modes, the
// catalogued files and the share policy of the selected drive are in DriveStorage.
import { AlertTriangle, HardDrive, RefreshCw, ShieldCheck, ScanLine, ChevronDown, ChevronRight } from "lucide-react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import type { ModuleViewProps } from "../../shell/views";
import { formatBytes, formatDateTime } from "../../helpers/format";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import { errorText } from "../../components/error-text";
import { downloadWithToken } from "../commander/downloads";
import { LoadingPlaceholder } from "../../shell/LoadingPlaceholder";
import DriveStorage from "./DriveStorage";
import { EditDialog, type EditFields } from "./EditDialogs";
import {
  driveMode,
  driveName,
  filterMachines,
  groupMachines,
  groupNames,
  ownerOptions,
  isRemoteDrive,
  localMachineName,
  scanClock,
  scanStageLabel,
  categoryLabel,
  changeTypeLabel,
  usedPercent,
  type DeviceRecord,
  type OwnerCompany,
  type OwnerContact,
  type DriveSummary,
  type Machine,
  type ScanProgress,
  type ScanStage,
  type SharePolicy,
  type SyncDashboardLite,
} from "./drive-rules";
import "../../styles/commander.css";
import "../../styles/storage.css";

const kCacheKey = "cobrelane_v1";
const kFreeQuota = 100 * 1024 * 1024;

interface DriveDetail {
  summary: DriveSummary;
  type_breakdown?: Array<{ category: string; file_count: number; total_bytes: number }>;
  largest_files?: Array<{ rel_path: string; size: number }>;
  largest_folders?: Array<{ folder_path: string; file_count: number; total_bytes: number }>;
  change_events?: Array<{
    id: string | number;
    event_type: string;
    rel_path: string;
    old_rel_path?: string;
    size?: number;
    detected_at_ms?: number;
  }>;
  sightings?: Array<{
    id: string | number;
    seen_at_ms?: number;
    device_name?: string;
    os?: string;
    user_label?: string;
    user_sub?: string;
    mount_path?: string;
    was_wiped_or_reformatted?: boolean;
  }>;
  snapshots?: Array<{
    scanned_at_ms?: number;
    added_count?: number;
    modified_count?: number;
    deleted_count?: number;
    renamed_count?: number;
    bitrot_count?: number;
  }>;
}

interface SafetyReport {
  overall_score: number;
  rule_3_copies_pct: number;
  rule_2_media_ok: boolean;
  distinct_media_count: number;
  rule_1_offsite_ok: boolean;
  offsite_or_cloud_volumes: number;
  red_files: number;
  red_bytes: number;
  yellow_files: number;
  yellow_bytes: number;
  green_files: number;
  green_bytes: number;
  unique_content_hashes: number;
  items: Array<{
    blake3_short: string;
    name: string;
    rel_path: string;
    size: number;
    copy_count: number;
    has_offsite: boolean;
    locations: Array<{ volume_id: string; volume_label: string; host_name?: string; mount_path?: string }>;
  }>;
}

interface AuditEntry {
  id: string;
  label?: string;
  status?: string;
  device_name?: string;
  actor_sub?: string;
  completed_files?: number;
  total_files?: number;
  total_bytes?: number;
  verified_blake3?: boolean;
  finished_at_ms?: number;
}
interface CloudStatus {
  estimated_bundle_bytes?: number;
  free_quota_bytes?: number;
  portal_url?: string;
  credit_ledger_url?: string;
}
interface Cached {
  drives: DriveSummary[];
  devices: DeviceRecord[];
  syncDash: SyncDashboardLite | null;
  cloudStatus: CloudStatus | null;
  companies?: OwnerCompany[];
  contacts?: OwnerContact[];
}

type ListRow = { kind: "machine"; machine: Machine } | { kind: "drive"; drive: DriveSummary; machineKey: string };
type Tab = "stats" | "files" | "changes" | "sightings" | "sharing" | "audit";
type SafetyFilter = "red" | "yellow" | "green" | "all";

export default function DrivesView(props: ModuleViewProps) {
  const { tr, trf, bcp47 } = useI18n();
  const phone = props.phone;
  const cached = useMemo(() => readViewCache<Cached>(kCacheKey), []);
  const [drives, setDrives] = useState<DriveSummary[]>(cached?.drives ?? []);
  const [devices, setDevices] = useState<DeviceRecord[]>(cached?.devices ?? []);
  const [companies, setCompanies] = useState<OwnerCompany[]>(cached?.companies ?? []);
  const [contacts, setContacts] = useState<OwnerContact[]>(cached?.contacts ?? []);
  const [syncDash, setSyncDash] = useState<SyncDashboardLite | null>(cached?.syncDash ?? null);
  const [cloudStatus, setCloudStatus] = useState<CloudStatus | null>(cached?.cloudStatus ?? null);
  const [loaded, setLoaded] = useState(cached !== null);
  const [scans, setScans] = useState<ScanProgress[]>([]);
  const [safety, setSafety] = useState<SafetyReport | null>(null);
  const [safetyFilter, setSafetyFilter] = useState<SafetyFilter>("red");
  const [audit, setAudit] = useState<AuditEntry[]>([]);
  const [selectedId, setSelectedId] = useState<string | null>(cached?.drives[0]?.id ?? null);
  const [detail, setDetail] = useState<DriveDetail | null>(null);
  const [policy, setPolicy] = useState<SharePolicy | null>(null);
  const [tab, setTab] = useState<Tab>("stats");
  const [collapsed, setCollapsed] = useState<Set<string>>(new Set());
  const [search, setSearch] = useState("");
  const [group, setGroup] = useState("all");
  const [onlineOnly, setOnlineOnly] = useState(false);
  const [scanning, setScanning] = useState<Set<string>>(new Set());
  const [expandedScans, setExpandedScans] = useState<Record<string, boolean>>({});
  const [writeMarker, setWriteMarker] = useState(false);
  const [showHelp, setShowHelp] = useState(false);
  const [showCustom, setShowCustom] = useState(false);
  const [showScans, setShowScans] = useState(false);
  const [showSafety, setShowSafety] = useState(!phone);
  const [customPath, setCustomPath] = useState("");
  const [customLabel, setCustomLabel] = useState("");
  const [pane, setPane] = useState<"list" | "detail">("list");
  const [editingDrive, setEditingDrive] = useState<DriveSummary | null>(null);
  const [editingMachine, setEditingMachine] = useState<Machine | null>(null);
  const [tools, setTools] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const [now, setNow] = useState(Date.now());
  const selectedRef = useRef(selectedId);
  selectedRef.current = selectedId;

  const loadSafety = useCallback(async (filter: SafetyFilter) => {
    try {
      setSafety(await api.drivesSafety321({ query: { filter, limit: 80 } }));
    } catch {
      // the last report stays
    }
  }, []);

  const loadAll = useCallback(async () => {
    // Every request starts at once; the list shows as soon as the drives arrive, and the
    // secondary answers fill in as they come (only the drive list can fail the load).
    const listed = api.drivesList();
    const inventory = api.cloudInventoryStatus().catch(() => null);
    const dashboard = api.syncDashboard().catch(() => null);
    const deviceList = api
      .devicesList()
      .then((list) => (Array.isArray(list) ? list : []))
      .catch(() => []);
    const asList = (answer: unknown) => (Array.isArray(answer) ? answer : []);
    const companyList = api
      .companiesList()
      .then(asList)
      .catch(() => []);
    const contactList = api
      .contactsList()
      .then(asList)
      .catch(() => []);
    const scanList = api
      .drivesScansList()
      .then((list) => (Array.isArray(list) ? list : []))
      .catch(() => []);
    const safetyDone = loadSafety(safetyFilter);
    const driveList = ((await listed) ?? []) as DriveSummary[];
    setDrives(driveList);
    const keep = driveList.some((drive) => drive.id === selectedRef.current);
    if (!keep) setSelectedId(driveList[0]?.id ?? null);
    setLoaded(true);
    void inventory.then(setCloudStatus);
    void dashboard.then(setSyncDash);
    void deviceList.then(setDevices);
    void companyList.then(setCompanies);
    void contactList.then(setContacts);
    void scanList.then((list: ScanProgress[]) => {
      setScans(list);
      if (list.some((scan) => scan.status === "running")) setShowScans(true);
    });
    const [inventoryAnswer, dashboardAnswer, devicesAnswer, companiesAnswer, contactsAnswer] = await Promise.all([
      inventory,
      dashboard,
      deviceList,
      companyList,
      contactList,
      scanList,
      safetyDone,
    ]);
    writeViewCache(kCacheKey, {
      drives: driveList,
      devices: devicesAnswer,
      companies: companiesAnswer,
      contacts: contactsAnswer,
      syncDash: dashboardAnswer,
      cloudStatus: inventoryAnswer,
    });
  }, [loadSafety, safetyFilter]);

  const reload = useCallback(async () => {
    try {
      await loadAll();
    } catch (failure) {
      setError(errorText(failure));
      setLoaded(true);
    }
  }, [loadAll]);

  const loadDetail = useCallback(async (id: string | null) => {
    if (!id) {
      setDetail(null);
      setPolicy(null);
      return;
    }
    try {
      const answer = (await api.driveDetail(id)) as DriveDetail;
      if (selectedRef.current !== id) return;
      setDetail(answer);
      setPolicy({ ...(answer.summary.share_policy ?? {}) });
    } catch (failure) {
      setError(errorText(failure));
    }
  }, []);

  useEffect(() => {
    void reload();
    void api
      .transfersAudit({ query: { limit: 100 } })
      .then((answer) => setAudit(answer?.entries ?? []))
      .catch(() => {});
    const onChange = () => void reload();
    window.addEventListener("quendrial:volumes-changed", onChange);
    return () => window.removeEventListener("quendrial:volumes-changed", onChange);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    void loadDetail(selectedId);
  }, [selectedId, loadDetail]);

  // Polls the scan list while this page runs a scan or the service reports one running.
  const polling = scanning.size > 0 || scans.some((scan) => scan.status === "running");
  useEffect(() => {
    if (!polling) return;
    const timer = window.setInterval(() => {
      setNow(Date.now());
      void api
        .drivesScansList()
        .then((list) => setScans(Array.isArray(list) ? list : []))
        .catch(() => {});
    }, 600);
    return () => window.clearInterval(timer);
  }, [polling]);

  const localName = useMemo(
    () => localMachineName(syncDash, drives, tr("Ez a gép", "This Device")),
    [syncDash, drives, tr],
  );
  const machines = useMemo(
    () => groupMachines(drives, devices, syncDash, localName, tr("Távoli gép", "Remote Machine"), bcp47),
    [drives, devices, syncDash, localName, tr, bcp47],
  );
  const visible = useMemo(
    () => filterMachines(machines, { search, group, onlineOnly }),
    [machines, search, group, onlineOnly],
  );
  const groups = useMemo(() => groupNames(devices, drives), [devices, drives]);
  const owners = useMemo(() => ownerOptions(companies, contacts), [companies, contacts]);
  // The machine list as rows, drawn virtualised: thousands of drives stay one screen's work.
  const listRows = useMemo(
    () =>
      visible.flatMap((machine): ListRow[] => [
        { kind: "machine", machine },
        ...(collapsed.has(machine.key)
          ? []
          : machine.drives.map((drive): ListRow => ({ kind: "drive", drive, machineKey: machine.key }))),
      ]),
    [visible, collapsed],
  );
  const listScroller = useRef<HTMLDivElement | null>(null);
  const listVirtual = useVirtualizer({
    count: listRows.length,
    getScrollElement: () => listScroller.current,
    estimateSize: (index) => (listRows[index]?.kind === "machine" ? 34 : 52),
    overscan: 12,
  });
  const selected = drives.find((drive) => drive.id === selectedId) ?? null;
  const isLocalDrive = (drive: DriveSummary) =>
    machines.find((machine) => machine.local)?.drives.some((d) => d.id === drive.id) ?? false;

  const startScan = async (drive: DriveSummary, forceRehash: boolean) => {
    setError(null);
    setStatus(null);
    setShowScans(true);
    setScanning((set) => new Set(set).add(drive.id));
    window.setTimeout(
      () =>
        void api
          .drivesScansList()
          .then((list) => setScans(Array.isArray(list) ? list : []))
          .catch(() => {}),
      180,
    );
    try {
      const result = await api.drivesScan({
        body: {
          drive_id: drive.id,
          mount_path: null,
          label: null,
          force_rehash: forceRehash,
          write_marker: writeMarker,
        },
      });
      setStatus(
        trf(
          "Szkennelés kész ({0}): {1} fájl ({2} BLAKE3 hash) · Bit-rot: {3}",
          "Scan complete ({0}): {1} files ({2} hashed) · Bit-rot: {3}",
          [
            driveName(result.summary),
            (result.summary.file_count ?? 0).toLocaleString(bcp47),
            result.hashed_files ?? 0,
            result.snapshot?.bitrot_count ?? 0,
          ],
        ),
      );
      await reload();
      if (selectedRef.current === drive.id) await loadDetail(drive.id);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setScanning((set) => {
        const next = new Set(set);
        next.delete(drive.id);
        return next;
      });
    }
  };

  const scanCustom = async () => {
    const path = customPath.trim();
    if (!path) return;
    const key = `custom:${path}`;
    setError(null);
    setStatus(null);
    setShowScans(true);
    setScanning((set) => new Set(set).add(key));
    window.setTimeout(
      () =>
        void api
          .drivesScansList()
          .then((list) => setScans(Array.isArray(list) ? list : []))
          .catch(() => {}),
      180,
    );
    try {
      const label = customLabel.trim();
      const result = await api.drivesScan({
        body: {
          drive_id: null,
          mount_path: path,
          label: label || null,
          force_rehash: false,
          write_marker: writeMarker,
        },
      });
      setCustomPath("");
      setCustomLabel("");
      setShowCustom(false);
      setSelectedId(result.summary.id);
      await reload();
      await loadDetail(result.summary.id);
      setStatus(
        trf("Tároló indexelve: {0} ({1} fájl)", "Indexed storage: {0} ({1} files)", [
          driveName(result.summary),
          (result.summary.file_count ?? 0).toLocaleString(bcp47),
        ]),
      );
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setScanning((set) => {
        const next = new Set(set);
        next.delete(key);
        return next;
      });
    }
  };

  const chooseSafetyFilter = (filter: SafetyFilter) => {
    setSafetyFilter(filter);
    void loadSafety(filter);
  };

  const totals = useMemo(
    () => ({
      machinesOnline: machines.filter((machine) => machine.online).length,
      drivesOnline: drives.filter((drive) => drive.is_online).length,
      used: drives.reduce((sum, drive) => sum + (drive.used_bytes ?? 0), 0),
      files: drives.reduce((sum, drive) => sum + (drive.file_count ?? 0), 0),
      bitrot: drives.reduce((sum, drive) => sum + (drive.last_bitrot_count ?? 0), 0),
    }),
    [machines, drives],
  );

  const modeLabel = (mode: string) =>
    mode === "backup"
      ? tr("Felhő", "Cloud")
      : mode === "backup_3x"
        ? tr("Felhő 3×", "Cloud 3×")
        : mode === "structure_only"
          ? tr("Lista", "List")
          : tr("Helyi", "Local");

  const runningScanFor = (drive: DriveSummary) =>
    scans.find((scan) => scan.status === "running" && scan.drive_id === drive.id);

  const topbar = (
    <div className="st-figures" data-testid="dv-figures">
      <span className="fc-badge">
        {tr("Gépek", "Machines")} {totals.machinesOnline}/{machines.length}
      </span>
      <span className="fc-badge">
        {tr("Meghajtók", "Drives")} {totals.drivesOnline}/{drives.length}
      </span>
      <span className="fc-badge">{formatBytes(totals.used)}</span>
      <span className="fc-badge">
        {totals.files.toLocaleString(bcp47)} {tr("fájl", "files")}
      </span>
      <span className={`fc-badge${totals.bitrot > 0 ? " warn" : ""}`} data-testid="dv-bitrot-total">
        Bit-rot: {totals.bitrot}
      </span>
      <span className="fc-badge">
        {tr("Leltár", "Inventory")} {formatBytes(cloudStatus?.estimated_bundle_bytes ?? 0)} / {formatBytes(kFreeQuota)}
      </span>
      {safety && (
        <span className={`fc-badge${safety.red_files > 0 ? " warn" : " ok"}`} data-testid="dv-score-pill">
          {trf("3-2-1: {0}/100", "3-2-1: {0}/100", [safety.overall_score])}
        </span>
      )}
    </div>
  );

  const actions = (
    <div className="fc-chips">
      <button type="button" onClick={() => void reload()} title={tr("Frissítés", "Refresh")}>
        <RefreshCw size={13} /> {tr("Frissítés", "Refresh")}
      </button>
      <button
        type="button"
        data-testid="dv-custom-toggle"
        className={showCustom ? "on" : ""}
        onClick={() => setShowCustom((v) => !v)}
      >
        <HardDrive size={13} /> {tr("Egyéni útvonal", "Custom path")}
      </button>
      <button
        type="button"
        data-testid="dv-scans-toggle"
        className={showScans ? "on" : ""}
        onClick={() => setShowScans((v) => !v)}
      >
        <ScanLine size={13} /> {tr("Szkennelések", "Scans")}
      </button>
      <button
        type="button"
        data-testid="dv-safety-toggle"
        className={showSafety ? "on" : ""}
        onClick={() => setShowSafety((v) => !v)}
      >
        <ShieldCheck size={13} /> 3-2-1
      </button>
      <button type="button" className={showHelp ? "on" : ""} onClick={() => setShowHelp((v) => !v)}>
        {tr("Több gép?", "Multiple machines?")}
      </button>
    </div>
  );

  const stageRow = (name: string, stage: ScanStage | undefined, counters: string) => (
    <div className="st-stage" data-status={stage?.status ?? "pending"}>
      <strong>{name}</strong>
      <span className={`fc-badge${stage?.status === "completed" ? " ok" : stage?.status === "failed" ? " warn" : ""}`}>
        {stage?.status === "running"
          ? tr("fut", "running")
          : stage?.status === "completed"
            ? tr("kész", "done")
            : stage?.status === "failed"
              ? tr("hiba", "failed")
              : tr("vár", "waiting")}
      </span>
      {(stage?.elapsed_ms ?? 0) > 0 && (
        <span className="fc-muted">{((stage?.elapsed_ms ?? 0) / 1000).toFixed(1)} s</span>
      )}
      {stage?.detail && <span className="fc-muted">{stage.detail}</span>}
      <span className="fc-muted">{counters}</span>
      {stage?.current_path && <span className="fc-muted fc-mono st-ellipsis">{stage.current_path}</span>}
    </div>
  );

  const scansCentre = showScans && (
    <section className="fc-card" data-testid="dv-scans">
      <strong>{tr("Szkennelési központ", "Scans centre")}</strong>
      {scans.length === 0 && (
        <p className="fc-muted">
          {tr("Még nem futott szkennelés ebben a munkamenetben.", "No scans in this session yet.")}
        </p>
      )}
      {scans.map((scan) => {
        const open = expandedScans[scan.scan_id] ?? scan.status === "running";
        return (
          <div
            key={scan.scan_id}
            className="st-scan"
            data-testid="dv-scan"
            data-status={scan.status}
            data-drive={scan.drive_id}
          >
            <button
              type="button"
              className="st-plain"
              onClick={() => setExpandedScans((map) => ({ ...map, [scan.scan_id]: !open }))}
            >
              {open ? <ChevronDown size={13} /> : <ChevronRight size={13} />}{" "}
              <strong>{scan.label || scan.mount_path}</strong> ·{" "}
              {scan.force_rehash ? tr("Teljes BLAKE3 Bit-rot", "Full Bit-Rot") : tr("Gyors index", "Quick Index")} ·{" "}
              <span data-testid="dv-scan-stage">{scanStageLabel(scan, tr)}</span> ·{" "}
              <span className="fc-mono">{scanClock(scan, now)}</span>
            </button>
            {open && (
              <div className="st-stages">
                {stageRow(tr("Hardver", "Hardware"), scan.stage_hardware, "")}
                {stageRow(
                  tr("Könyvtárfa", "Tree walk"),
                  scan.stage_tree,
                  `${(scan.stage_tree?.files_seen ?? 0).toLocaleString(bcp47)} ${tr("fájl", "files")} · ${(scan.stage_tree?.folders_seen ?? 0).toLocaleString(bcp47)} ${tr("mappa", "folders")} · ${formatBytes(scan.stage_tree?.bytes_seen ?? 0)}`,
                )}
                {stageRow(
                  "BLAKE3",
                  scan.stage_hash,
                  `${scan.stage_hash?.hashed_files ?? 0} hash · ${scan.stage_hash?.skipped_unchanged ?? 0} ${tr("változatlan", "unchanged")} · bit-rot ${scan.stage_hash?.bitrot_count ?? 0}`,
                )}
              </div>
            )}
          </div>
        );
      })}
    </section>
  );

  const safetyCentre = showSafety && safety && (
    <section className="fc-card" data-testid="dv-safety">
      <div className="st-row">
        <strong>{tr("3-2-1 mentési biztonság", "3-2-1 backup safety")}</strong>
        <strong
          className={safety.red_files > 0 ? "st-red" : safety.overall_score >= 80 ? "st-green" : ""}
          data-testid="dv-safety-score"
        >
          {safety.overall_score}/100
        </strong>
        <span data-testid="dv-rule-3">
          {tr("3 példány", "3 copies")}: {safety.rule_3_copies_pct.toFixed(1)}%
        </span>
        <span data-testid="dv-rule-2">
          {tr("2 adathordozó", "2 media")}: {safety.rule_2_media_ok ? "✓" : "✗"} ({safety.distinct_media_count})
        </span>
        <span data-testid="dv-rule-1">
          {tr("1 külső hely", "1 off-site")}: {safety.rule_1_offsite_ok ? "✓" : "✗"} ({safety.offsite_or_cloud_volumes})
        </span>
        <button type="button" onClick={() => void loadSafety(safetyFilter)}>
          {tr("Újraszámolás", "Recalculate")}
        </button>
      </div>
      <div className="fc-chips">
        {(
          [
            ["red", tr("1 példány", "1 copy"), safety.red_files, safety.red_bytes],
            ["yellow", tr("2 példány", "2 copies"), safety.yellow_files, safety.yellow_bytes],
            ["green", tr("3+ példány", "3+ copies"), safety.green_files, safety.green_bytes],
            ["all", tr("Mind", "All"), safety.unique_content_hashes, null],
          ] as Array<[SafetyFilter, string, number, number | null]>
        ).map(([value, label, count, bytes]) => (
          <button
            key={value}
            type="button"
            data-testid={`dv-safety-${value}`}
            className={`st-${value}-btn${safetyFilter === value ? " on" : ""}`}
            onClick={() => chooseSafetyFilter(value)}
          >
            {label}: <span data-testid={`dv-safety-${value}-count`}>{count}</span>
            {bytes !== null ? ` · ${formatBytes(bytes)}` : ""}
          </button>
        ))}
      </div>
      <div className="st-list">
        {safety.items.map((item) => (
          <div key={`${item.blake3_short}:${item.rel_path}`} className="st-item" data-testid="dv-safety-item">
            <strong>{item.name}</strong> <span className="fc-muted">{formatBytes(item.size)}</span>
            <span className={item.copy_count >= 3 ? "st-green" : item.copy_count <= 1 ? "st-red" : ""}>
              {trf("{0} példány", "{0} copies", [item.copy_count])}
            </span>
            {item.has_offsite && <span className="fc-badge ok">{tr("külső", "off-site")}</span>}
            <span className="fc-muted fc-mono st-ellipsis">{item.rel_path}</span>
            <span className="fc-chips">
              {item.locations.map((location) => (
                <span key={location.volume_id} className="fc-badge">
                  {location.volume_label}
                  {location.host_name ? ` (${location.host_name})` : ""}
                </span>
              ))}
            </span>
          </div>
        ))}
        {safety.items.length === 0 && <p className="fc-muted">{tr("Nincs ilyen fájl.", "No files in this group.")}</p>}
      </div>
    </section>
  );

  const machineList = (
    <div className="st-side" data-testid="dv-machines" ref={listScroller}>
      <div className="fc-filter st-filter">
        <input
          data-testid="dv-search"
          value={search}
          placeholder={tr("Gép, meghajtó, sorozatszám…", "Machine, drive, serial…")}
          onChange={(event) => setSearch(event.target.value)}
        />
        <label className="fc-check">
          <input type="checkbox" checked={onlineOnly} onChange={(event) => setOnlineOnly(event.target.checked)} />
          {tr("Csak online", "Online only")}
        </label>
        <button
          type="button"
          onClick={() => setCollapsed(collapsed.size === 0 ? new Set(machines.map((m) => m.key)) : new Set())}
        >
          {collapsed.size === 0 ? tr("Mind össze", "Collapse all") : tr("Mind ki", "Expand all")}
        </button>
      </div>
      {groups.length > 0 && (
        <div className="fc-chips st-pad">
          {groups.map((name) => (
            <button
              key={name}
              type="button"
              className={group === name ? "on" : ""}
              onClick={() => setGroup(group === name ? "all" : name)}
            >
              {name}
            </button>
          ))}
        </div>
      )}
      <div style={{ height: listVirtual.getTotalSize(), position: "relative" }}>
        {listVirtual.getVirtualItems().map((item) => {
          const row = listRows[item.index];
          const style = {
            position: "absolute" as const,
            top: 0,
            left: 0,
            right: 0,
            transform: `translateY(${item.start}px)`,
          };
          if (row.kind === "machine") {
            const machine = row.machine;
            const open = !collapsed.has(machine.key);
            return (
              <div
                key={`m:${machine.key}`}
                ref={listVirtual.measureElement}
                data-index={item.index}
                style={style}
                className="st-machine"
                data-testid="dv-machine"
                data-key={machine.key}
              >
                <button
                  type="button"
                  className="st-machine-head"
                  onClick={() =>
                    setCollapsed((set) => {
                      const next = new Set(set);
                      if (open) next.add(machine.key);
                      else next.delete(machine.key);
                      return next;
                    })
                  }
                >
                  {open ? <ChevronDown size={13} /> : <ChevronRight size={13} />}
                  <span className={`fc-dot ${machine.online ? "fc-dot-green" : "fc-dot-grey"}`} />
                  <strong>{machine.device?.custom_name || machine.name}</strong>
                  {machine.local && <span className="fc-badge">{tr("ez a gép", "this machine")}</span>}
                  {machine.alias && <span className="fc-badge">alias: {machine.alias}</span>}
                  <span className="fc-muted">
                    {machine.drives.length} {tr("meghajtó", "drives")}
                  </span>
                </button>
                <button
                  type="button"
                  className="st-plain st-machine-edit"
                  data-testid="dv-machine-edit"
                  onClick={() => setEditingMachine(machine)}
                >
                  {tr("Szerkesztés", "Edit")}
                </button>
              </div>
            );
          }
          const drive = row.drive;
          const percent = usedPercent(drive);
          const running = runningScanFor(drive);
          const own = scanning.has(drive.id);
          return (
            <div
              key={`d:${drive.id}`}
              ref={listVirtual.measureElement}
              data-index={item.index}
              style={style}
              className="st-drive-slot"
              data-machine={row.machineKey}
            >
              <button
                type="button"
                data-testid="dv-drive"
                data-id={drive.id}
                className={`st-drive${drive.id === selectedId ? " on" : ""}`}
                onClick={() => {
                  setSelectedId(drive.id);
                  if (phone) setPane("detail");
                }}
              >
                <span className="st-swatch" style={{ background: drive.color || "var(--brand)" }} />
                <span className="st-drive-main">
                  <span className="st-ellipsis">
                    <strong>{driveName(drive)}</strong> <span className="fc-muted">{drive.last_mount_path}</span>
                  </span>
                  {percent !== null && (
                    <span className="fc-bar">
                      <span className="fc-bar-done" style={{ width: `${percent}%` }} />
                    </span>
                  )}
                </span>
                <span className="st-drive-side">
                  <span className="fc-badge">{modeLabel(driveMode(drive))}</span>
                  <span className={drive.is_online ? "st-green" : "fc-muted"}>
                    {running ? scanStageLabel(running, tr) : own ? "…" : drive.is_online ? "Online" : "Offline"}
                  </span>
                  {(drive.last_bitrot_count ?? 0) > 0 && (
                    <span className="fc-badge warn">bit-rot {drive.last_bitrot_count}</span>
                  )}
                </span>
              </button>
            </div>
          );
        })}
      </div>
      {visible.length === 0 && loaded && (
        <p className="fc-muted st-pad">{tr("Nincs a szűrőnek megfelelő gép.", "No machine matches the filter.")}</p>
      )}
    </div>
  );

  const tabs: Array<[Tab, string]> = [
    ["stats", tr("Statisztika", "Stats")],
    ["files", tr("Fájlok", "Files")],
    ["changes", tr("Változások", "Changes")],
    ["sightings", tr("Észlelések", "Sightings")],
    ["sharing", tr("Megosztás", "Sharing")],
    ["audit", tr("Audit", "Audit")],
  ];

  const statsTab =
    detail &&
    (() => {
      const used = detail.summary.used_bytes ?? 0;
      const categories = detail.type_breakdown ?? [];
      if (categories.length === 0)
        return (
          <p className="fc-muted">
            {tr("Még nincs indexelt adat — kattints a Gyors index gombra!", "No indexed scan yet.")}
          </p>
        );
      return (
        <>
          {used > 0 && (
            <div className="fc-bar st-types">
              {categories.map((row, index) => (
                <span
                  key={row.category}
                  className={`st-type-${index % 6}`}
                  style={{ width: `${Math.max(2, Math.round((row.total_bytes / Math.max(1, used)) * 100))}%` }}
                />
              ))}
            </div>
          )}
          <table className="fc-table" data-testid="dv-types">
            <tbody>
              {categories.map((row) => (
                <tr key={row.category}>
                  <td>{categoryLabel(row.category, tr)}</td>
                  <td>{row.file_count}</td>
                  <td>{formatBytes(row.total_bytes)}</td>
                  <td>{used > 0 ? Math.round((row.total_bytes / used) * 100) : 0}%</td>
                </tr>
              ))}
            </tbody>
          </table>
          <div className="st-two">
            <table className="fc-table">
              <tbody>
                <tr className="head">
                  <td>{tr("Legnagyobb fájlok", "Largest files")}</td>
                  <td />
                </tr>
                {(detail.largest_files ?? []).slice(0, 10).map((row) => (
                  <tr key={row.rel_path}>
                    <td className="fc-mono">{row.rel_path}</td>
                    <td>{formatBytes(row.size)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
            <table className="fc-table">
              <tbody>
                <tr className="head">
                  <td>{tr("Legnagyobb mappák", "Largest folders")}</td>
                  <td />
                </tr>
                {(detail.largest_folders ?? []).slice(0, 10).map((row) => (
                  <tr key={row.folder_path}>
                    <td className="fc-mono">{row.folder_path || "/"}</td>
                    <td>{formatBytes(row.total_bytes)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        </>
      );
    })();

  const changesTab = detail && (
    <>
      {detail.snapshots?.[0] && (
        <p className="fc-muted" data-testid="dv-snapshot">
          {tr("Utolsó szkennelés", "Last scan")} {formatDateTime(detail.snapshots[0].scanned_at_ms, bcp47)} ·{" "}
          {tr("új", "added")} {detail.snapshots[0].added_count ?? 0} · {tr("módosult", "modified")}{" "}
          {detail.snapshots[0].modified_count ?? 0} · {tr("törölve", "deleted")}{" "}
          {detail.snapshots[0].deleted_count ?? 0} · {tr("áthelyezve", "moved")}{" "}
          {detail.snapshots[0].renamed_count ?? 0} · bit-rot {detail.snapshots[0].bitrot_count ?? 0}
        </p>
      )}
      <table className="fc-table" data-testid="dv-changes">
        <tbody>
          {(detail.change_events ?? []).map((event) => (
            <tr key={event.id} data-type={event.event_type} className={event.event_type === "bitrot" ? "differs" : ""}>
              <td
                className={event.event_type === "added" ? "changed" : event.event_type === "bitrot" ? "conflict" : ""}
              >
                {event.event_type === "bitrot" ? (
                  <span className="st-icon-label">
                    <AlertTriangle size={12} /> bit-rot
                  </span>
                ) : (
                  changeTypeLabel(event.event_type, tr)
                )}
              </td>
              <td className="fc-mono">
                {event.old_rel_path ? `${event.old_rel_path} → ` : ""}
                {event.rel_path}
              </td>
              <td>{formatBytes(event.size ?? 0)}</td>
              <td>{formatDateTime(event.detected_at_ms, bcp47)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {(detail.change_events ?? []).length === 0 && (
        <p className="fc-muted">{tr("Nincs változás.", "No changes recorded.")}</p>
      )}
    </>
  );

  const sightingsTab = detail && (
    <table className="fc-table" data-testid="dv-sightings">
      <tbody>
        {(detail.sightings ?? []).map((row) => (
          <tr key={row.id}>
            <td>{formatDateTime(row.seen_at_ms, bcp47)}</td>
            <td>
              {row.device_name} {row.os ? `(${row.os})` : ""}
            </td>
            <td>
              {row.user_label} {row.user_sub ? `· ${row.user_sub}` : ""}
            </td>
            <td className="fc-mono">{row.mount_path}</td>
            <td className={row.was_wiped_or_reformatted ? "conflict" : "changed"}>
              {row.was_wiped_or_reformatted ? tr("Formázva / Letörölve!", "Formatted / Wiped!") : "OK"}
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );

  const auditTab = (
    <>
      <button
        type="button"
        onClick={() =>
          void downloadWithToken("/api/transfers/audit?limit=250&format=csv", "quendrial-transfer-audit.csv").catch(
            (failure: unknown) => setError(errorText(failure)),
          )
        }
      >
        CSV
      </button>
      <table className="fc-table" data-testid="dv-audit">
        <tbody>
          {audit.map((entry) => (
            <tr key={entry.id}>
              <td>{formatDateTime(entry.finished_at_ms, bcp47)}</td>
              <td>
                {entry.label} · {entry.status}
              </td>
              <td>
                {entry.device_name} · {entry.actor_sub}
              </td>
              <td>
                {entry.completed_files ?? 0}/{entry.total_files ?? 0} · {formatBytes(entry.total_bytes ?? 0)}
              </td>
              <td>{entry.verified_blake3 ? "✓" : ""}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {audit.length === 0 && (
        <p className="fc-muted">{tr("Még nincs átviteli napló.", "No transfer audit entries yet.")}</p>
      )}
    </>
  );

  const detailPane = selected ? (
    <div className="st-main" data-testid="dv-detail" data-id={selected.id}>
      {phone && (
        <button type="button" onClick={() => setPane("list")}>
          ← {tr("Vissza", "Back")}
        </button>
      )}
      <div className="fc-card">
        <div className="st-row">
          <span className="st-swatch big" style={{ background: selected.color || "var(--brand)" }} />
          <div className="st-grow">
            <h3 className="st-title">{driveName(selected)}</h3>
            <span className="fc-muted">
              {selected.last_device_name || localName} ·{" "}
              {isRemoteDrive(selected) ? tr("Távoli gép", "Remote") : selected.is_online ? "Online" : "Offline"}
              {selected.last_user_label ? ` · ${selected.last_user_label}` : ""}
            </span>
          </div>
        </div>
        <div className="fc-muted fc-mono st-wrap">
          {selected.id} · {(selected.hardware_fingerprint ?? "").slice(0, 16)} · {selected.last_mount_path}{" "}
          {selected.serial_masked ? `· ${selected.serial_masked}` : ""}
        </div>
        <div className="fc-chips">
          {[selected.group_name, selected.physical_location, selected.owner_name, selected.description]
            .filter(Boolean)
            .map((text) => (
              <span key={text} className="fc-badge">
                {text}
              </span>
            ))}
        </div>
        {selected.generic_bridge_warning && (
          <p className="fc-warning">
            {tr(
              "Az adapter nem ad sorozatszámot: az azonosítás a kötet UUID-jén alapul. A „.quendrial-drive.json” jelölő pontosabb követést ad.",
              'The adapter reports no serial number: identity rests on the volume UUID. The ".quendrial-drive.json" marker gives better tracking.',
            )}
          </p>
        )}
        {!isRemoteDrive(selected) && (
          <div className="fc-chips">
            <button
              type="button"
              data-testid="dv-quick-scan"
              disabled={scanning.has(selected.id) || !selected.is_online}
              onClick={() => void startScan(selected, false)}
            >
              {tr("Gyors index", "Quick Scan")}
            </button>
            <button
              type="button"
              data-testid="dv-bitrot-scan"
              disabled={scanning.has(selected.id) || !selected.is_online}
              onClick={() => void startScan(selected, true)}
            >
              {tr("Bit-rot ellenőrzés", "Bit-rot check")}
            </button>
            <button type="button" data-testid="dv-customise" onClick={() => setEditingDrive(selected)}>
              {tr("Testreszabás", "Customise")}
            </button>
          </div>
        )}
      </div>
      {policy && !isRemoteDrive(selected) && isLocalDrive(selected) && tab !== "sharing" && tab !== "files" && (
        <DriveStorage
          part="modes"
          drive={selected}
          policy={policy}
          setPolicy={setPolicy}
          machines={machines}
          drives={drives}
          cloudStatus={cloudStatus}
          setCloudStatus={setCloudStatus}
          onReload={reload}
          onReloadDetail={() => loadDetail(selected.id)}
          onQuickScan={() => void startScan(selected, false)}
          setError={setError}
          setStatus={setStatus}
        />
      )}
      <div className="fc-tabs-inline st-tabs">
        {tabs.map(([value, label]) => (
          <button
            key={value}
            type="button"
            data-testid={`dv-tab-${value}`}
            className={tab === value ? "on" : ""}
            onClick={() => setTab(value)}
          >
            {label}
          </button>
        ))}
      </div>
      <div className="fc-card st-tab-body">
        {!detail && <p className="fc-muted">{tr("Betöltés…", "Loading…")}</p>}
        {tab === "stats" && statsTab}
        {tab === "changes" && changesTab}
        {tab === "sightings" && sightingsTab}
        {tab === "audit" && auditTab}
        {(tab === "files" || tab === "sharing") && policy && (
          <DriveStorage
            part={tab}
            drive={selected}
            policy={policy}
            setPolicy={setPolicy}
            machines={machines}
            drives={drives}
            cloudStatus={cloudStatus}
            setCloudStatus={setCloudStatus}
            onReload={reload}
            onReloadDetail={() => loadDetail(selected.id)}
            onQuickScan={() => void startScan(selected, false)}
            setError={setError}
            setStatus={setStatus}
          />
        )}
      </div>
    </div>
  ) : (
    <div className="st-main">
      <p className="fc-muted st-placeholder" data-testid="dv-empty">
        {tr(
          "Válassz egy meghajtót a részletes statisztikákhoz és műveletekhez.",
          "Select a drive to inspect inventory and sharing.",
        )}
      </p>
    </div>
  );

  if (!loaded) return <LoadingPlaceholder moduleId="drives" />;
  return (
    <section className="storage-view" data-testid="drives-view">
      <header className="st-head">
        <h2>
          <HardDrive size={18} /> Cobrelane <span className="fc-muted">{tr("meghajtóleltár", "drive inventory")}</span>
        </h2>
        {phone ? (
          <button type="button" className={tools ? "on" : ""} onClick={() => setTools((v) => !v)}>
            {tr("Eszközök", "Tools")}
          </button>
        ) : (
          topbar
        )}
      </header>
      {(!phone || tools) && (
        <>
          {phone && topbar}
          {actions}
        </>
      )}
      {error && (
        <p className="fc-dialog-error st-line" data-testid="dv-error">
          {error}
        </p>
      )}
      {status && (
        <p className="fc-muted st-line st-status" data-testid="dv-status">
          {status}
        </p>
      )}
      {showHelp && (
        <div className="fc-card">
          <p className="fc-muted">
            {tr(
              "A többi géped meghajtói a szinkronizált mappán át jelennek meg. A jelölőfájl segít felismerni a meghajtót más gépeken is.",
              "Drives of your other machines appear through the synchronised folder. The marker file helps recognise a drive on other machines.",
            )}
          </p>
          <label className="fc-check">
            <input type="checkbox" checked={writeMarker} onChange={(event) => setWriteMarker(event.target.checked)} />
            {tr(
              "„.quendrial-drive.json” jelölő írása szkenneléskor",
              'Write the ".quendrial-drive.json" marker when scanning',
            )}
          </label>
        </div>
      )}
      {showCustom && (
        <div className="fc-card st-row" data-testid="dv-custom">
          <input
            data-testid="dv-custom-path"
            className="st-grow"
            value={customPath}
            placeholder="/media/usb"
            onChange={(event) => setCustomPath(event.target.value)}
          />
          <input
            data-testid="dv-custom-label"
            value={customLabel}
            placeholder={tr("Címke (nem kötelező)", "Label (optional)")}
            onChange={(event) => setCustomLabel(event.target.value)}
          />
          <button
            type="button"
            className="primary"
            data-testid="dv-custom-scan"
            disabled={customPath.trim() === ""}
            onClick={() => void scanCustom()}
          >
            {tr("Indexelés", "Index")}
          </button>
        </div>
      )}
      {editingDrive && (
        <EditDialog
          title={driveName(editingDrive)}
          testId="dv-drive-dialog"
          groups={groups}
          owners={owners}
          onClose={() => setEditingDrive(null)}
          initial={{
            custom_name: editingDrive.custom_name ?? "",
            color: editingDrive.color || "#2563EB",
            group_name: editingDrive.group_name ?? "",
            physical_location: editingDrive.physical_location ?? "",
            owner_contact_id: editingDrive.owner_contact_id ?? "",
            owner_name: editingDrive.owner_name ?? "",
            description: editingDrive.description ?? "",
          }}
          onSave={async (fields: EditFields) => {
            await api.driveUpdateMetadata(editingDrive.id, { body: fields });
            await reload();
            await loadDetail(editingDrive.id);
            setStatus(tr("Meghajtó adatai elmentve.", "Drive metadata saved."));
          }}
        />
      )}
      {editingMachine && (
        <EditDialog
          title={editingMachine.name}
          testId="dv-machine-dialog"
          groups={groups}
          owners={owners}
          onClose={() => setEditingMachine(null)}
          initial={{
            custom_name: editingMachine.device?.custom_name ?? "",
            color: editingMachine.device?.color || (editingMachine.local ? "#2563EB" : "#0891B2"),
            group_name: editingMachine.device?.group_name ?? "",
            physical_location: editingMachine.device?.physical_location ?? "",
            owner_contact_id: editingMachine.device?.owner_contact_id ?? "",
            owner_name: editingMachine.device?.owner_name ?? "",
            description: editingMachine.device?.description || editingMachine.device?.notes || "",
          }}
          onSave={async (fields: EditFields) => {
            const id = editingMachine.device?.id ?? (editingMachine.local ? "dev-local" : "");
            await api.devicesSave({
              body: { ...(id ? { id } : {}), device_name: editingMachine.name, ...fields, notes: fields.description },
            });
            await reload();
            setStatus(tr("Gép adatai frissítve (Cobrelane & P2P Sync).", "Machine updated."));
          }}
        />
      )}
      {scansCentre}
      {safetyCentre}
      <div className={`st-split${phone ? " phone" : ""}`}>
        {(!phone || pane === "list") && machineList}
        {(!phone || pane === "detail") && detailPane}
      </div>
    </section>
  );
}
