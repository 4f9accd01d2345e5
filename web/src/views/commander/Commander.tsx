// The file commander (module `varmello`): two panes, their keys and menu, the dialogs of its
// operations, the in-app clipboard, copies through smart copy, and the transfer strip.
import { Suspense, useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api, hasRoute } from "../../shell/api";
import { onReachability, serviceReachable } from "../../shell/connection";
import { lazyPart } from "../../shell/lazy-part";
import type { ModuleViewProps } from "../../shell/views";
import { formatBytes } from "../../helpers/format";
import "../../styles/commander.css";
import { Pane } from "./Pane";
import { FunctionBar, PhoneActionBar } from "./FunctionBar";
import { lazyDialog } from "../../shell/lazy-dialog";
import { useFetchAhead } from "../../shell/fetch-ahead";
import type { MenuContext } from "./context-menu-items";
import type { Clipboard, Dialog, LoadOptions } from "./commander-types";
import { useCommanderPrefs } from "./useCommanderPrefs";
import { useMachineSources } from "./useMachineSources";
import { useFolderWatch } from "./useFolderWatch";
import { platformText, usePaneLoader } from "./usePaneLoader";
import { runAction } from "./run-action";
import { useCommanderKeys } from "./useCommanderKeys";
import { Inspector } from "./Inspector";
import { type CommanderKey } from "./commander-keys";
import {
  actionTargets,
  isDriveLetterHost,
  isArchiveName,
  localizedVolumes,
  tabTitle,
  type FileEntry,
  type VolumeInfo,
} from "./pane-rules";
import { currentUri, initialPane, otherSide, type LayoutMode, type PaneState, type Side } from "./pane-state";
import * as files from "./file-api";
import { putJobFirst, replaceJob, type TransferJob } from "./transfer-rules";
import { orToastFailure } from "../../components/toast-failure";
import { usePicker } from "../picker/usePicker";
import { toPath } from "../picker/locations";
import { keepPanes, keptPanes, takeCommanderOpenRequest } from "./kept-panes";
import { mapPaneUri, type Workspace } from "../../shell/workspaces";
import { Checkbox } from "../../components/Checkbox";
import { ChoiceButtons } from "../../components/ChoiceButtons";

// The dialogs come when the first opens, the context menu's items and drawing when a menu does.
const CommanderDialogs = lazyDialog(() => import("./CommanderDialogs").then((module) => module.CommanderDialogs));
const CommanderMenu = lazyPart(() => import("./CommanderMenu").then((module) => module.default));
// Drawn only while transfers run, which the service reports: loaded then, not with the panes (and
// again when the service answers, should its script not be fetched while it was gone).
const TransferStrip = lazyPart(() => import("./TransferStrip").then((module) => module.TransferStrip));

