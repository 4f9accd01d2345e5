// Smart copy (module `brindlet`): plans what fits on the destination, fills it by a strategy,
// starts copy or move jobs with their options, keeps presets, and shows the queue and history.
// The same view is the module, its pop-out window and the F5/F6 dialog of the file commander.
import { codeLabel, knownCodes } from "../commander/labels";
import { ExternalLink, File, Folder, Trash2 } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api, hasRoute } from "../../shell/api";
import { TRANSFER_AUDIT_LIMIT, TRANSFER_OPTION_DEFAULTS, useTransferServices } from "../../shell/transfer-services";
import { formatBytes, formatDateTime } from "../../helpers/format";
import type { VolumeInfo } from "../commander/pane-rules";
import { lastSegment } from "../commander/pane-rules";
import { useDialogKeys } from "../../components/dialog-keys";
import { errorText } from "../../components/error-text";
import { useJobActions } from "../commander/TransferStrip";
import { downloadWithToken } from "../commander/downloads";
import {
  etaSeconds,
  etaText,
  isActiveJob,
  jobStateLabel,
  pendingCount,
  replaceJob,
  type TransferJob,
} from "../commander/transfer-rules";
import { toLocation } from "../picker/paths";
import { loadProfileDocument } from "../../shell/profile-document";
import { usePicker } from "../picker/usePicker";
import {
  autoFill,
  barSegments,
  computeFit,
  keepGreen,
  presetOptions,
  selectRemaining,
  splitPatterns,
  startDestination,
  toggleRow,
  type PlanItem,
  type Strategy,
} from "./fit-rules";

export interface SmartCopyProps {
  presentation: "app" | "popout" | "modal";
  initialMode: "copy" | "move";
  initialTab?: "copy" | "move" | "queue" | "history";
  initialSources: string[];
  initialDest: string;
  initialVerify: boolean;
  initialConflict: string;
  volumes: readonly VolumeInfo[];
  jobs: readonly TransferJob[];
  showToast: (text: string) => void;
  onJobCreated: (job: TransferJob) => void;
  onJobs?: (change: (jobs: TransferJob[]) => TransferJob[]) => void;
  onClose?: () => void;
  onDock?: () => void;
  canDock?: boolean;
}

interface Preset {
  id: string;
  name: string;
  mode: string;
  dest_dir: string;
  verify_after_copy: boolean;
  conflict_policy: string;
  options?: Partial<typeof TRANSFER_OPTION_DEFAULTS>;
  updated_at_ms?: number;
}

interface CloudSnapshot {
  id: string;
  updated_at_ms?: number;
  source_summary?: string;
  dest_dir?: string;
  completed_files?: number;
  total_files?: number;
  bytes_done?: number;
  total_bytes?: number;
  status?: string;
}

/** What a plan answers: the items and the destination volume's size, free room and label. */
interface PlanAnswer {
  items?: PlanItem[];
  dest_total_bytes?: number;
  dest_free_bytes?: number;
  dest_volume_label?: string;
}

interface HistoryEntry {
  id: string;
  job_id?: string;
  finished_at_ms?: number;
  status?: string;
  label?: string;
  mode?: string;
  source_summary?: string;
  dest_summary?: string;
  completed_files?: number;
  total_files?: number;
  failed_files?: number;
  total_bytes?: number;
  device_name?: string;
  actor_sub?: string;
  verified_blake3?: boolean;
}

type Tab = "copy" | "move" | "queue" | "history";

// The desktop program hands files to smart copy with "--brindlet"; a desktop entry in the user's
// applications folder lets any file manager offer it under "Open With".
const kLinuxCommand = "quendrial --brindlet %F";
const kLinuxEntryPath = "~/.local/share/applications/quendrial-brindlet.desktop";
const kLinuxDesktopEntry = [
  "[Desktop Entry]",
  "Type=Application",
  "Name=Brindlet (Quendrial Zozuz)",
  "Exec=quendrial --brindlet %F",
  "MimeType=inode/directory;application/octet-stream;",
  "NoDisplay=true",
  "Terminal=false",
].join("\n");

