// The smart copy's state: the plan of the chosen sources against the destination's free space,
// presets, the transfer queue and history, and the actions that start, dock and save them.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useAnswerOrder } from "../../components/answer-order";
import { useI18n } from "../../i18n/I18nProvider";
import { hasRoute } from "../../shell/api";
import { TRANSFER_OPTION_DEFAULTS, useTransferServices } from "../../shell/transfer-services";
import type { VolumeInfo } from "../commander/pane-rules";
import { lastSegment } from "../commander/pane-rules";
import { errorText } from "../../components/error-text";
import { useJobActions } from "../commander/TransferStrip";
import { replaceJob, type TransferJob } from "../commander/transfer-rules";
import { currentAnswer, jobClock } from "../commander/job-clock";
import { toLocation } from "../picker/paths";
import { loadProfileDocument } from "../../shell/profile-document";
import { readAuthStatus } from "../../shell/account";
import { usePicker } from "../picker/usePicker";
import { onShellEvent } from "../../shell/bridge/commands";
import { barSegments, computeFit, presetOptions, startDestination, type PlanItem, type Strategy } from "./fit-rules";
import { useLiveLoad } from "../../components/useLiveLoad";
import { useBusyAction } from "../../components/useBusyAction";
import { commaList } from "../../helpers/typed-lists";
import { serviceText } from "../../helpers/service-texts";
import "../../helpers/service-text-tables/transfers";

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
  /** Why the jobs could not be read (the failure's own text), absent when they were;
   *  `onReloadJobs` reads them again. */
  jobsFailure?: string | null;
  onReloadJobs?: () => void;
  showToast: (text: string) => void;
  onJobCreated: (job: TransferJob) => void;
  onJobs?: (change: (jobs: TransferJob[]) => TransferJob[]) => void;
  onClose?: () => void;
  onDock?: () => void;
  canDock?: boolean;
}

export interface Preset {
  id: string;
  name: string;
  mode: string;
  dest_dir: string;
  verify_after_copy: boolean;
  conflict_policy: string;
  options?: Partial<typeof TRANSFER_OPTION_DEFAULTS>;
  updated_at_ms?: number;
}