export default function Commander(props: ModuleViewProps) {
  const { showToast, phone } = props;
  const { tr, trf, lang } = useI18n();
  const volumes: readonly VolumeInfo[] = useMemo(() => props.volumes ?? [], [props.volumes]);
  const firstTitle = tr("Gyökér", "Root");
  // A commander mounted again (after another module was shown) starts where it was left.
  const [kept] = useState(keptPanes);
  const [panes, setPanes] = useState<Record<Side, PaneState>>(() =>
    kept
      ? { left: { ...kept.panes.left, loading: false }, right: { ...kept.panes.right, loading: false } }
      : { left: initialPane(firstTitle), right: initialPane(firstTitle) },
  );
  const panesRef = useRef(panes);
  panesRef.current = panes;
  const [activeSide, setActiveSide] = useState<Side>(kept?.activeSide ?? "left");
  const activeRef = useRef(activeSide);
  activeRef.current = activeSide;
  const [showHidden, setShowHidden] = useState(kept?.showHidden ?? false);
  const hiddenRef = useRef(showHidden);
  hiddenRef.current = showHidden;
  const prefs = useCommanderPrefs();
  const { toggleHotlistFolder } = prefs;
  const [clipboard, setClipboard] = useState<Clipboard | null>(null);
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; side: Side; entry: FileEntry | null } | null>(null);
  const [refreshingVolumes, setRefreshingVolumes] = useState(false);
  const [selecting, setSelecting] = useState(false);
  const touchStart = useRef<{ x: number; y: number } | null>(null);
  const selectingRef = useRef(selecting);
  selectingRef.current = selecting && phone;
  const [localVolumes, setLocalVolumes] = useState<readonly VolumeInfo[] | null>(null);
  const shownVolumes = localVolumes ?? volumes;
  const volumesRef = useRef(shownVolumes);
  volumesRef.current = shownVolumes;
  const [verifyDefault, setVerifyDefault] = useState(true);
  const [conflictDefault, setConflictDefault] = useState("overwrite_newer");
  const navigatedByUser = useRef(kept?.navigated ?? false);
  const transfers = useMemo(() => props.transfers ?? [], [props.transfers]);
  // Once a job was listed the strip stays (drawing nothing while the list is empty), so that an
  // inspector open on the last job, deleted elsewhere, can still say so.
  const stripNeeded = useRef(false);
  if (transfers.length > 0) stripNeeded.current = true;
  const setTransfers = props.setTransfers;

  const { catalogVolumes, machines, syncDir } = useMachineSources(shownVolumes, tr("Ez a gép", "This Machine"));

  const { update, shownOf, load, reload, reloadBoth, signatures } = usePaneLoader(
    setPanes,
    panesRef,
    hiddenRef,
    volumesRef,
    lang,
    (uri) => showToast(trf("A mappa már nem létezik: {0}", "The folder no longer exists: {0}", [toPath(uri)])),
  );

  // Start: the left pane gets the first volume, the right one the second (else the first); panes
  // kept from an earlier mount list their folders again, keeping cursor and selection.
  const started = useRef(false);
  // A location another module handed over through the frame opens in the active pane: at mount,
  // and again whenever a new hand-over arrives while the commander is shown.
  const handOver = props.moduleHandOver;
  const handedUri = useRef(handOver?.uri ?? null);
  const appliedHandOver = useRef(handOver);
  useEffect(() => {
    if (handOver === appliedHandOver.current) return;
    appliedHandOver.current = handOver;
    if (!handOver?.uri) return;
    navigatedByUser.current = true;
    void load(activeRef.current, handOver.uri);
  }, [handOver, load]);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    // a location another module asked for (the sync view's folders) opens in the active pane
    const asked = handedUri.current ?? takeCommanderOpenRequest();
    if (asked !== null) navigatedByUser.current = true;
    const askedSide: Side = kept?.activeSide ?? "left";
    const open = (side: Side, uri: string, options: LoadOptions) => {
      if (asked !== null && side === askedSide) void load(side, asked);
      else void load(side, uri, options);
    };
    if (kept) {
      open("left", currentUri(kept.panes.left), { addHistory: false, keepPosition: true });
      open("right", currentUri(kept.panes.right), { addHistory: false, keepPosition: true });
      return;
    }
    const first = volumes[0]?.uri ?? "local:///";
    const second = volumes[1]?.uri ?? first;
    open("left", first, {});
    open("right", second, {});
  }, [load, volumes, kept]);

  // The active workspace, once it arrives: its show-hidden switch and copy defaults, and its
  // folders (mapped onto this host) unless the user has already moved a pane.
  const appliedWorkspace = useRef<string | null>(null);
  // The workspace an earlier mount applied: its show-hidden switch and folders are already in the
  // kept panes, which the user may have changed since.
  const keptWorkspace = useRef(kept?.appliedWorkspace ?? null);
  useEffect(() => {
    const workspace = props.workspace;
    if (!workspace || appliedWorkspace.current === workspace.id) return;
    appliedWorkspace.current = workspace.id;
    if (typeof workspace.verify_after_copy === "boolean") setVerifyDefault(workspace.verify_after_copy);
    if (workspace.conflict_policy) setConflictDefault(workspace.conflict_policy);
    const alreadyApplied = keptWorkspace.current === workspace.id;
    keptWorkspace.current = null;
    if (alreadyApplied) return;
    const hidden = Boolean(workspace.show_hidden);
    setShowHidden(hidden);
    hiddenRef.current = hidden;
    if (navigatedByUser.current) return;
    const list = volumesRef.current;
    const first = list[0]?.uri ?? "local:///";
    const second = list[1]?.uri ?? first;
    const letters = isDriveLetterHost(list, platformText());
    void load("left", mapPaneUri(workspace.left_uri || first, first, second, letters), { showHidden: hidden });
    void load("right", mapPaneUri(workspace.right_uri || second, first, second, letters), { showHidden: hidden });
  }, [props.workspace, load]);

  // A later change of the applied workspace's show-hidden switch or copy defaults (the settings
  // dialog saves them there) reaches the commander too: the panes list their folders again with
  // the new switch, as the commander's own box does.
  const workspaceId = props.workspace?.id;
  const workspaceHidden = props.workspace?.show_hidden;
  const workspaceVerify = props.workspace?.verify_after_copy;
  const workspaceConflict = props.workspace?.conflict_policy;
  useEffect(() => {
    if (!workspaceId || appliedWorkspace.current !== workspaceId) return;
    if (typeof workspaceVerify === "boolean") setVerifyDefault(workspaceVerify);
    if (workspaceConflict) setConflictDefault(workspaceConflict);
    if (typeof workspaceHidden !== "boolean" || workspaceHidden === hiddenRef.current) return;
    setShowHidden(workspaceHidden);
    hiddenRef.current = workspaceHidden;
    for (const side of ["left", "right"] as const)
      void load(side, currentUri(panesRef.current[side]), { addHistory: false, showHidden: workspaceHidden });
  }, [workspaceId, workspaceHidden, workspaceVerify, workspaceConflict, load]);

  useEffect(() => {
    keepPanes({
      panes,
      activeSide,
      showHidden,
      navigated: navigatedByUser.current,
      appliedWorkspace: appliedWorkspace.current,
    });
  }, [panes, activeSide, showHidden]);

  // The frame keeps the active pane's location for the other modules (their start folders).
  const { onActiveUriChange } = props;
  const activeUri = currentUri(panes[activeSide]);
  useEffect(() => {
    if (activeUri) onActiveUriChange?.(activeUri);
  }, [activeUri, onActiveUriChange]);

  // The frame turns its global shortcuts off while a dialog or the context menu is open here.
  const { onDialogOpenChange } = props;
  const dialogShown = dialog !== null || menu !== null;
  useEffect(() => {
    onDialogOpenChange?.(dialogShown);
    return () => onDialogOpenChange?.(false);
  }, [dialogShown, onDialogOpenChange]);

  // The dialogs' and the menu's scripts come at the user's first press or key, so that a dialog
  // opened after it is there at once and takes what is typed into it.
  useFetchAhead(CommanderDialogs, CommanderMenu);

  /** Saves the active workspace with both panes' folders. */
  const { onSaveWorkspace } = props;
  const saveWorkspace = useCallback(
    (change: Partial<Workspace>) => {
      const folders = { left_uri: currentUri(panesRef.current.left), right_uri: currentUri(panesRef.current.right) };
      if (onSaveWorkspace) {
        onSaveWorkspace({ ...change, ...folders });
        return;
      }
      const workspace = props.workspace;
      if (!workspace || !hasRoute("upsert_workspace")) return;
      void api.upsertWorkspace(workspace.id, { body: { ...workspace, ...change, ...folders } }).catch(() => {});
    },
    [props.workspace, onSaveWorkspace],
  );

  const navigate = useCallback(
    (side: Side, uri: string) => {
      navigatedByUser.current = true;
      const state = panesRef.current[side];
      if (prefs.syncNav) {
        const other = otherSide(side);
        const otherState = panesRef.current[other];
        const entry = state.entries.find((item) => item.is_dir && item.uri === uri);
        if (entry) {
          const twin = otherState.entries.find((item) => item.is_dir && item.name === entry.name);
          if (twin) void load(other, twin.uri);
        } else if (uri === state.parentUri && otherState.parentUri) {
          void load(other, otherState.parentUri);
        }
      }
      void load(side, uri);
    },
    [load, prefs.syncNav],
  );

  // While the service cannot be reached the panes are dimmed (the frame says why); when it
  // answers again both panes list their folders afresh, keeping cursor and selection.
  const [serviceDown, setServiceDown] = useState(() => !serviceReachable());
  useEffect(
    () =>
      onReachability((reachable) => {
        setServiceDown(!reachable);
        if (reachable) reloadBoth(true);
      }),
    [reloadBoth],
  );

  useFolderWatch(panesRef, hiddenRef, signatures, reload);

  // Finished or running jobs reload both panes (a running one at most every 2 s, timed on the
  // monotonic clock: a wall clock set back would hold the reloads until it caught up).
  const lastStatuses = useRef(new Map<string, string>());
  const lastJobRefresh = useRef(Number.NEGATIVE_INFINITY);
  useEffect(() => {
    let refresh = false;
    for (const job of transfers) {
      const before = lastStatuses.current.get(job.id);
      const status = job.status ?? "";
      if (
        before !== undefined &&
        before !== status &&
        ["completed", "completed_with_errors", "cancelled"].includes(status)
      )
        refresh = true;
      if (status === "running" && performance.now() - lastJobRefresh.current > 2000) refresh = true;
      lastStatuses.current.set(job.id, status);
    }
    if (refresh) {
      lastJobRefresh.current = performance.now();
      reloadBoth(true);
    }
  }, [transfers, reloadBoth]);

  const refreshVolumes = useCallback(async () => {
    if (!hasRoute("volumes")) {
      showToast(trf("Meghajtók frissítve ({0} db)", "Drives refreshed ({0})", [volumesRef.current.length]));
      return;
    }
    setRefreshingVolumes(true);
    await orToastFailure(showToast, async () => {
      const answer = await api.volumes({ query: { force: true } });
      const list = localizedVolumes(Array.isArray(answer) ? (answer as VolumeInfo[]) : [], tr);
      setLocalVolumes(list);
      showToast(trf("Meghajtók frissítve ({0} db)", "Drives refreshed ({0})", [list.length]));
    });
    setRefreshingVolumes(false);
  }, [showToast, tr, trf]);
  useEffect(() => setLocalVolumes(null), [volumes]);

  const toggleStar = useCallback(
    (side: Side) => {
      const uri = currentUri(panesRef.current[side]);
      toggleHotlistFolder(uri, tabTitle(uri, volumesRef.current, lang));
    },
    [lang, toggleHotlistFolder],
  );

  const targetsOf = useCallback(
    (side: Side) => {
      const state = panesRef.current[side];
      return actionTargets(shownOf(state), state.selected, state.cursor);
    },
    [shownOf],
  );
  const entryUnderCursor = useCallback(
    (side: Side): FileEntry | undefined => {
      const state = panesRef.current[side];
      return shownOf(state)[state.cursor];
    },
    [shownOf],
  );

  // F4 opens any file in the editor workspace, F3 a Markdown file; other files (and members of
  // archives, which cannot be written back) open in the viewer dialog.
  const openInEditor = props.onOpenUriInLintorve;
  const viewEntry = useCallback(
    (entry: FileEntry | undefined, mode: "view" | "edit" = "view") => {
      if (!entry || entry.is_dir) return;
      const member = entry.uri.startsWith("archive://");
      const markdown = /\.(md|markdown)$/i.test(entry.name);
      if (openInEditor && !member && (mode === "edit" || markdown)) {
        openInEditor(entry.uri, entry.name);
        return;
      }
      setDialog({ kind: "viewer", entry, mode: member ? "view" : mode });
    },
    [openInEditor],
  );

  const openCopy = useCallback((mode: "copy" | "move", sources: string[], dest: string) => {
    if (sources.length === 0) return;
    setDialog({ kind: "copy", mode, sources, dest });
  }, []);

  // A cut's move runs once: a second paste while it is on its way would move the same entries
  // again. The cut stays on the clipboard until the move is started, so a failed one is retried.
  const movingCut = useRef(false);
  const paste = useCallback(
    async (side: Side) => {
      if (!clipboard) return;
      const dest = currentUri(panesRef.current[side]);
      if (dest.startsWith("archive://")) return;
      const cut = clipboard.mode === "cut";
      if (cut && movingCut.current) return;
      if (cut) movingCut.current = true;
      try {
        await orToastFailure(showToast, async () => {
          const job = (await files.createTransfer({
            sources: clipboard.uris,
            dest_dir: dest,
            mode: cut ? "move" : "copy",
            verify_after_copy: verifyDefault,
            conflict_policy: conflictDefault,
          })) as TransferJob;
          setTransfers?.((list) => putJobFirst(list, job));
          if (cut) setClipboard(null);
          showToast(trf("{0} elem beillesztése elindítva", "Pasting {0} item(s)", [clipboard.uris.length]));
          setTimeout(() => void reload(side, true), 400);
        });
      } finally {
        if (cut) movingCut.current = false;
      }
    },
    [clipboard, reload, setTransfers, showToast, trf, verifyDefault, conflictDefault],
  );

  const openArchive = useCallback(
    (side: Side, mode: "pack" | "unpack") => {
      const targets = targetsOf(side);
      const other = currentUri(panesRef.current[otherSide(side)]);
      if (mode === "pack") {
        if (targets.length === 0) return;
        setDialog({ kind: "archive", side, request: { mode, sources: targets, dest: "" } });
        return;
      }
      const state = panesRef.current[side];
      const entries = state.entries;
      const first = entries.find((entry) => entry.uri === targets[0]);
      const archive =
        first && isArchiveName(first.name)
          ? first
          : entries.find((entry) => !entry.is_dir && isArchiveName(entry.name));
      const source = archive?.uri ?? targets[0];
      if (!source) return;
      setDialog({ kind: "archive", side, request: { mode, sources: [source], dest: other } });
    },
    [targetsOf],
  );

  const multiRename = useCallback((side: Side, entry?: FileEntry) => {
    const state = panesRef.current[side];
    const uris = entry
      ? state.selected.size > 1
        ? [...state.selected]
        : [entry.uri]
      : state.selected.size > 0
        ? [...state.selected]
        : state.entries.filter((item) => item.uri.startsWith("local://")).map((item) => item.uri);
    if (uris.length > 0) setDialog({ kind: "multi-rename", uris });
  }, []);

  // The keys act with the latest handlers and panes: the record is refreshed on every render.
  const handlers = {
    setActiveSide,
    update,
    shownOf,
    load,
    viewEntry,
    openArchive,
    openCopy,
    targetsOf,
    multiRename,
    toggleStar,
    paste,
    reload,
    setDialog,
    setClipboard,
    showToast,
    tr,
    trf,
  };
  const keyHandlers = useRef(handlers);
  keyHandlers.current = handlers;
  const runKey = useCallback(
    (key: CommanderKey) => runAction(key, { side: activeRef.current, panes: panesRef.current, ...keyHandlers.current }),
    [],
  );

  useCommanderKeys({
    blocked: dialog !== null || menu !== null,
    canPaste: clipboard !== null,
    runKey,
    syncNav: prefs.syncNav,
    syncNavRef: prefs.syncNavRef,
    changeLayout: prefs.changeLayout,
    changeSyncNav: prefs.changeSyncNav,
  });

  // Switching panes from the keyboard takes the focus along to the newly active pane's list.
  useEffect(() => {
    const pane = (document.activeElement as HTMLElement | null)?.closest?.(".fc-pane");
    if (!pane || pane.getAttribute("data-side") === activeSide) return;
    document.querySelector<HTMLElement>(`.fc-pane[data-side="${activeSide}"] .fc-body`)?.focus();
  }, [activeSide]);

  const copyText = useCallback(
    async (text: string, toast: string) => {
      await orToastFailure(showToast, async () => {
        await navigator.clipboard.writeText(text);
        showToast(toast);
      });
    },
    [showToast],
  );

  const menuContext = (): MenuContext => ({
    panes: panesRef.current,
    hotlist: prefs.hotlist,
    clipboard,
    syncDir,
    verifyDefault,
    conflictDefault,
    tr,
    trf,
    setActiveSide,
    runKey,
    setDialog,
    setClipboard,
    paste,
    navigate,
    load,
    viewEntry,
    multiRename,
    openCopy,
    copyText,
    toggleStar,
    showToast,
    setTransfers,
    openModule: props.onOpenModule,
    openSmartCopy: props.onOpenSmartCopy,
  });

  const onContextMenu = useCallback((side: Side, event: MouseEvent, entry: FileEntry | null) => {
    setActiveSide(side);
    setMenu({ x: event.clientX, y: event.clientY, side, entry });
  }, []);

  const paneCallbacks = useMemo(
    () => ({
      onActivate: (side: Side) => setActiveSide(side),
      onNavigate: navigate,
      onOpenEntry: (_side: Side, entry: FileEntry) => viewEntry(entry),
      onCursor: (side: Side, index: number) =>
        update(side, (s) => {
          if (!selectingRef.current) return { ...s, cursor: index };
          const uri = shownOf(s)[index]?.uri;
          const selected = new Set(s.selected);
          if (uri && selected.has(uri)) selected.delete(uri);
          else if (uri) selected.add(uri);
          return { ...s, cursor: index, selected };
        }),
      onToggleSelect: (side: Side, uri: string) =>
        update(side, (s) => {
          const selected = new Set(s.selected);
          if (selected.has(uri)) selected.delete(uri);
          else selected.add(uri);
          return { ...s, selected };
        }),
      // The refresh button and Retry also ask the frame for the volume list again (not forced).
      onRefresh: (side: Side) => {
        window.dispatchEvent(new Event("quendrial:volumes-changed"));
        void reload(side);
      },
      onRefreshVolumes: () => void refreshVolumes(),
      onSelectTab: (side: Side, id: string) => {
        const tab = panesRef.current[side].tabs.find((item) => item.id === id);
        if (!tab) return;
        update(side, (s) => ({ ...s, activeTabId: id }));
        void load(side, tab.uri);
      },
      onNewTab: (side: Side) => {
        const uri = currentUri(panesRef.current[side]);
        const id = `tab-${Date.now()}`;
        update(side, (s) => ({
          ...s,
          tabs: [...s.tabs, { id, uri, title: tabTitle(uri, volumesRef.current, lang) }],
          activeTabId: id,
        }));
      },
      onCloseTab: (side: Side, id: string) => {
        const state = panesRef.current[side];
        if (state.tabs.length < 2) return;
        const tabs = state.tabs.filter((tab) => tab.id !== id);
        if (state.activeTabId === id) {
          const next = tabs[0];
          update(side, (s) => ({ ...s, tabs, activeTabId: next?.id ?? "tab-1" }));
          void load(side, next.uri);
        } else {
          update(side, (s) => ({ ...s, tabs }));
        }
      },
      onCopyTab: (side: Side, id: string) => {
        const tab = panesRef.current[side].tabs.find((item) => item.id === id);
        if (!tab) return;
        const other = otherSide(side);
        const newId = `tab-${Date.now()}`;
        update(other, (s) => ({ ...s, tabs: [...s.tabs, { ...tab, id: newId }], activeTabId: newId }));
        void load(other, tab.uri);
        showToast(
          other === "right"
            ? tr("Fül átmásolva a jobb panelre", "Tab copied to the right pane")
            : tr("Fül átmásolva a bal panelre", "Tab copied to the left pane"),
        );
      },
      onBack: (side: Side) => {
        setActiveSide(side);
        activeRef.current = side;
        runKey("back");
      },
      onForward: (side: Side) => {
        setActiveSide(side);
        activeRef.current = side;
        runKey("forward");
      },
      onToggleStar: toggleStar,
      onViewMode: prefs.changeViewMode,
      onFilter: (side: Side, text: string) => update(side, (s) => ({ ...s, filter: text, cursor: 0 })),
      onContextMenu,
      onDrop: (_side: Side, uris: string[], uri: string) => openCopy("copy", uris, uri),
    }),
    [
      navigate,
      viewEntry,
      update,
      shownOf,
      reload,
      refreshVolumes,
      load,
      lang,
      showToast,
      tr,
      runKey,
      toggleStar,
      onContextMenu,
      openCopy,
      prefs.changeViewMode,
    ],
  );

  const closeDialog = useCallback(() => setDialog(null), []);
  const { picker, pickFolder } = usePicker();
  const sides: Side[] = phone || prefs.layout === "focus" ? [activeSide] : ["left", "right"];
  const inspectorShown = !phone && (prefs.layout === "triple" || prefs.layout === "focus");

  return (
    <div
      className={`commander layout-${prefs.layout}${serviceDown ? " fc-stale" : ""}`}
      data-testid="commander"
      data-service={serviceDown ? "down" : "up"}
      data-layout={prefs.layout}
      data-view-mode={prefs.viewMode}
      data-sync-nav={prefs.syncNav ? "1" : "0"}
      data-active-side={activeSide}
      data-clipboard={clipboard ? `${clipboard.mode}:${clipboard.uris.length}` : ""}
    >
      <div className="fc-topbar">
        <Checkbox
          testId="show-hidden"
          checked={showHidden}
          onChange={(checked) => {
            setShowHidden(checked);
            hiddenRef.current = checked;
            void load("left", currentUri(panesRef.current.left), {
              addHistory: false,
              showHidden: checked,
            });
            void load("right", currentUri(panesRef.current.right), {
              addHistory: false,
              showHidden: checked,
            });
            saveWorkspace({ show_hidden: checked });
          }}
          label={tr("Rejtett fájlok", "Hidden files")}
        />
        {!phone && (
          <span className="fc-layouts">
            <ChoiceButtons<LayoutMode>
              choices={[
                { id: "dual", label: tr("Két panel", "Dual"), testId: "layout-dual" },
                { id: "triple", label: tr("Három panel", "Triple"), testId: "layout-triple" },
                { id: "focus", label: tr("Fókusz", "Focus"), testId: "layout-focus" },
              ]}
              value={prefs.layout}
              onChange={(mode) => prefs.changeLayout(mode)}
            />
          </span>
        )}
        <Checkbox
          testId="sync-nav"
          checked={prefs.syncNav}
          onChange={(checked) => prefs.changeSyncNav(checked)}
          label={tr("Szinkron navigáció", "Synchronised navigation")}
        />
        <button type="button" data-testid="open-compare" onClick={() => setDialog({ kind: "compare" })}>
          {tr("Összehasonlítás", "Compare")}
        </button>
        {clipboard && (
          <span className="fc-clip">
            {clipboard.mode === "cut" ? tr("Kivágva", "Cut") : tr("Másolva", "Copied")}: {clipboard.uris.length}
          </span>
        )}
      </div>
      {/* The function-key bar and the transfer strip are drawn below the panes (the style sheet
          orders them) but come before them in the page, so that Tab reaches them: in a pane's
          file list Tab switches panes, and Shift+Tab from there comes back to them. */}
      {!phone && <FunctionBar onKey={runKey} />}
      {stripNeeded.current && (
        <Suspense fallback={null}>
          <TransferStrip
            jobs={transfers}
            volumes={shownVolumes}
            showToast={showToast}
            onJob={(job) => setTransfers?.((list) => replaceJob(list, job))}
            onRemove={(id) => setTransfers?.((list) => list.filter((job) => job.id !== id))}
            onOpenSmartCopy={
              props.onOpenSmartCopy && ((tab) => props.onOpenSmartCopy?.({ tab, destDir: currentUri(panes.right) }))
            }
          />
        </Suspense>
      )}
      <div
        className="fc-panes"
        onTouchStart={(event) => {
          if (phone && event.touches.length === 1)
            touchStart.current = { x: event.touches[0].clientX, y: event.touches[0].clientY };
        }}
        onTouchEnd={(event) => {
          const begin = touchStart.current;
          touchStart.current = null;
          if (!phone || !begin || event.changedTouches.length !== 1) return;
          const dx = event.changedTouches[0].clientX - begin.x;
          const dy = event.changedTouches[0].clientY - begin.y;
          // a swipe to the left shows the right pane
          if (Math.abs(dx) > 64 && Math.abs(dx) > 1.5 * Math.abs(dy)) setActiveSide(dx < 0 ? "right" : "left");
        }}
      >
        {sides.map((side) => {
          const state = panes[side];
          const uri = currentUri(state);
          return (
            <Pane
              key={side}
              side={side}
              active={activeSide === side}
              state={state}
              shown={shownOf(state)}
              volumes={shownVolumes}
              viewMode={prefs.viewMode}
              uri={uri}
              hotlist={prefs.hotlist}
              starred={prefs.hotlist.some((item) => item.uri === uri)}
              phone={phone}
              selecting={selecting}
              refreshingVolumes={refreshingVolumes}
              machines={machines}
              catalogVolumes={catalogVolumes}
              {...paneCallbacks}
            />
          );
        })}
        {inspectorShown && (
          <Inspector
            entry={entryUnderCursor(activeSide)}
            onView={(entry) => viewEntry(entry)}
            onEdit={(entry) => viewEntry(entry, "edit")}
            onMultiRename={(entry) => multiRename(activeSide, entry)}
          />
        )}
      </div>
      {phone && (
        <PhoneActionBar
          selectedCount={panes[activeSide].selected.size}
          selecting={selecting}
          onKey={runKey}
          onSelecting={setSelecting}
          allSelected={
            panes[activeSide].entries.length > 0 &&
            panes[activeSide].entries.every((entry) => panes[activeSide].selected.has(entry.uri))
          }
          onSelectAll={() =>
            update(activeSide, (s) => ({
              ...s,
              selected: s.entries.every((entry) => s.selected.has(entry.uri))
                ? new Set()
                : new Set(s.entries.map((entry) => entry.uri)),
            }))
          }
          onSwitchSide={() => setActiveSide(otherSide(activeSide))}
          otherTitle={tabTitle(currentUri(panes[otherSide(activeSide)]), shownVolumes, lang)}
        />
      )}
      {menu && (
        <CommanderMenu
          x={menu.x}
          y={menu.y}
          phone={phone}
          title={menu.entry?.name ?? tr("Aktuális mappa", "Current folder")}
          context={menuContext()}
          side={menu.side}
          entry={menu.entry}
          onClose={() => setMenu(null)}
        />
      )}
      {dialog && (
        <CommanderDialogs
          dialog={dialog}
          panes={panes}
          panesRef={panesRef}
          activeRef={activeRef}
          showHidden={showHidden}
          verifyDefault={verifyDefault}
          conflictDefault={conflictDefault}
          volumes={shownVolumes}
          transfers={transfers}
          setTransfers={setTransfers}
          transfersFailure={props.transfersFailure}
          onReloadTransfers={props.onReloadTransfers}
          showToast={showToast}
          setDialog={setDialog}
          onClose={closeDialog}
          load={load}
          reload={reload}
          reloadBoth={reloadBoth}
          pickFolder={pickFolder}
          openInEditor={openInEditor}
        />
      )}
      {picker}
      <span className="sr-only" data-testid="fc-volumes">
        {shownVolumes.map((volume) => `${volume.label ?? ""} ${formatBytes(volume.available_bytes ?? 0)}`).join(", ")}
      </span>
    </div>
  );
}