export default function SmartCopy(props: SmartCopyProps) {
  const { presentation, volumes, jobs, showToast } = props;
  const { tr, trf, lang } = useI18n();
  // Every transfer, preset, inbox and audit call goes through the shared services record, which
  // fills in the option defaults and holds the audit's row limit.
  const services = useTransferServices();
  const modal = presentation === "modal";
  const [tab, setTab] = useState<Tab>(props.initialTab ?? props.initialMode);
  const [sources, setSources] = useState<string[]>(props.initialSources);
  const [dest, setDest] = useState(
    props.initialDest || volumes.find((v) => v.uri.startsWith("local://"))?.uri || "local:///",
  );
  const original = props.initialSources.length === 1 ? lastSegment(props.initialSources[0]) : "";
  const [targetName, setTargetName] = useState(original);
  const [items, setItems] = useState<PlanItem[]>([]);
  const [destTotal, setDestTotal] = useState(0);
  const [destFree, setDestFree] = useState(0);
  const [destLabel, setDestLabel] = useState("");
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [expanded, setExpanded] = useState<Map<string, PlanItem[]>>(new Map());
  const [strategy, setStrategy] = useState<Strategy>("order");
  const [verify, setVerify] = useState(props.initialVerify);
  const [conflict, setConflict] = useState(props.initialConflict || "overwrite_newer");
  const [concurrency, setConcurrency] = useState(TRANSFER_OPTION_DEFAULTS.concurrency);
  const [retries, setRetries] = useState(TRANSFER_OPTION_DEFAULTS.max_retries);
  const [stopOnError, setStopOnError] = useState(TRANSFER_OPTION_DEFAULTS.stop_on_error);
  const [preserve, setPreserve] = useState(TRANSFER_OPTION_DEFAULTS.preserve_timestamps);
  const [skipHidden, setSkipHidden] = useState(true);
  const [excludes, setExcludes] = useState("");
  const [bandwidth, setBandwidth] = useState(TRANSFER_OPTION_DEFAULTS.bandwidth_limit_mbps);
  const [cloudState, setCloudState] = useState(false);
  const cloudStateChosen = useRef(false);
  // The job state goes to the cloud by default when the user is signed in and the profile has
  // cloud sync switched on; a choice made before that is known stays.
  useEffect(() => {
    let live = true;
    const auth = hasRoute("auth_quendrial_status")
      ? api.authQuendrialStatus().catch(() => null)
      : Promise.resolve(null);
    void Promise.all([auth, loadProfileDocument()]).then(([status, document]) => {
      if (live && !cloudStateChosen.current)
        setCloudState(status?.authenticated === true && document?.sync_mask?.cloud_sync_enabled === true);
    });
    return () => {
      live = false;
    };
  }, []);
  const [windowMode, setWindowMode] = useState<"stay" | "dock">(modal ? "dock" : "stay");
  const [advanced, setAdvanced] = useState(false);
  const [planning, setPlanning] = useState(false);
  const [starting, setStarting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const [hint, setHint] = useState<string | null>(null);
  const [presets, setPresets] = useState<Preset[]>([]);
  const [presetName, setPresetName] = useState("");
  const [history, setHistory] = useState<HistoryEntry[] | null>(null);
  const [cloudCount, setCloudCount] = useState(0);
  const [historyFilter, setHistoryFilter] = useState("all");
  const [historySearch, setHistorySearch] = useState("");
  const [redirect, setRedirect] = useState<Record<string, string>>({});
  const [snapshots, setSnapshots] = useState<CloudSnapshot[]>([]);
  const [osInfo, setOsInfo] = useState<{
    platform?: string;
    label?: string;
    detail?: string;
    can_install?: boolean;
    installed?: boolean;
  } | null>(null);
  const { picker, pickFolder, pickMany } = usePicker();
  const selectedRef = useRef(selected);
  selectedRef.current = selected;
  const mode: "copy" | "move" = tab === "move" ? "move" : "copy";

  // The plan follows the sources, destination and filters, 150 ms after the last change.
  useEffect(() => {
    const timer = setTimeout(async () => {
      if (sources.length > 0) setPlanning(true);
      try {
        const answer = (await services.planBrindlet({
          sources,
          dest_dir: dest,
          expand_single_dir: false,
          skip_hidden_system: skipHidden,
          exclude_patterns: splitPatterns(excludes),
        })) as PlanAnswer | null;
        const planned: PlanItem[] = Array.isArray(answer?.items) ? answer.items : [];
        setItems(planned);
        setDestTotal(Number(answer?.dest_total_bytes ?? 0));
        setDestFree(Number(answer?.dest_free_bytes ?? 0));
        setDestLabel(String(answer?.dest_volume_label ?? ""));
        const uris = new Set(planned.map((item) => item.uri));
        setExpanded((current) => new Map([...current].filter(([uri]) => uris.has(uri))));
        setSelected((current) => {
          const children = new Set([...expanded.values()].flat().map((child) => child.uri));
          const kept = new Set([...current].filter((uri) => uris.has(uri) || children.has(uri)));
          return kept.size === 0 && planned.length > 0 ? new Set(planned.map((item) => item.uri)) : kept;
        });
        setError(null);
      } catch (failure) {
        if (sources.length > 0) setError(errorText(failure));
      } finally {
        setPlanning(false);
      }
    }, 150);
    return () => clearTimeout(timer);
  }, [sources, dest, skipHidden, excludes]); // eslint-disable-line react-hooks/exhaustive-deps

  const takeHandOver = (payload: { sources?: unknown[]; dest_dir?: string; mode?: string } | null | undefined) => {
    if (!payload) return;
    if (Array.isArray(payload.sources) && payload.sources.length > 0) {
      setSources(payload.sources.map((source) => toLocation(String(source))));
      setExpanded(new Map());
    }
    if (payload.dest_dir) setDest(toLocation(payload.dest_dir));
    if (payload.mode === "copy" || payload.mode === "move") setTab(payload.mode);
  };

  useEffect(() => {
    if (hasRoute("brindlet_presets_list"))
      void services
        .listPresets()
        .then((list) => Array.isArray(list) && setPresets(list))
        .catch(() => {});
    // In the dialog the inbox is only peeked: a hand-over waiting for the pop-out stays there.
    if (hasRoute("brindlet_inbox_get")) {
      void services
        .consumeBrindletInbox(modal)
        .then((answer) => {
          const handed = (answer as { payload?: Parameters<typeof takeHandOver>[0] } | null)?.payload;
          if (!modal && handed) takeHandOver(handed);
        })
        .catch(() => {});
    }
    const onIncoming = (event: Event) => takeHandOver((event as CustomEvent).detail);
    window.addEventListener("quendrial:brindlet-incoming", onIncoming);
    return () => window.removeEventListener("quendrial:brindlet-incoming", onIncoming);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const fit = useMemo(
    () => computeFit(items, expanded, selected, destTotal, destFree),
    [items, expanded, selected, destTotal, destFree],
  );
  const overflowing = fit.overflowBytes > 0;
  const expand = async (item: PlanItem) => {
    if (expanded.has(item.uri)) {
      setExpanded((current) => {
        const next = new Map(current);
        next.delete(item.uri);
        return next;
      });
      return;
    }
    try {
      const answer = (await services.planBrindlet({
        sources: [item.uri],
        dest_dir: dest,
        expand_single_dir: true,
        skip_hidden_system: skipHidden,
        exclude_patterns: splitPatterns(excludes),
      })) as PlanAnswer | null;
      const children: PlanItem[] = Array.isArray(answer?.items) ? answer.items : [];
      setExpanded((current) => new Map(current).set(item.uri, children));
      if (selectedRef.current.has(item.uri))
        setSelected((current) => new Set([...current, ...children.map((child) => child.uri)]));
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const options = () => ({
    concurrency,
    max_retries: retries,
    stop_on_error: stopOnError,
    preserve_timestamps: preserve,
    skip_hidden_system: skipHidden,
    exclude_patterns: splitPatterns(excludes),
    bandwidth_limit_mbps: bandwidth,
    sync_state_to_cloud: cloudState,
  });

  const start = async (dock: boolean) => {
    if (fit.units.length === 0) {
      setError(tr("Jelölj ki legalább 1 beleférő fájlt vagy mappát!", "Select at least 1 file or folder to transfer."));
      return;
    }
    setStarting(true);
    setError(null);
    try {
      const renamed =
        fit.units.length === 1 && sources.length === 1 && targetName.trim() !== "" && targetName.trim() !== original;
      const job = (await services.createTransfer({
        sources: fit.units.map((unit) => unit.uri),
        dest_dir: startDestination(dest, sources, expanded, fit.units),
        mode,
        verify_after_copy: verify,
        conflict_policy: conflict,
        target_name: renamed ? targetName.trim() : undefined,
        options: options(),
      })) as TransferJob;
      props.onJobCreated(job);
      const word = mode === "move" ? tr("Áthelyezés", "Move") : tr("Másolás", "Copy");
      if ((dock || windowMode === "dock") && props.canDock) {
        showToast(trf("{0} elindítva és letéve az alsó sávba!", "{0} started and docked to bottom bar!", [word]));
        if (modal) props.onClose?.();
        else props.onDock?.();
        return;
      }
      if (fit.uncheckedCount > 0)
        setHint(
          tr(
            "Az első kör elindult! Ha a maradék elemeket másik meghajtóra szeretnéd másolni, kattints a „Maradék kijelölése új célhoz” gombra és válassz új célt felül.",
            "Batch started! Click 'Select Remaining' to send leftover items to another destination.",
          ),
        );
      setStatus(
        trf(
          "Elindítva ({0} fájl). Indíthatsz újabbat párhuzamosan más meghajtóra is!",
          "Started ({0} files). You can start another job in parallel!",
          [fit.selectedFiles],
        ),
      );
      setTab("queue");
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setStarting(false);
    }
  };

  const popOut = async () => {
    try {
      await services.pushBrindletInbox({
        sources: fit.units.length > 0 ? fit.units.map((unit) => unit.uri) : sources,
        dest_dir: dest,
        mode,
      });
      await services.openStandaloneWindow("brindlet", "Quendrial · Brindlet");
      if (modal) props.onClose?.();
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const savePreset = async () => {
    if (presetName.trim() === "") return;
    try {
      const stored = (await services.savePreset({
        id: `cp-${Date.now()}`,
        name: presetName.trim(),
        mode,
        dest_dir: dest,
        verify_after_copy: verify,
        conflict_policy: conflict,
        options: options(),
        updated_at_ms: Date.now(),
      })) as Preset;
      setPresets((list) => [stored, ...list.filter((preset) => preset.id !== stored.id)]);
      setPresetName("");
      setStatus(trf("Sablon mentve: {0}", "Preset saved: {0}", [stored.name]));
    } catch (failure) {
      setError(errorText(failure));
    }
  };
  const applyPreset = (preset: Preset) => {
    const o = presetOptions(preset.options);
    setTab(preset.mode === "move" ? "move" : "copy");
    if (preset.dest_dir) setDest(preset.dest_dir);
    setVerify(Boolean(preset.verify_after_copy));
    setConflict(preset.conflict_policy || "overwrite_newer");
    setConcurrency(o.concurrency);
    setRetries(o.max_retries);
    setStopOnError(o.stop_on_error);
    setPreserve(o.preserve_timestamps);
    setSkipHidden(o.skip_hidden_system);
    setExcludes(o.exclude_patterns.join(", "));
    setBandwidth(o.bandwidth_limit_mbps);
    setCloudState(o.sync_state_to_cloud);
    cloudStateChosen.current = true;
    setStatus(trf("Sablon betöltve: {0}", "Loaded preset: {0}", [preset.name]));
  };

  const loadHistory = useCallback(async () => {
    try {
      const answer = (await services.mergedAudit()) as { entries?: unknown; cloud_count?: number } | null;
      setHistory(Array.isArray(answer?.entries) ? (answer.entries as HistoryEntry[]) : []);
      setCloudCount(Number(answer?.cloud_count ?? 0));
    } catch {
      setHistory([]);
    }
  }, [services]);
  const loadSnapshots = useCallback(() => {
    if (!hasRoute("transfer_cloud_backups_list")) return;
    void services
      .listCloudBackups()
      .then((answer) => {
        const list = answer as CloudSnapshot[] | { snapshots?: CloudSnapshot[] } | null;
        setSnapshots(Array.isArray(list) ? list : Array.isArray(list?.snapshots) ? list.snapshots : []);
      })
      .catch(() => {});
  }, [services]);
  useEffect(() => {
    if (tab === "history") {
      void loadHistory();
      loadSnapshots();
    }
  }, [tab, jobs.length, loadHistory, loadSnapshots]);
  const loadOsInfo = useCallback(() => {
    if (hasRoute("brindlet_os_integration_status"))
      void services
        .desktopIntegration()
        .then((info) => setOsInfo(info as typeof osInfo))
        .catch(() => {});
  }, [services]);
  useEffect(loadOsInfo, [loadOsInfo]);
  const installOs = async () => {
    try {
      await services.installDesktopIntegration();
      loadOsInfo();
      setStatus(tr("Rendszer jobbklikk menü telepítve!", "OS context menu installed!"));
    } catch (failure) {
      setError(errorText(failure));
    }
  };
  const downloadReg = () => {
    const entry = (root: string) =>
      [
        `[HKEY_CURRENT_USER\\Software\\Classes\\${root}\\shell\\QuendrialBrindlet]`,
        '@="Küldés Brindlet-be (Quendrial Zozuz)"',
        "",
        `[HKEY_CURRENT_USER\\Software\\Classes\\${root}\\shell\\QuendrialBrindlet\\command]`,
        '@="\\"%LOCALAPPDATA%\\\\Programs\\\\Quendrial Zozuz\\\\quendrial-zozuz.exe\\" --brindlet \\"%1\\""',
        "",
      ].join("\r\n");
    const text = `Windows Registry Editor Version 5.00\r\n\r\n${entry("*")}${entry("Directory")}`;
    const address = URL.createObjectURL(new Blob([text], { type: "text/plain" }));
    const anchor = document.createElement("a");
    anchor.href = address;
    anchor.download = "brindlet-context-menu.reg";
    anchor.click();
    setTimeout(() => URL.revokeObjectURL(address), 10_000);
    setStatus(tr("Windows .reg fájl letöltve!", "Windows .reg file downloaded!"));
  };
  const copyQuickAction = () => {
    const script = [
      "#!/bin/bash",
      'if [ "$#" -eq 0 ]; then exit 0; fi',
      'open -a "Quendrial Zozuz" --args --brindlet "$@"',
      "exit 0",
    ].join("\n");
    void navigator.clipboard
      ?.writeText(script)
      .then(() =>
        setStatus(
          tr(
            "macOS Finder Quick Action szkript a vágólapra másolva!",
            "macOS Finder Quick Action script copied to clipboard!",
          ),
        ),
      )
      .catch((failure) => setError(errorText(failure)));
  };

  const jobActions = useJobActions({
    showToast,
    onJob: (job) => (props.onJobs ? props.onJobs((list) => replaceJob(list, job)) : props.onJobCreated(job)),
    onRemove: (id) => props.onJobs?.((list) => list.filter((job) => job.id !== id)),
  });

  const segments = barSegments(destTotal, destFree, fit.fittingBytes, fit.overflowBytes);
  const markText = (uri: string) => {
    const mark = fit.marks.get(uri);
    if (selected.has(uri)) return mark === "overflow" ? tr("⚠ Túllép", "⚠ Overflow") : tr("✓ Belefér", "✓ Fits");
    return mark === "can_fit" ? tr("+ Zöldíthető", "+ Fits Free") : tr("Túl nagy", "Too Big");
  };
  const row = (item: PlanItem, parent: string | null) => (
    <div
      key={item.uri}
      className={`bc-row mark-${fit.marks.get(item.uri) ?? ""}${parent ? " child" : ""}`}
      data-testid="bc-row"
      data-uri={item.uri}
    >
      <input
        type="checkbox"
        checked={selected.has(item.uri)}
        onChange={() => setSelected(toggleRow(selected, item.uri, parent, expanded))}
      />
      {item.has_children && !parent ? (
        <button type="button" className="bc-expand" onClick={() => void expand(item)}>
          {expanded.has(item.uri) ? "▾" : "▸"}
        </button>
      ) : (
        <span className="bc-expand" />
      )}
      <span className="bc-name">
        {item.is_dir ? <Folder size={13} /> : <File size={13} />} {item.name}
      </span>
      <button
        type="button"
        className="bc-mark"
        onClick={() => setSelected(toggleRow(selected, item.uri, parent, expanded))}
      >
        {markText(item.uri)}
      </button>
      <span className="fc-muted">
        {item.scan_truncated ? "~" : ""}
        {item.file_count} · {formatBytes(item.size_bytes)}
      </span>
      {!parent && (
        <button type="button" onClick={() => setSources((list) => list.filter((uri) => uri !== item.uri))}>
          ×
        </button>
      )}
    </div>
  );

  const planView = (
    <>
      <div className="bc-dest">
        <label className="fc-field">
          {tr("Cél", "Destination")}
          <span className="fc-row-inline">
            <input data-testid="bc-dest" value={dest} onChange={(event) => setDest(event.target.value)} />
            <button
              type="button"
              onClick={() =>
                void pickFolder(dest, tr("Cél mappa kiválasztása", "Pick Destination Folder")).then(
                  (picked) => picked && setDest(picked),
                )
              }
            >
              {tr("Cél mappa kiválasztása", "Pick Destination Folder")}
            </button>
            <button
              type="button"
              data-testid="bc-add-sources"
              onClick={() =>
                void pickMany(sources[0] ?? dest).then(
                  (picked) =>
                    picked.length > 0 &&
                    setSources((list) => [...list, ...picked.filter((uri) => !list.includes(uri))]),
                )
              }
            >
              {tr("Források hozzáadása", "Add sources")}
            </button>
          </span>
        </label>
        <div className="fc-chips">
          {volumes
            .filter((volume) => volume.uri.startsWith("local://"))
            .map((volume) => {
              const low = (volume.total_bytes ?? 0) > 0 && (volume.available_bytes ?? 0) < 104_857_600;
              const on = dest === volume.uri || dest.startsWith(`${volume.uri.replace(/\/+$/, "")}/`);
              return (
                <button
                  key={volume.uri}
                  type="button"
                  className={`${on ? "on" : ""}${low ? " low" : ""}`}
                  onClick={() => setDest(volume.uri)}
                >
                  {volume.label ?? volume.uri}
                  {(volume.total_bytes ?? 0) > 0 ? ` ${formatBytes(volume.available_bytes ?? 0)}` : ""}
                </button>
              );
            })}
        </div>
      </div>
      {fit.units.length === 1 && sources.length === 1 && (
        <label className="fc-field">
          {tr("Új név", "New name")}
          <input
            data-testid="bc-target-name"
            value={targetName}
            onChange={(event) => setTargetName(event.target.value)}
          />
        </label>
      )}
      <div className="fc-chips">
        <select
          aria-label={tr("Másolási sorrend", "Copy order")}
          value={strategy}
          onChange={(event) => setStrategy(event.target.value as Strategy)}
        >
          <option value="order">{tr("Sorrendben", "In order")}</option>
          <option value="most_files">{tr("Legtöbb fájl", "Most files")}</option>
          <option value="largest_first">{tr("Legnagyobb előbb", "Largest first")}</option>
        </select>
        <button type="button" onClick={() => setSelected(autoFill(items, expanded, strategy, destTotal, destFree))}>
          {tr("Automatikus kitöltés (ami belefér)", "Auto-Fill What Fits")}
        </button>
        {overflowing && (
          <button type="button" onClick={() => setSelected(keepGreen(fit, selected))}>
            {tr("Csak a beleférők (zöldek)", "Keep Green Only")}
          </button>
        )}
        <button type="button" onClick={() => setSelected(new Set(items.map((item) => item.uri)))}>
          {tr("Mind", "All")}
        </button>
        <button type="button" onClick={() => setSelected(new Set())}>
          {tr("Egyik sem", "None")}
        </button>
        {fit.uncheckedCount > 0 && (
          <button type="button" onClick={() => setSelected(selectRemaining(items, expanded, selected))}>
            {trf("Maradék ({0}) kijelölése új célhoz", "Select Remaining ({0})", [fit.uncheckedCount])}
          </button>
        )}
      </div>
      <div className="bc-rows" data-testid="bc-rows">
        {planning && <p className="fc-muted">{tr("Tervezés…", "Planning…")}</p>}
        {items.map((item) => [row(item, null), ...(expanded.get(item.uri) ?? []).map((child) => row(child, item.uri))])}
        {!planning && items.length === 0 && (
          <p className="fc-muted">{tr("Nincs forrás kijelölve.", "No sources chosen.")}</p>
        )}
      </div>
      <div className="bc-summary" data-testid="bc-summary">
        {tr("Kijelölve:", "Selected:")} {fit.selectedFiles} {tr("fájl", "files")} · {formatBytes(fit.selectedBytes)} ·{" "}
        {destLabel || "?"}: <span className={overflowing ? "fc-error-text" : ""}>{formatBytes(destFree)}</span>
        {destTotal > 0 && (
          <>
            {" "}
            · {tr("marad", "left")} {formatBytes(fit.remainingFree)}
          </>
        )}
      </div>
      {destTotal > 0 && (
        <div className="fc-bar bc-bar">
          <span className="bc-used" style={{ width: `${segments.used}%` }} />
          <span className="fc-bar-done" style={{ width: `${segments.fit}%` }} />
          <span className="fc-bar-error" style={{ width: `${segments.overflow}%` }} />
        </div>
      )}
      {overflowing && (
        <p className="fc-warning">
          {trf(
            "Túllépés: {0}-tal több van kijelölve, mint amennyi elfér ({1}). Kattints az „Automatikus kitöltés (ami belefér)” vagy „Csak a beleférők” gombra!",
            'Overflow by {0} (free space: {1}). Click "Auto-Fill What Fits" or "Keep Green Only".',
            [formatBytes(fit.overflowBytes), formatBytes(destFree)],
          )}
        </p>
      )}
      <button type="button" data-testid="bc-advanced" onClick={() => setAdvanced((value) => !value)}>
        {tr("Haladó beállítások", "Advanced options")} {advanced ? "▾" : "▸"}
      </button>
      {advanced && (
        <div className="fc-grid-form">
          <label>
            {tr("Ütközés", "Conflicts")}
            <select data-testid="bc-conflict" value={conflict} onChange={(event) => setConflict(event.target.value)}>
              {knownCodes("conflict").map((value) => (
                <option key={value} value={value}>
                  {codeLabel("conflict", value, tr)}
                </option>
              ))}
            </select>
          </label>
          <label>
            {tr("Hibánál", "On error")}
            <select
              value={stopOnError ? "stop" : "continue"}
              onChange={(event) => setStopOnError(event.target.value === "stop")}
            >
              <option value="continue">{codeLabel("error_mode", "continue", tr)}</option>
              <option value="stop">{codeLabel("error_mode", "stop", tr)}</option>
            </select>
          </label>
          <label>
            {tr("Párhuzamos", "Concurrency")}
            <select
              data-testid="bc-concurrency"
              value={concurrency}
              onChange={(event) => setConcurrency(Number(event.target.value))}
            >
              {[1, 2, 4, 6].map((value) => (
                <option key={value}>{value}</option>
              ))}
            </select>
          </label>
          <label>
            {tr("Újrapróbálás", "Retries")}
            <select
              data-testid="bc-retries"
              value={retries}
              onChange={(event) => setRetries(Number(event.target.value))}
            >
              {[0, 1, 2, 3].map((value) => (
                <option key={value}>{value}</option>
              ))}
            </select>
          </label>
          <label>
            {tr("Sávszélesség", "Bandwidth")}
            <select
              data-testid="bc-bandwidth"
              value={bandwidth}
              onChange={(event) => setBandwidth(Number(event.target.value))}
            >
              {[0, 25, 50, 100, 250].map((value) => (
                <option key={value} value={value}>
                  {value === 0 ? "∞" : `${value} MB/s`}
                </option>
              ))}
            </select>
          </label>
          <label>
            {tr("Kizárás", "Exclude")}
            <input
              data-testid="bc-excludes"
              value={excludes}
              placeholder="*.tmp, node_modules"
              onChange={(event) => setExcludes(event.target.value)}
            />
          </label>
          <label>
            {tr("Indítás után", "After start")}
            <select value={windowMode} onChange={(event) => setWindowMode(event.target.value as "stay" | "dock")}>
              <option value="stay">{codeLabel("window", "stay", tr)}</option>
              <option value="dock">{codeLabel("window", "dock", tr)}</option>
            </select>
          </label>
          <label className="fc-check">
            <input
              type="checkbox"
              data-testid="bc-verify"
              checked={verify}
              onChange={(event) => setVerify(event.target.checked)}
            />
            BLAKE3
          </label>
          <label className="fc-check">
            <input type="checkbox" checked={preserve} onChange={(event) => setPreserve(event.target.checked)} />
            {tr("Időbélyegek", "Timestamps")}
          </label>
          <label className="fc-check">
            <input type="checkbox" checked={skipHidden} onChange={(event) => setSkipHidden(event.target.checked)} />
            .DS_Store, ._*
          </label>
          <label className="fc-check">
            <input
              type="checkbox"
              data-testid="bc-cloud-state"
              checked={cloudState}
              onChange={(event) => {
                cloudStateChosen.current = true;
                setCloudState(event.target.checked);
              }}
            />
            {tr("Állapot a felhőbe", "Job state to cloud")}
          </label>
        </div>
      )}
      <div className="fc-chips">
        {presets.map((preset) => (
          <span key={preset.id} className="fc-chip" data-testid="bc-preset" data-id={preset.id}>
            <button type="button" data-testid="bc-preset-apply" onClick={() => applyPreset(preset)}>
              {preset.name} ({preset.mode === "move" ? "F6" : "F5"})
            </button>
            <button
              type="button"
              data-testid="bc-preset-delete"
              onClick={() =>
                void services
                  .deletePreset(preset.id)
                  .then(() => setPresets((list) => list.filter((p) => p.id !== preset.id)))
                  .catch((failure) => setError(errorText(failure)))
              }
            >
              ×
            </button>
          </span>
        ))}
        <input
          data-testid="bc-preset-name"
          value={presetName}
          placeholder={tr("Sablon neve", "Preset name")}
          onChange={(event) => setPresetName(event.target.value)}
        />
        <button
          type="button"
          data-testid="bc-preset-save"
          disabled={presetName.trim() === ""}
          onClick={() => void savePreset()}
        >
          {tr("Sablon mentése", "Save preset")}
        </button>
      </div>
      {osInfo && (osInfo.platform ?? "linux") === "linux" && (
        <div className="fc-card" data-testid="bc-os" data-platform="linux">
          <strong>{tr("Indítás a fájlkezelőből (Linux)", "Start from your file manager (Linux)")}</strong>
          <span className="fc-muted">
            {trf(
              "Parancs: {0}. A lenti asztali bejegyzést mentsd ide: {1}; ezután a fájlkezelő „Megnyitás ezzel” menüjében megjelenik a Brindlet.",
              "Command: {0}. Save the desktop entry below as {1}; your file manager then offers Brindlet under “Open With”.",
              [kLinuxCommand, kLinuxEntryPath],
            )}
          </span>
          <pre className="fc-code" data-testid="bc-os-entry">
            {kLinuxDesktopEntry}
          </pre>
          <div className="fc-chips">
            <button
              type="button"
              data-testid="bc-os-copy"
              onClick={() =>
                void navigator.clipboard
                  ?.writeText(kLinuxDesktopEntry)
                  .then(() =>
                    setStatus(tr("Az asztali bejegyzés a vágólapon.", "Desktop entry copied to the clipboard.")),
                  )
                  .catch((failure) => setError(errorText(failure)))
              }
            >
              {tr("Asztali bejegyzés másolása", "Copy desktop entry")}
            </button>
          </div>
        </div>
      )}
      {osInfo && osInfo.platform !== undefined && osInfo.platform !== "linux" && (
        <div className="fc-card" data-testid="bc-os" data-platform={osInfo.platform}>
          <strong>{osInfo.label}</strong>
          <span className="fc-muted">{osInfo.detail}</span>
          <div className="fc-chips">
            {osInfo.can_install && (
              <button type="button" onClick={() => void installOs()}>
                {osInfo.installed
                  ? tr("✓ Telepítve (Újratelepítés)", "✓ Installed (Reinstall)")
                  : tr("Jobbklikk menü telepítése", "Install OS Right-Click")}
              </button>
            )}
            {osInfo.platform === "windows" && (
              <button type="button" onClick={downloadReg}>
                Windows .reg
              </button>
            )}
            {osInfo.platform === "macos" && (
              <button type="button" onClick={copyQuickAction}>
                macOS Quick Action
              </button>
            )}
          </div>
        </div>
      )}
    </>
  );

  const queueView = (
    <div className="bc-queue" data-testid="bc-queue">
      {jobs.length === 0 && (
        <p className="fc-muted">
          {tr("Jelenleg nincs aktív vagy korábbi Brindlet feladat.", "No transfer jobs in queue yet.")}
        </p>
      )}
      {jobs.map((job) => {
        const percent =
          (job.total_bytes ?? 0) > 0
            ? Math.min(100, Math.round(((job.bytes_done ?? 0) / (job.total_bytes ?? 1)) * 100))
            : (job.completed_files ?? 0) > 0
              ? 100
              : 0;
        const leftovers = (job.failed_files ?? 0) > 0 || pendingCount(job) > 0;
        const eta = etaSeconds(job);
        return (
          <div key={job.id} className="fc-card" data-testid="bc-job" data-id={job.id} data-status={job.status}>
            {/* one line: the card lays its children out as rows */}
            <div data-testid="bc-job-line">
              <strong>{job.label || (job.mode === "move" ? tr("Áthelyezés", "Move") : tr("Másolás", "Copy"))}</strong> ·{" "}
              {jobStateLabel(job.status, tr)} · {job.completed_files ?? 0}/{job.total_files ?? 0} {tr("fájl", "files")}{" "}
              · {formatBytes(job.bytes_done ?? 0)} / {formatBytes(job.total_bytes ?? 0)} ({percent}%) · ✗{" "}
              {job.failed_files ?? 0} · … {pendingCount(job)}
              {(job.speed_bps ?? 0) > 0 ? ` · ${formatBytes(job.speed_bps ?? 0)}/s` : ""}
              {eta !== null ? ` · ${etaText(eta, tr)}` : ""}
            </div>
            <div className="fc-muted">
              {job.source_summary} → {job.dest_dir}
            </div>
            <div className="fc-bar">
              <span className="fc-bar-done" style={{ width: `${percent}%` }} />
            </div>
            {job.pause_reason && <p className="fc-warning">{job.pause_reason}</p>}
            {(job.error_groups ?? []).slice(0, 3).map((group) => (
              <p key={group.message} className="fc-error-group">
                {group.count}x {group.message}
              </p>
            ))}
            <div className="fc-chips">
              {isActiveJob(job) &&
                (job.status === "paused" ? (
                  <button type="button" onClick={() => jobActions.resume(job.id)}>
                    {tr("Folytatás", "Resume")}
                  </button>
                ) : (
                  <button type="button" onClick={() => jobActions.pause(job.id)}>
                    {tr("Szünet", "Pause")}
                  </button>
                ))}
              {isActiveJob(job) && (
                <button type="button" onClick={() => jobActions.cancel(job.id)}>
                  {tr("Megszakítás", "Cancel")}
                </button>
              )}
              {!isActiveJob(job) && leftovers && (
                <button type="button" onClick={() => jobActions.retry(job.id)}>
                  {tr("Folytatás", "Continue")}
                </button>
              )}
              <button type="button" onClick={() => jobActions.restart(job.id)}>
                {tr("Újraindítás", "Restart")}
              </button>
              {leftovers && (
                <>
                  <input
                    value={redirect[job.id] ?? (job.dest_dir ? `local://${job.dest_dir}` : "")}
                    onChange={(event) => setRedirect((all) => ({ ...all, [job.id]: event.target.value }))}
                  />
                  <button
                    type="button"
                    onClick={() =>
                      void services
                        .continueTransfer(job.id, {
                          new_dest_dir: (redirect[job.id] ?? "").trim() || undefined,
                          include_failed: true,
                          include_pending: true,
                        })
                        .then((answer) => {
                          const continued = answer as TransferJob | null;
                          if (continued?.id) props.onJobCreated(continued);
                        })
                        .catch(() => {})
                    }
                  >
                    {tr("Folytatás az új célon", "Continue Here")}
                  </button>
                </>
              )}
              <button
                type="button"
                data-testid="bc-job-backup"
                onClick={() =>
                  void services
                    .backupJobToCloud(job.id)
                    .then((answer) =>
                      setStatus((answer as { note?: string } | null)?.note || tr("Elmentve!", "Saved!")),
                    )
                    .catch(() => {})
                }
              >
                {tr("Felhőbe mentés", "Cloud Backup")}
              </button>
              {(job.failed_files ?? 0) > 0 && (
                <button
                  type="button"
                  onClick={() =>
                    void downloadWithToken(
                      `/api/transfers/${encodeURIComponent(job.id)}/items?format=csv`,
                      `transfer-${job.id}-errors.csv`,
                    )
                  }
                >
                  CSV
                </button>
              )}
              <button type="button" onClick={() => jobActions.remove(job.id)}>
                <Trash2 size={13} />
              </button>
            </div>
          </div>
        );
      })}
    </div>
  );

  const historyRows = (history ?? []).filter((entry) => {
    const s = entry.status ?? "";
    const passes =
      historyFilter === "all" ||
      (historyFilter === "completed" && s === "completed") ||
      (historyFilter === "failed" && (s === "completed_with_errors" || (entry.failed_files ?? 0) > 0)) ||
      (historyFilter === "deleted_cancelled" && (s === "deleted" || s === "cancelled")) ||
      ((historyFilter === "copy" || historyFilter === "move") && entry.mode === historyFilter);
    const needle = historySearch.trim().toLowerCase();
    const text = [
      entry.label,
      entry.source_summary,
      entry.dest_summary,
      entry.device_name,
      entry.actor_sub,
      entry.status,
    ]
      .join(" ")
      .toLowerCase();
    return passes && (needle === "" || text.includes(needle));
  });
  const stateLabel = (state: string | undefined) => jobStateLabel(state, tr);
  const historyView = (
    <div className="bc-history">
      <p className="fc-muted">
        {(history ?? []).length} · {(history ?? []).filter((entry) => entry.status === "completed").length} ✓ ·{" "}
        {formatBytes(
          (history ?? [])
            .filter((entry) => entry.status === "completed" || entry.status === "completed_with_errors")
            .reduce((sum, entry) => sum + (entry.total_bytes ?? 0), 0),
        )}{" "}
        · BLAKE3 {(history ?? []).filter((entry) => entry.verified_blake3).length} ·{" "}
        {trf("{0} mentés · {1} felhőbejegyzés", "{0} snapshots · {1} cloud logs", [snapshots.length, cloudCount])}
      </p>
      <div className="fc-chips">
        {["all", "completed", "failed", "deleted_cancelled", "copy", "move", "cloud"].map((value) => (
          <button
            key={value}
            type="button"
            className={historyFilter === value ? "on" : ""}
            data-testid={`bc-filter-${value}`}
            onClick={() => setHistoryFilter(value)}
          >
            {codeLabel("history", value, tr)}
          </button>
        ))}
        <input
          value={historySearch}
          placeholder={tr("Keresés", "Search")}
          onChange={(event) => setHistorySearch(event.target.value)}
        />
        <button
          type="button"
          onClick={() =>
            void services
              .syncAuditToCloud()
              .then((synced) => {
                const answer = synced as { note?: string; count?: number; snapshots_synced?: number } | null;
                setStatus(
                  answer?.note ||
                    trf(
                      "Szinkronizálva ({0} naplóbejegyzés, {1} sikeres állapot).",
                      "Synced {0} audit entries ({1} snapshots).",
                      [answer?.count ?? 0, answer?.snapshots_synced ?? 0],
                    ),
                );
                void loadHistory();
              })
              .catch((failure) => setError(errorText(failure)))
          }
        >
          {tr("Sikeresek & napló mentése felhőbe", "Sync History & Success to Cloud")}
        </button>
        <button type="button" onClick={() => void loadHistory()}>
          {tr("Frissítés", "Refresh")}
        </button>
        <button
          type="button"
          onClick={() =>
            void downloadWithToken(
              `/api/transfers/audit?limit=${TRANSFER_AUDIT_LIMIT}&format=csv`,
              "transfer-audit.csv",
            )
          }
        >
          CSV
        </button>
      </div>
      {(historyFilter === "cloud" || snapshots.length > 0) && (
        <div className="fc-card" data-testid="bc-snapshots">
          <strong>
            {trf(
              "Felhőben & lokális profilban tárolt átviteli csomagok ({0})",
              "Cloud Saved Transfer Snapshots ({0})",
              [snapshots.length],
            )}
          </strong>
          {snapshots.length === 0 ? (
            <span className="fc-muted">
              {tr("Még nincs felhőbe mentett átviteli állapot.", "No cloud snapshots saved yet.")}
            </span>
          ) : (
            snapshots.map((snapshot) => (
              <div key={snapshot.id} className="fc-row-inline" data-testid="bc-snapshot" data-id={snapshot.id}>
                <span>
                  {formatDateTime(snapshot.updated_at_ms, lang === "hu" ? "hu-HU" : "en-US")} ·{" "}
                  {snapshot.source_summary} → {snapshot.dest_dir} · {snapshot.completed_files ?? 0}/
                  {snapshot.total_files ?? 0} · {formatBytes(snapshot.bytes_done ?? 0)} /{" "}
                  {formatBytes(snapshot.total_bytes ?? 0)} · {jobStateLabel(snapshot.status, tr)}
                </span>
                <button
                  type="button"
                  data-testid="bc-snapshot-load"
                  onClick={() =>
                    void services
                      .restoreCloudBackup(snapshot.id)
                      .then((restored) => {
                        const job = restored as TransferJob | null;
                        if (job?.id) props.onJobCreated(job);
                        setTab("queue");
                      })
                      .catch(() => {})
                  }
                >
                  {tr("Betöltés", "Load")}
                </button>
                <button
                  type="button"
                  data-testid="bc-snapshot-delete"
                  onClick={() =>
                    void services
                      .deleteCloudBackup(snapshot.id)
                      .then(loadSnapshots)
                      .catch(() => {})
                  }
                >
                  <Trash2 size={13} />
                </button>
              </div>
            ))
          )}
        </div>
      )}
      {historyFilter === "cloud" ? null : history === null ? (
        <p className="fc-muted">{tr("Napló betöltése...", "Loading...")}</p>
      ) : historyRows.length === 0 ? (
        <p className="fc-muted">{tr("Nincs találat ebben a szűrőben.", "No matching history entries.")}</p>
      ) : (
        <table className="fc-table" data-testid="bc-history">
          <tbody>
            {historyRows.map((entry) => {
              const listed = jobs.some((job) => job.id === entry.job_id);
              return (
                <tr key={entry.id} data-job={entry.job_id}>
                  <td>{formatDateTime(entry.finished_at_ms, lang === "hu" ? "hu-HU" : "en-US")}</td>
                  <td data-state={entry.status}>{stateLabel(entry.status)}</td>
                  <td>
                    {entry.label} · {codeLabel("history", entry.mode, tr)}
                  </td>
                  <td>
                    {entry.source_summary} → {entry.dest_summary}
                  </td>
                  <td>
                    {entry.completed_files ?? 0}/{entry.total_files ?? 0} · {formatBytes(entry.total_bytes ?? 0)}
                  </td>
                  <td>{[entry.device_name, entry.actor_sub].filter(Boolean).join(" · ") || "local"}</td>
                  <td>{entry.verified_blake3 ? "✓" : ""}</td>
                  <td>
                    {listed ? (
                      <button
                        type="button"
                        data-testid="bc-history-restart"
                        onClick={() => {
                          jobActions.restart(entry.job_id ?? "");
                          setTab("queue");
                        }}
                      >
                        {tr("Újra", "Restart")}
                      </button>
                    ) : (
                      <button
                        type="button"
                        data-testid="bc-history-load"
                        onClick={() => {
                          if (entry.source_summary) {
                            setSources([toLocation(entry.source_summary)]);
                            setExpanded(new Map());
                          }
                          if (entry.dest_summary) setDest(toLocation(entry.dest_summary));
                          setTab(entry.mode === "move" ? "move" : "copy");
                          setStatus(tr("Előzmény betöltve a Brindlet tervezőbe.", "Loaded from history."));
                        }}
                      >
                        {tr("Betöltés", "Load")}
                      </button>
                    )}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
    </div>
  );

  const activeCount = jobs.filter(isActiveJob).length;
  const body = (
    <div className={`brindlet brindlet-${presentation}`} data-testid="smart-copy" data-mode={mode}>
      <header className="bc-head">
        <strong>Brindlet</strong>{" "}
        <span className="fc-badge">{tr("Tárhely-tervező & Brisquell BLAKE3", "Smart Capacity & Brisquell")}</span>
        <span className="fc-tabs-inline">
          <button
            type="button"
            className={tab === "copy" ? "on" : ""}
            data-testid="bc-tab-copy"
            onClick={() => setTab("copy")}
          >
            {tr("Másolás", "Copy")}
          </button>
          <button
            type="button"
            className={tab === "move" ? "on" : ""}
            data-testid="bc-tab-move"
            onClick={() => setTab("move")}
          >
            {tr("Áthelyezés", "Move")}
          </button>
          <button
            type="button"
            className={tab === "queue" ? "on" : ""}
            data-testid="bc-tab-queue"
            onClick={() => setTab("queue")}
          >
            {trf("Aktív & Sor ({0})", "Queue & Jobs ({0})", [jobs.length])}
            {activeCount > 0 ? ` •${activeCount}` : ""}
          </button>
          <button
            type="button"
            className={tab === "history" ? "on" : ""}
            data-testid="bc-tab-history"
            onClick={() => setTab("history")}
          >
            {tr("Előzmények & Felhő", "History & Cloud")}
          </button>
        </span>
        <span className="header-spacer" />
        {presentation !== "popout" && (
          <button type="button" onClick={() => void popOut()} title={tr("Külön ablakban", "Pop out")}>
            <ExternalLink size={13} />
          </button>
        )}
        {props.canDock && !modal && props.onDock && (
          <button type="button" onClick={props.onDock}>
            ⤓
          </button>
        )}
        {modal && (
          <button type="button" data-testid="bc-close" onClick={props.onClose}>
            ×
          </button>
        )}
      </header>
      {error && (
        <p className="fc-warning" role="alert" data-testid="bc-error">
          {error}
        </p>
      )}
      {status && (
        <p className="fc-muted" data-testid="bc-status">
          {status}
        </p>
      )}
      {hint && <p className="fc-muted">{hint}</p>}
      <div className="bc-body">{tab === "queue" ? queueView : tab === "history" ? historyView : planView}</div>
      {(tab === "copy" || tab === "move") && (
        <footer className="bc-foot">
          <span className="fc-muted">
            {fit.selectedFiles} {tr("fájl", "files")} · {formatBytes(fit.selectedBytes)}
          </span>
          {modal && (
            <button type="button" onClick={props.onClose}>
              {tr("Mégse", "Cancel")}
            </button>
          )}
          {props.canDock && windowMode === "stay" && (
            <button type="button" disabled={starting} onClick={() => void start(true)}>
              {tr("Indítás & letétel alulra", "Start & Dock Bottom")}
            </button>
          )}
          <button
            type="button"
            className="primary"
            data-testid="bc-start"
            disabled={starting}
            onClick={() => void start(false)}
          >
            {mode === "move" ? tr("Áthelyezés indítása", "Start Move") : tr("Másolás indítása", "Start Copy")}
          </button>
        </footer>
      )}
    </div>
  );
  if (!modal)
    return (
      <>
        {body}
        {picker}
      </>
    );
  return (
    <CopyDialogBox onClose={props.onClose} busy={starting} picker={picker}>
      {body}
    </CopyDialogBox>
  );
}

/** The F5/F6 dialog's box: Escape closes it, Enter starts the copy (the footer's primary button). */
function CopyDialogBox({
  onClose,
  busy,
  picker,
  children,
}: {
  onClose?: () => void;
  busy: boolean;
  picker: ReactNode;
  children: ReactNode;
}) {
  const box = useRef<HTMLDivElement | null>(null);
  useDialogKeys(box, onClose, busy);
  return (
    <div className="fc-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose?.()}>
      <div ref={box} className="fc-modal fc-modal-wide" role="dialog" aria-modal="true" data-testid="dialog-copy">
        {children}
      </div>
      {picker}
    </div>
  );
}
