// The drive inventory's state: drives, machines, owners and scans from the service and the view
// cache, the chosen drive's detail, and the scan, safety and metadata actions.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useAnswerOrder } from "../../components/answer-order";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import type { ModuleViewProps } from "../../shell/views";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import { errorText } from "../../components/error-text";
import { GONE_RECORD_TEXT } from "../../helpers/stale-record";
import { toLocation } from "../picker/paths";
import {
  driveName,
  filterMachines,
  focusedDrive,
  groupMachines,
  groupNames,
  ownerOptions,
  localMachineName,
  smartCopyHandOverOf,
  type DeviceRecord,
  type OwnerCompany,
  type OwnerContact,
  type DriveSummary,
  type Machine,
  type ScanProgress,
  type SharePolicy,
  type SyncDashboardLite,
} from "./drive-rules";

export const kCacheKey = "cobrelane_v1";
export const kFreeQuota = 100 * 1024 * 1024;

export interface DriveDetail {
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

export interface SafetyReport {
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

export interface AuditEntry {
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
export interface CloudStatus {
  estimated_bundle_bytes?: number;
  free_quota_bytes?: number;
  portal_url?: string;
  credit_ledger_url?: string;
}
export interface Cached {
  drives: DriveSummary[];
  devices: DeviceRecord[];
  syncDash: SyncDashboardLite | null;
  cloudStatus: CloudStatus | null;
  companies?: OwnerCompany[];
  contacts?: OwnerContact[];
}

export type ListRow =
  { kind: "machine"; machine: Machine } | { kind: "drive"; drive: DriveSummary; machineKey: string };
export type Tab = "stats" | "files" | "changes" | "sightings" | "sharing" | "audit";
export type SafetyFilter = "red" | "yellow" | "green" | "all";

export function useDrives(props: ModuleViewProps) {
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
  // Whether the service's drives and machines are in (not only the view cache's copy).
  const [answered, setAnswered] = useState(false);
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
  const [more, setMore] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const [now, setNow] = useState(Date.now());
  const selectedRef = useRef(selectedId);
  selectedRef.current = selectedId;

  // Only the newest request's report is shown: the report of a filter chosen before (a larger
  // one takes the service longer) must not replace the one of the filter chosen last.
  const askSafety = useAnswerOrder();
  // The filter the report shown was read for.
  const safetyShown = useRef<SafetyFilter | null>(null);
  const loadSafety = useCallback(
    async (filter: SafetyFilter) => {
      const request = askSafety();
      try {
        const report = await api.drivesSafety321({ query: { filter, limit: 80 } });
        if (!request.newest()) return;
        setSafety(report);
        safetyShown.current = filter;
      } catch {
        // the last report stays, marked by the filter it lists (not the one that could not be read)
        const shown = safetyShown.current;
        if (request.newest() && shown) setSafetyFilter(shown);
      }
    },
    [askSafety],
  );

  // Full loads overlap (after each of two scans, on a volume change): the answers of one asked
  // before the newest shown must not put back an older drive list.
  const askLoad = useAnswerOrder();
  const loadAll = useCallback(async () => {
    const request = askLoad();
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
    if (!request.show()) return;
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
    setAnswered(true);
    writeViewCache(kCacheKey, {
      drives: driveList,
      devices: devicesAnswer,
      companies: companiesAnswer,
      contacts: contactsAnswer,
      syncDash: dashboardAnswer,
      cloudStatus: inventoryAnswer,
    });
  }, [askLoad, loadSafety, safetyFilter]);

  const reload = useCallback(async () => {
    try {
      await loadAll();
    } catch (failure) {
      setError(errorText(failure));
      setLoaded(true);
    }
  }, [loadAll]);

  // An action the user starts clears both message lines first.
  const clearLines = () => {
    setError(null);
    setStatus(null);
  };
  const refresh = () => {
    clearLines();
    return reload();
  };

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
      // the failure of a drive no longer chosen is not told beside the chosen one's details
      if (selectedRef.current === id) setError(errorText(failure));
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

  // Another drive chosen: the details and policy shown so far are the last drive's, so they go
  // at once (a mode chosen before the new ones arrive would write that policy onto this drive).
  useEffect(() => {
    setDetail(null);
    setPolicy(null);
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
  // The drive or machine another module handed over (the system monitor names a machine and a
  // mount path): applied once per hand-over, as soon as the drives and machines hold a match.
  // One the service's lists do not hold (deleted since) is said to be gone, once, and the view
  // shows what it has.
  const focus = props.moduleHandOver;
  const appliedFocus = useRef<unknown>(null);
  const showToast = props.showToast;
  useEffect(() => {
    if (!focus || appliedFocus.current === focus || !(focus.uri || focus.deviceName)) return;
    const hit = focusedDrive(drives, machines, { mountPath: focus.uri, deviceKey: focus.deviceName });
    if (!hit) {
      if (!answered) return;
      appliedFocus.current = focus;
      showToast(tr(GONE_RECORD_TEXT.hu, GONE_RECORD_TEXT.en));
      return;
    }
    appliedFocus.current = focus;
    const machineKey = hit.machineKey;
    if (machineKey)
      setCollapsed((set) => {
        const next = new Set(set);
        next.delete(machineKey);
        return next;
      });
    if (hit.driveId) setSelectedId(hit.driveId);
  }, [focus, drives, machines, answered, showToast, tr]);
  const selected = drives.find((drive) => drive.id === selectedId) ?? null;
  const isLocalDrive = (drive: DriveSummary) =>
    machines.find((machine) => machine.local)?.drives.some((d) => d.id === drive.id) ?? false;
  // Smart copy opened on a path of a drive (and a destination), through the frame's callback.
  const handOver = props.onOpenSmartCopy;
  const openSmartCopy = handOver
    ? (source: string, destination?: string) => handOver(smartCopyHandOverOf(source, destination))
    : undefined;
  // The system monitor on a machine (its device id or name), and a folder in the file commander.
  const openModule = props.onOpenModule;
  const openMonitor = openModule
    ? (deviceKey: string) => openModule("kelvastrope", { deviceName: deviceKey })
    : undefined;
  const openInVarmello = props.onOpenUriInVarmello;
  const openInCommander = openInVarmello ? (path: string) => openInVarmello(toLocation(path)) : undefined;

  // The scan list read again shortly after a scan starts, so its progress row shows up.
  const refreshScansSoon = () =>
    window.setTimeout(
      () =>
        void api
          .drivesScansList()
          .then((list) => setScans(Array.isArray(list) ? list : []))
          .catch(() => {}),
      180,
    );
  const startScan = async (drive: DriveSummary, forceRehash: boolean) => {
    clearLines();
    setShowScans(true);
    setScanning((set) => new Set(set).add(drive.id));
    refreshScansSoon();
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
    clearLines();
    setShowScans(true);
    setScanning((set) => new Set(set).add(key));
    refreshScansSoon();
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

  return {
    tr,
    trf,
    bcp47,
    phone,
    cached,
    drives,
    setDrives,
    devices,
    setDevices,
    companies,
    setCompanies,
    contacts,
    setContacts,
    syncDash,
    setSyncDash,
    cloudStatus,
    setCloudStatus,
    loaded,
    setLoaded,
    scans,
    setScans,
    safety,
    setSafety,
    safetyFilter,
    setSafetyFilter,
    audit,
    setAudit,
    selectedId,
    setSelectedId,
    detail,
    setDetail,
    policy,
    setPolicy,
    tab,
    setTab,
    collapsed,
    setCollapsed,
    search,
    setSearch,
    group,
    setGroup,
    onlineOnly,
    setOnlineOnly,
    scanning,
    setScanning,
    expandedScans,
    setExpandedScans,
    writeMarker,
    setWriteMarker,
    showHelp,
    setShowHelp,
    showCustom,
    setShowCustom,
    showScans,
    setShowScans,
    showSafety,
    setShowSafety,
    customPath,
    setCustomPath,
    customLabel,
    setCustomLabel,
    pane,
    setPane,
    editingDrive,
    setEditingDrive,
    editingMachine,
    setEditingMachine,
    tools,
    setTools,
    more,
    setMore,
    error,
    setError,
    status,
    setStatus,
    now,
    setNow,
    selectedRef,
    loadSafety,
    loadAll,
    reload,
    refresh,
    clearLines,
    loadDetail,
    polling,
    localName,
    machines,
    visible,
    groups,
    owners,
    listRows,
    listScroller,
    listVirtual,
    selected,
    isLocalDrive,
    openSmartCopy,
    openMonitor,
    openInCommander,
    startScan,
    scanCustom,
    chooseSafetyFilter,
    totals,
    modeLabel,
    runningScanFor,
  };
}

export type DrivesModel = ReturnType<typeof useDrives>;