export interface CloudSnapshot {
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
export interface PlanAnswer {
  items?: PlanItem[];
  dest_total_bytes?: number;
  dest_free_bytes?: number;
  dest_volume_label?: string;
}

export interface HistoryEntry {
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

export type Tab = "copy" | "move" | "queue" | "history";

// The desktop program hands files to smart copy with "--brindlet"; a desktop entry in the user's
// applications folder lets any file manager offer it under "Open With".
export const kLinuxCommand = "quendrial --brindlet %F";
export const kLinuxEntryPath = "~/.local/share/applications/quendrial-brindlet.desktop";
export const kLinuxDesktopEntry = [
  "[Desktop Entry]",
  "Type=Application",
  "Name=Brindlet (Quendrial Zozuz)",
  "Exec=quendrial --brindlet %F",
  "MimeType=inode/directory;application/octet-stream;",
  "NoDisplay=true",
  "Terminal=false",
].join("\n");

export function useSmartCopy(props: SmartCopyProps) {
  const { presentation, volumes, jobs, showToast } = props;
  const { tr, trf, lang, bcp47 } = useI18n();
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
  useLiveLoad(
    null,
    () => Promise.all([readAuthStatus(), loadProfileDocument()]),
    ([status, document]) => {
      if (!cloudStateChosen.current)
        setCloudState(status?.authenticated === true && document?.sync_mask?.cloud_sync_enabled === true);
    },
  );
  const [windowMode, setWindowMode] = useState<"stay" | "dock">(modal ? "dock" : "stay");
  const [advanced, setAdvanced] = useState(false);
  const [planning, setPlanning] = useState(false);
  // The error line and the status line tell the outcome of the last action: a new outcome
  // replaces the other line's, so a failure never stands beside an older success (nor a success
  // beside an older failure).
  const [error, setErrorLine] = useState<string | null>(null);
  const [status, setStatusLine] = useState<string | null>(null);
  const setError = useCallback((text: string | null) => {
    setErrorLine(text);
    if (text !== null) setStatusLine(null);
  }, []);
  const setStatus = useCallback((text: string | null) => {
    setStatusLine(text);
    if (text !== null) setErrorLine(null);
  }, []);
  // Starting a transfer and saving a preset each run once at a time: a second press while the
  // first request runs sends nothing (two jobs, two presets otherwise).
  const starter = useBusyAction(setError);
  const starting = starter.busy;
  const presetSaver = useBusyAction(setError);
  const [hint, setHint] = useState<string | null>(null);
  const [presets, setPresets] = useState<Preset[]>([]);
  const [presetName, setPresetName] = useState("");
  const [history, setHistory] = useState<HistoryEntry[] | null>(null);
  // Why the last read of the history or of the snapshots failed (null after one that worked):
  // shown with a retry where the list's empty text would say there is nothing.
  const [historyFailure, setHistoryFailure] = useState<string | null>(null);
  const [snapshotsFailure, setSnapshotsFailure] = useState<string | null>(null);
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

  // The plan of some sources against the destination, with the filters; `expandSingle` opens a
  // lone folder into its entries (a row's children).
  const planFor = (uris: string[], expandSingle: boolean) =>
    services.planBrindlet({
      sources: uris,
      dest_dir: dest,
      expand_single_dir: expandSingle,
      skip_hidden_system: skipHidden,
      exclude_patterns: commaList(excludes),
    }) as Promise<PlanAnswer | null>;

  // The plan follows the sources, destination and filters, 150 ms after the last change. Only the
  // newest plan asked for is shown: a slow scan for an earlier choice (another destination, a
  // source since removed) that answers after it is dropped.
  const askPlan = useAnswerOrder();
  useEffect(() => {
    const timer = setTimeout(async () => {
      const request = askPlan();
      if (sources.length > 0) setPlanning(true);
      try {
        const answer = await planFor(sources, false);
        if (!request.newest()) return;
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
        if (request.newest() && sources.length > 0) setError(errorText(failure));
      } finally {
        if (request.newest()) setPlanning(false);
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
    // Hand-overs while the view is shown: a mobile host's window event and the desktop shell's
    // event (a file manager's "send to smart copy").
    const onIncoming = (event: Event) => takeHandOver((event as CustomEvent).detail);
    window.addEventListener("quendrial:brindlet-incoming", onIncoming);
    const stopShell = onShellEvent<Parameters<typeof takeHandOver>[0]>("brindlet-incoming", takeHandOver);
    return () => {
      window.removeEventListener("quendrial:brindlet-incoming", onIncoming);
      void stopShell.then((stop) => stop());
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const fit = useMemo(
    () => computeFit(items, expanded, selected, destTotal, destFree),
    [items, expanded, selected, destTotal, destFree],
  );
  const overflowing = fit.overflowBytes > 0;
  const expanding = useRef(new Set<string>());
  const expand = async (item: PlanItem) => {
    if (expanded.has(item.uri)) {
      setExpanded((current) => {
        const next = new Map(current);
        next.delete(item.uri);
        return next;
      });
      return;
    }
    // a second press while the folder's entries are on their way asks nothing more
    if (expanding.current.has(item.uri)) return;
    expanding.current.add(item.uri);
    try {
      const answer = await planFor([item.uri], true);
      const children: PlanItem[] = Array.isArray(answer?.items) ? answer.items : [];
      setExpanded((current) => new Map(current).set(item.uri, children));
      if (selectedRef.current.has(item.uri))
        setSelected((current) => new Set([...current, ...children.map((child) => child.uri)]));
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      expanding.current.delete(item.uri);
    }
  };

  const options = () => ({
    concurrency,
    max_retries: retries,
    stop_on_error: stopOnError,
    preserve_timestamps: preserve,
    skip_hidden_system: skipHidden,
    exclude_patterns: commaList(excludes),
    bandwidth_limit_mbps: bandwidth,
    sync_state_to_cloud: cloudState,
  });

  const start = async (dock: boolean) => {
    if (fit.units.length === 0) {
      setError(tr("Jelölj ki legalább 1 beleférő fájlt vagy mappát!", "Select at least 1 file or folder to transfer."));
      return;
    }
    setError(null);
    await starter.run(async () => {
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
    });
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
    await presetSaver.run(async () => {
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
    });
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

  // The history and the snapshots are read again after each job change and action; every answer is
  // current when it comes, but one older than the one shown is dropped.
  const historyOrder = useAnswerOrder();
  const snapshotOrder = useAnswerOrder();
  const loadHistory = useCallback(async () => {
    const asked = historyOrder();
    try {
      const answer = (await services.mergedAudit()) as { entries?: unknown; cloud_count?: number } | null;
      if (!asked.show()) return;
      setHistory(Array.isArray(answer?.entries) ? (answer.entries as HistoryEntry[]) : []);
      setCloudCount(Number(answer?.cloud_count ?? 0));
      setHistoryFailure(null);
    } catch (failure) {
      if (asked.show()) setHistoryFailure(errorText(failure));
    }
  }, [services, historyOrder]);
  const loadSnapshots = useCallback(() => {
    if (!hasRoute("transfer_cloud_backups_list")) return;
    const asked = snapshotOrder();
    void services
      .listCloudBackups()
      .then((answer) => {
        if (!asked.show()) return;
        const list = answer as CloudSnapshot[] | { snapshots?: CloudSnapshot[] } | null;
        setSnapshots(Array.isArray(list) ? list : Array.isArray(list?.snapshots) ? list.snapshots : []);
        setSnapshotsFailure(null);
      })
      .catch((failure) => asked.show() && setSnapshotsFailure(errorText(failure)));
  }, [services, snapshotOrder]);
  // A saved snapshot's job goes back into the queue; a failed restore or removal changes nothing.
  const restoreSnapshot = (id: string) =>
    void services
      .restoreCloudBackup(id)
      .then((restored) => {
        const job = restored as TransferJob | null;
        if (job?.id) props.onJobCreated(job);
        setTab("queue");
      })
      .catch(() => {});
  const deleteSnapshot = (id: string) =>
    void services
      .deleteCloudBackup(id)
      .then(loadSnapshots)
      .catch(() => {});
  const deletePreset = (id: string) =>
    void services
      .deletePreset(id)
      .then(() => {
        setPresets((list) => list.filter((preset) => preset.id !== id));
        setError(null);
      })
      .catch((failure) => setError(errorText(failure)));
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
  // Puts a text on the clipboard and says so; a refused clipboard shows as the error.
  const copyText = (text: string, done: string) =>
    void navigator.clipboard
      ?.writeText(text)
      .then(() => setStatus(done))
      .catch((failure) => setError(errorText(failure)));
  const copyQuickAction = () => {
    const script = [
      "#!/bin/bash",
      'if [ "$#" -eq 0 ]; then exit 0; fi',
      'open -a "Quendrial Zozuz" --args --brindlet "$@"',
      "exit 0",
    ].join("\n");
    copyText(
      script,
      tr(
        "macOS Finder Quick Action szkript a vágólapra másolva!",
        "macOS Finder Quick Action script copied to clipboard!",
      ),
    );
  };
  const copyDesktopEntry = () =>
    copyText(kLinuxDesktopEntry, tr("Az asztali bejegyzés a vágólapon.", "Desktop entry copied to the clipboard."));

  // A job a control route answered with goes to the frame's list in place of the listed one.
  const handJob = (job: TransferJob) =>
    props.onJobs ? props.onJobs((list) => replaceJob(list, job)) : props.onJobCreated(job);
  const jobActions = useJobActions({
    showToast,
    onJob: handJob,
    onRemove: (id) => props.onJobs?.((list) => list.filter((job) => job.id !== id)),
  });

  // A job's leftovers (failed and pending files) continue at the destination typed for it, or
  // where the job was going; its state can be saved to the cloud. A failed save takes the place of
  // the status line, so that an earlier save's "Saved" is not left standing for it.
  // An untouched field continues where the job was going (no new destination is sent); an answer
  // older than the job's latest event is dropped.
  const continueElsewhere = (id: string) => {
    const sent = jobClock();
    void services
      .continueTransfer(id, {
        new_dest_dir: (redirect[id] ?? "").trim() || undefined,
        include_failed: true,
        include_pending: true,
      })
      .then((answer) => {
        const continued = currentAnswer<TransferJob>(answer as TransferJob | null, sent);
        if (continued) handJob(continued);
      })
      .catch(() => {});
  };
  const backupJob = (id: string) =>
    void services
      .backupJobToCloud(id)
      .then((answer) =>
        setStatus(serviceText((answer as { note?: string } | null)?.note ?? "", tr) || tr("Elmentve!", "Saved!")),
      )
      .catch((failure) => setError(errorText(failure)));

  // A finished transfer of the history: restarted while its job is still listed, otherwise taken
  // back into the planner the way a hand-over is.
  const restartFromHistory = (entry: HistoryEntry) => {
    jobActions.restart(entry.job_id ?? "");
    setTab("queue");
  };
  const loadHistoryEntry = (entry: HistoryEntry) => {
    takeHandOver({
      sources: entry.source_summary ? [entry.source_summary] : [],
      dest_dir: entry.dest_summary,
      mode: entry.mode === "move" ? "move" : "copy",
    });
    setStatus(tr("Előzmény betöltve a Brindlet tervezőbe.", "Loaded from history."));
  };

  const segments = barSegments(destTotal, destFree, fit.fittingBytes, fit.overflowBytes);
  const markText = (uri: string) => {
    const mark = fit.marks.get(uri);
    if (selected.has(uri)) return mark === "overflow" ? tr("⚠ Túllép", "⚠ Overflow") : tr("✓ Belefér", "✓ Fits");
    return mark === "can_fit" ? tr("+ Zöldíthető", "+ Fits Free") : tr("Túl nagy", "Too Big");
  };
  // Ticking the cloud box by hand stops the profile from setting it later.
  const chooseCloudState = (value: boolean) => {
    cloudStateChosen.current = true;
    setCloudState(value);
  };
  return {
    chooseCloudState,
    presentation,
    volumes,
    jobs,
    showToast,
    tr,
    trf,
    lang,
    bcp47,
    services,
    modal,
    tab,
    setTab,
    sources,
    setSources,
    dest,
    setDest,
    original,
    targetName,
    setTargetName,
    items,
    setItems,
    destTotal,
    setDestTotal,
    destFree,
    setDestFree,
    destLabel,
    setDestLabel,
    selected,
    setSelected,
    expanded,
    setExpanded,
    strategy,
    setStrategy,
    verify,
    setVerify,
    conflict,
    setConflict,
    concurrency,
    setConcurrency,
    retries,
    setRetries,
    stopOnError,
    setStopOnError,
    preserve,
    setPreserve,
    skipHidden,
    setSkipHidden,
    excludes,
    setExcludes,
    bandwidth,
    setBandwidth,
    cloudState,
    setCloudState,
    cloudStateChosen,
    windowMode,
    setWindowMode,
    advanced,
    setAdvanced,
    planning,
    setPlanning,
    starting,
    savingPreset: presetSaver.busy,
    error,
    setError,
    status,
    setStatus,
    hint,
    setHint,
    presets,
    setPresets,
    presetName,
    setPresetName,
    history,
    setHistory,
    historyFailure,
    snapshotsFailure,
    cloudCount,
    setCloudCount,
    historyFilter,
    setHistoryFilter,
    historySearch,
    setHistorySearch,
    redirect,
    setRedirect,
    snapshots,
    setSnapshots,
    osInfo,
    setOsInfo,
    picker,
    pickFolder,
    pickMany,
    selectedRef,
    mode,
    takeHandOver,
    fit,
    overflowing,
    expand,
    options,
    start,
    popOut,
    savePreset,
    applyPreset,
    deletePreset,
    loadHistory,
    loadSnapshots,
    restoreSnapshot,
    deleteSnapshot,
    loadOsInfo,
    installOs,
    downloadReg,
    copyQuickAction,
    copyDesktopEntry,
    jobActions,
    restartFromHistory,
    loadHistoryEntry,
    continueElsewhere,
    backupJob,
    segments,
    markText,
    props,
  };
}

export type SmartCopyModel = ReturnType<typeof useSmartCopy>;
