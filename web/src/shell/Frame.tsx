import { lazy, Suspense, useCallback, useEffect, useMemo, useState } from "react";
import { Header } from "./Header";
import { Rail } from "./Rail";
import { WorkspaceStrip } from "./WorkspaceStrip";
import { FrameDialogs, type Dialog } from "./FrameDialogs";
import { useFrameShortcuts } from "./useFrameShortcuts";
import { ErrorBoundary } from "./ErrorBoundary";
import { LoadingPlaceholder } from "./LoadingPlaceholder";
import { TermsGate } from "./TermsGate";
import { ToastHost, useToast, ToastLine } from "./Toast";
import { ServiceBanner } from "./ServiceBanner";
import { StartupNotices } from "./StartupNotices";
import { moduleView, type ModuleHandOver, type SmartCopyHandOver } from "./views";
import { PhoneNavigation } from "./phone-navigation-part";
import { AuthFailureNotice, ChatHead, SignInStrip } from "./FrameNotices";
import { activeTransferCount, syncPeersSummary, WidgetStrip, type SyncPeersSummary } from "./WidgetStrip";
import { useUnsavedEdits } from "../views/editor/unsaved-edits";
import { orbWanted } from "./orb-rules";
import { useI18n } from "../i18n/I18nProvider";
import {
  favoritesOf,
  nextWorkspaceId,
  normalizeAppId,
  popoutTitle,
  readFavorites,
  reorderFavorites,
  writeFavorites,
  type FavoritesByWorkspace,
} from "./registry";
import { applyThemeToDocument, deviceClassOf, type Theme } from "./theme";
import { isDesktopShell, mobileHost } from "./bridge/detect";
import { emitShellEvent, openAppWindow } from "./bridge/commands";
import { readNetworkMode, storeNetworkMode, SOVEREIGNTY_CHANGED_EVENT, type NetworkMode } from "./network-mode";
import { isCurrentRecord, statusAccepts } from "./terms";
import { useTermsGate } from "./useTermsGate";
import { currentProfileDocument, loadProfileDocument } from "./profile-document";
import { applyTransferEvent, loadBootstrap, readTransfers, type TransferEvent } from "./bootstrap";
import { noteJobEvent } from "../views/commander/job-clock";
import { keptActiveUri } from "../views/commander/kept-panes";
import { activeLocalUriOf, moduleOpeners } from "./module-openers";
import { openEventSocket } from "./addresses";
import { api, hasRoute, hasSocket } from "./api";
import { useCloudQuota } from "./cloud-quota";
import { removableNotice, useRefreshTimers } from "./refresh";
import { useChatNotifications } from "./chat-notifications";
import { startSignIn } from "./account";
import { errorText } from "../components/error-text";
import { serviceText } from "../helpers/service-texts";
import { useAuthStatus } from "./useAuthStatus";
import { useSignInRestore } from "./sign-in-restore";
import { useApplyProfile } from "./useApplyProfile";
import { useShellIntents } from "./useShellIntents";
import { useQuickUpdate } from "./useQuickUpdate";
import { browserServiceUrl, servedByLocalService } from "./module-availability";
import type { PaletteCommand } from "./palette";
import type { PageAddress } from "./modes";
import { useFrameWorkspaces } from "./useFrameWorkspaces";
import type { DeckTab } from "./deck/deck-rules";
import { headerSyncState, primaryVolume, runtimeCapabilities } from "./header-rules";
import { useFrameMarket } from "./deck/useFrameMarket";
import { sendCommanderCommand, type CommanderCommand } from "./commander-commands";
import { frameCommands } from "./frame-commands";
import type { TransferJob } from "../views/commander/transfer-rules";
import { localizedVolumes, type VolumeInfo } from "../views/commander/pane-rules";
import { lazyPart } from "./lazy-part";

const SkarvelView = lazy(() => import("../views/skarvel/SkarvelView"));
// Loaded when first wanted: the deck and the quick clipboard when they first open, the chat orb
// where a plain browser shows it. The terms gate (3 KB) comes with the frame, so that it is there in the frame's first
// pass, before anything of the frame can be used. A script that cannot be fetched leaves its
// part out, not the whole frame.
const ControlDeck = lazyPart(() => import("./deck/ControlDeck").then((module) => module.default));
const QuickClipboard = lazyPart(() => import("./QuickClipboard").then((module) => module.default));
const ChatOrb = lazyPart(() => import("./ChatOrb").then((module) => module.ChatOrb));

/** The primary local volume's figures for the header's local ring. */
function primaryVolumeOf(volumes: readonly VolumeInfo[]): { label: string; used: number; total: number } | null {
  const volume = primaryVolume(volumes);
  if (!volume) return null;
  const total = volume.total_bytes ?? 0;
  return { label: volume.label || volume.uri, used: total - (volume.available_bytes ?? 0), total };
}

function useDeviceClass() {
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const onResize = () => setWidth(window.innerWidth);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  return deviceClassOf(width);
}

export function Frame({ address }: { address: PageAddress }) {
  return (
    <ToastHost>
      <FrameBody address={address} />
    </ToastHost>
  );
}

function FrameBody({ address }: { address: PageAddress }) {
  const { t, tr, trf, lang, setLang, isHu, reloadCustomLocales } = useI18n();
  const showToast = useToast();
  const form = address.form;
  const main = form === "main";
  const inShell = isDesktopShell();
  const deviceClass = useDeviceClass();
  const phone = deviceClass === "phone";

  const [active, setActive] = useState(address.app ?? "varmello");
  const [theme, setTheme] = useState<Theme>("light");
  const [dialog, setDialog] = useState<Dialog>(null);
  const [settingsTab, setSettingsTab] = useState("general");
  /** Opens the settings dialog on one of its tabs. */
  const openSettings = useCallback((tab: string) => {
    setSettingsTab(tab);
    setDialog("settings");
  }, []);
  const [drawer, setDrawer] = useState(false);
  // The quick clipboard (the clipboard view in compact form) over any module.
  const [quickClipboard, setQuickClipboard] = useState(false);
  // Whether one of the file commander's dialogs (or its context menu) is open.
  const [commanderDialog, setCommanderDialog] = useState(false);
  const [favorites, setFavorites] = useState<FavoritesByWorkspace>(() => readFavorites());
  const {
    workspaces,
    setWorkspaces,
    activeWorkspaceId,
    activeWorkspace,
    applyWorkspace,
    saveActiveWorkspace,
    createWorkspace,
    updateWorkspace,
    deleteWorkspace,
  } = useFrameWorkspaces({ theme, setTheme, lang, setLang, setFavorites, showToast, tr, trf });
  const [transfers, setTransfers] = useState<Array<Record<string, unknown>>>([]);
  // Why the last read of the transfer jobs failed (null after one that worked): smart copy's queue
  // tells it with a retry instead of reading as empty.
  const [transfersFailure, setTransfersFailure] = useState<string | null>(null);
  const rereadTransfers = useCallback(
    (stopped: () => boolean = () => false) =>
      void readTransfers().then(({ jobs, failure }) => {
        if (stopped()) return;
        if (jobs) setTransfers(jobs);
        setTransfersFailure(failure);
      }),
    [],
  );
  const [serviceVolumes, setVolumes] = useState<VolumeInfo[]>([]);
  // The service names the home folder's volume in Hungarian: shown in the page's language.
  const volumes = useMemo(() => localizedVolumes(serviceVolumes, tr), [serviceVolumes, tr]);
  const setJobs = useCallback((change: (jobs: TransferJob[]) => TransferJob[]) => {
    setTransfers((list) => change(list as unknown as TransferJob[]) as unknown as Array<Record<string, unknown>>);
  }, []);
  const [networkMode, setNetworkMode] = useState<NetworkMode>(() => readNetworkMode().mode);
  const [serviceVersion, setServiceVersion] = useState<string | null>(null);
  const [authFailure, setAuthFailure] = useState<string | null>(null);
  const [authStatus, setAuthStatus] = useAuthStatus({
    showToast,
    signedInText: () => tr("Quendrial ID belépés sikeres", "Quendrial ID signed in"),
  });
  /** Starts a sign-in: the browser's warning when it did not open, else `opened` where given. */
  const signIn = (opened?: string) =>
    void startSignIn("", "default")
      .then((result) => {
        setAuthStatus(result.status);
        if (!result.opened && typeof result.start.browser_warning === "string") showToast(result.start.browser_warning);
        else if (opened) showToast(opened);
      })
      .catch((error) => showToast(serviceText(errorText(error), tr)));
  // From the deck the page also words that the sign-in opened; the sign-in strip does not.
  const signInFromDeck = () => signIn(tr("Quendrial ID belépés megnyitva...", "Opening login..."));
  const [stripDismissed, setStripDismissed] = useState(false);
  const [syncState, setSyncState] = useState("local");
  const [peers, setPeers] = useState<SyncPeersSummary | null>(null);
  const cloudQuota = useCloudQuota(
    authStatus?.authenticated ? (authStatus.user?.email ?? authStatus.user?.preferred_username ?? "signed-in") : null,
  );

  useEffect(() => applyThemeToDocument(theme), [theme]);
  useEffect(() => {
    document.body.dataset.device = deviceClass;
  }, [deviceClass]);

  const welcome = useCallback(
    () =>
      showToast(
        tr(
          "Early Alpha ÁSZF elfogadva. Üdv a Quendrial Zozuz-ben!",
          "Early Alpha Terms accepted. Welcome to Quendrial Zozuz!",
        ),
      ),
    [showToast, tr],
  );
  const { termsAccepted, acceptRecord, acceptTerms } = useTermsGate({
    main,
    lang,
    serviceVersion,
    onAccepted: welcome,
  });

  const [updateStatus, setUpdateStatus] = useState<Record<string, unknown> | null>(null);
  const quickUpdate = useQuickUpdate(updateStatus, showToast, trf, setUpdateStatus);

  // Bootstrap: what the whole page needs, in parallel; every part may be missing.
  useEffect(() => {
    let stopped = false;
    // A refused token concerns every request of the page: it is told once, not per request.
    void loadBootstrap((message) => setAuthFailure((shown) => shown ?? message))
      .then((result) => {
        if (stopped) return;
        setTransfers(result.transfers);
        setTransfersFailure(result.transfersFailure);
        // Every module sees the volumes from the start; the poll (which runs only while the
        // commander or the drives are shown) replaces them, so a list it brought first stays.
        if (result.volumes.length > 0)
          setVolumes((current) => (current.length > 0 ? current : (result.volumes as unknown as VolumeInfo[])));
        if (result.updateStatus) setUpdateStatus(result.updateStatus);
        const version = result.updateStatus?.current_version;
        if (typeof version === "string") setServiceVersion(version);
        if (result.workspaces.length > 0) {
          setWorkspaces(result.workspaces);
          applyWorkspace(result.workspaces.find((w) => w.id === "default") ?? result.workspaces[0]);
        }
      })
      .catch((error) => console.warn("Bootstrap error:", error));
    if (hasRoute("network_sovereignty_get")) {
      void api
        .networkSovereigntyGet()
        .then((answer) => answer?.profile && storeNetworkMode(answer.profile))
        .catch(() => {});
    }
    if (main) {
      void loadProfileDocument()
        .then((doc) => {
          if (!doc) return;
          // Kept, and its terms acceptance feeds the gate; the look comes from the active
          // workspace (the document's own settings apply when a profile is applied, on import
          // or pull), so the two answers' order cannot decide the theme.
          acceptRecord(isCurrentRecord(doc?.terms_acceptance) ? doc.terms_acceptance : null);
        })
        .catch(() => {});
    }
    // A smart-copy hand-over waiting at start (the desktop's right-click entry, a command-line
    // intent) opens smart copy, which takes it from the inbox; the peek leaves it there for it.
    if (main && hasRoute("brindlet_inbox_get")) {
      void api
        .brindletInboxGet({ query: { peek: true } })
        .then((answer) => {
          const sources = answer?.payload?.sources;
          if (!stopped && Array.isArray(sources) && sources.length > 0) setActive("brindlet");
        })
        .catch(() => {});
    }
    if (main && hasRoute("terms_status")) {
      void api
        .termsStatus()
        .then((status) => acceptRecord(statusAccepts(status)))
        .catch(() => {});
    }
    // Back after a close (the service stopped and started again), the jobs are read again: the
    // events sent meanwhile never come, and a restarted service keeps only some of its jobs.
    const stopSocket = hasSocket("/ws")
      ? openEventSocket(
          (message) => {
            const event = message as TransferEvent;
            if (event?.type === "job_updated" && typeof event.job?.id === "string") noteJobEvent(event.job.id);
            setTransfers((list) => applyTransferEvent(list, event));
          },
          () => rereadTransfers(() => stopped),
        )
      : () => {};
    return () => {
      stopped = true;
      stopSocket();
    };
  }, [main, applyWorkspace, acceptRecord, setLang, setWorkspaces, rereadTransfers]);

  useRefreshTimers({
    activeModule: active,
    mainWindow: main,
    phone,
    updatePending:
      Boolean(updateStatus?.update_available) && updateStatus?.staged_version !== updateStatus?.latest_version,
    onVolumes: (list, changes) => {
      setVolumes(list as VolumeInfo[]);
      const notice = removableNotice(changes, trf);
      if (notice !== null) showToast(notice);
    },
    onSyncDashboard: (dashboard) => setPeers(syncPeersSummary(dashboard)),
    onUpdateStatus: setUpdateStatus,
  });

  useEffect(() => {
    const onChange = () => setNetworkMode(readNetworkMode().mode);
    window.addEventListener(SOVEREIGNTY_CHANGED_EVENT, onChange);
    return () => window.removeEventListener(SOVEREIGNTY_CHANGED_EVENT, onChange);
  }, []);

  // The tab and destination the transfer strip asked smart copy to open on; any other module
  // switch drops it, so smart copy opened later from the rail starts afresh.
  const [smartCopyHandOver, setSmartCopyHandOver] = useState<SmartCopyHandOver | null>(null);
  // The hand-over one module gave the module it opened; any other switch drops it.
  // A pop-out of the hub opened under one of its tabs' names starts on that tab.
  const [moduleHandOver, setModuleHandOver] = useState<{ target: string; handOver: ModuleHandOver } | null>(() =>
    address.app === "hub" && address.hubTab !== "gwendorel"
      ? { target: "hub", handOver: { tab: address.hubTab } }
      : null,
  );
  const open = useCallback((id: string) => {
    const normal = normalizeAppId(id);
    if (!normal) return;
    setSmartCopyHandOver(null);
    setModuleHandOver(null);
    setActive(normal);
    setDrawer(false);
  }, []);
  const [quickAction, setQuickAction] = useState<{ action: string; nonce: number } | null>(null);
  const openModule = useCallback(
    (id: string, handOver?: ModuleHandOver) => {
      const normal = normalizeAppId(id);
      if (!normal) return;
      open(normal);
      if (handOver) setModuleHandOver({ target: normal, handOver });
    },
    [open],
  );
  const openers = useMemo(() => moduleOpeners(openModule), [openModule]);
  // The file commander's active pane location as it last reported it; it stays after the
  // commander is left, so other modules start where the user was.
  const [commanderUri, setCommanderUri] = useState<string | null>(() => keptActiveUri());
  // The chat channel the frame was last asked to open (tray, mobile host, the orb): the chat view
  // starts on it.
  const [requestedChannel, setRequestedChannel] = useState<string | null>(null);
  const openChat = useCallback(
    (channelId: string | null) => {
      if (channelId) setRequestedChannel(channelId);
      openModule("murrowen", channelId ? { id: channelId } : undefined);
    },
    [openModule],
  );
  // The channel the chat view shows: its messages raise no notification while it is in front.
  const [shownChatChannel, setShownChatChannel] = useState<string | null>(null);
  const chat = useChatNotifications({
    enabled: main,
    activeModule: active,
    activeChannelId: shownChatChannel,
    tr,
    onOpenChat: openChat,
  });

  const openSmartCopy = useCallback((handOver: SmartCopyHandOver) => {
    setSmartCopyHandOver(handOver);
    setActive("brindlet");
    setDrawer(false);
  }, []);

  useShellIntents({
    main,
    open,
    openChat,
    openModule,
    onSettingsTab: openSettings,
    onQuickAction: setQuickAction,
    onSmartCopy: openSmartCopy,
  });

  const workspaceFavorites = favoritesOf(favorites, activeWorkspaceId);
  const unsavedEdits = useUnsavedEdits();
  const reorder = useCallback(
    (dragged: string, target: string) => {
      setFavorites((all) => {
        const next = {
          ...all,
          [activeWorkspaceId]: reorderFavorites(favoritesOf(all, activeWorkspaceId), dragged, target),
        };
        writeFavorites(next);
        return next;
      });
    },
    [activeWorkspaceId],
  );

  const chooseTheme = useCallback(
    (next: Theme) => {
      setTheme(next);
      saveActiveWorkspace({ theme: next });
      void emitShellEvent("theme-changed", { theme: next });
    },
    [saveActiveWorkspace],
  );

  const toggleTheme = useCallback(() => {
    const next: Theme = theme === "dark" ? "light" : "dark";
    setTheme(next);
    saveActiveWorkspace({ theme: next });
    void emitShellEvent("theme-changed", { theme: next });
  }, [theme, saveActiveWorkspace]);

  const applyProfile = useApplyProfile({
    setTheme,
    setLang,
    activeWorkspaceId,
    setWorkspaces,
    applyWorkspace,
    reloadCustomLocales,
  });

  useSignInRestore(main, authStatus, { tr, trf, showToast, applyProfile });

  const [deckOpen, setDeckOpen] = useState(false);
  // The deck's code is fetched the first time it opens; it stays mounted after (it keeps what
  // the marketplace registry answered).
  const [deckLoaded, setDeckLoaded] = useState(false);
  if (deckOpen && !deckLoaded) setDeckLoaded(true);
  const [deckTab, setDeckTab] = useState<DeckTab>("apps");
  const frameMarket = useFrameMarket({
    workspaces,
    activeWorkspaceId,
    setWorkspaces,
    applyWorkspace,
    saveActiveWorkspace,
    favorites,
    setFavorites,
    open,
    showToast,
    tr,
    trf,
    isHu,
    current: {
      left_uri: activeWorkspace?.left_uri,
      right_uri: activeWorkspace?.right_uri,
      show_hidden: activeWorkspace?.show_hidden,
      verify_after_copy: activeWorkspace?.verify_after_copy,
      conflict_policy: activeWorkspace?.conflict_policy,
      theme,
      language: lang,
    },
    phone,
  });
  const { webTabs, setWebTabs } = frameMarket;
  const closeDeck = useCallback(() => setDeckOpen(false), []);
  const openDeck = useCallback((tab: DeckTab) => {
    setDeckTab(tab);
    setDeckOpen(true);
  }, []);
  /** Shows a tab of the deck; asked for the tab it is open on, the deck closes. */
  const showDeckTab = (tab: DeckTab) => (deckOpen && deckTab === tab ? closeDeck() : openDeck(tab));
  const primaryVolume = inShell ? primaryVolumeOf(volumes) : null;
  const cloudSyncOn = currentProfileDocument()?.sync_mask?.cloud_sync_enabled === true;

  /** A palette command of the file commander: it opens first where needed. */
  const commander = useCallback(
    (command: CommanderCommand) => {
      open("varmello");
      sendCommanderCommand(command);
    },
    [open],
  );

  const commands = useMemo<PaletteCommand[]>(
    () =>
      frameCommands({
        t,
        tr,
        theme,
        open,
        openModule,
        toggleTheme,
        commander,
        openDialog: setDialog,
        openSettings,
      }),
    // `dialog` is not read: opening the palette recomputes the list, so the synchronised-navigation
    // title shows the commander's current switch
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [t, tr, theme, open, openModule, toggleTheme, commander, dialog],
  );

  useFrameShortcuts({
    off: dialog !== null || (active === "varmello" && commanderDialog) || (main && !termsAccepted),
    main,
    inShell,
    active,
    quickClipboard,
    setQuickClipboard,
    open,
    openModule,
    onQuickAction: setQuickAction,
    onPalette: () => setDialog("palette"),
    // the deck opens on its apps tab; pressed again while it is open, it closes
    onToggleDeck: () => (deckOpen ? closeDeck() : openDeck("apps")),
  });

  const View = moduleView(active);
  const home = () => open("varmello");
  const popout = () =>
    void openAppWindow(active, popoutTitle(active, tr, t)).catch((error) => showToast(String(error?.message ?? error)));

  return (
    <div className={`frame frame-${form} device-${deviceClass}`} data-testid="frame" data-form={form}>
      {form === "note" ? (
        <div className="note-bar" />
      ) : (
        <Header
          activeModule={active}
          theme={theme}
          networkMode={networkMode}
          version={serviceVersion}
          phone={phone}
          tablet={deviceClass === "tablet"}
          authStatus={authStatus}
          onAuthStatus={setAuthStatus}
          showToast={showToast}
          onToggleTheme={toggleTheme}
          onPalette={() => setDialog("palette")}
          onHelp={() => setDialog("help")}
          onAbout={() => setDialog("about")}
          onWizard={() => setDialog("wizard")}
          onSettings={openSettings}
          syncState={headerSyncState(syncState, authStatus?.authenticated === true, cloudSyncOn)}
          cloudQuota={cloudQuota}
          onSyncCentre={main ? () => showDeckTab("sync") : undefined}
          onDeck={main ? () => (deckOpen ? closeDeck() : openDeck(deckTab)) : undefined}
          deckOpen={deckOpen}
          onCloseDeck={closeDeck}
          updateStatus={updateStatus}
          onOpenVaultIdentity={() => openModule("vault", { tab: "quendrial" })}
          onVaultSearch={() => openModule("vault", { tab: "search" })}
          onDeckTab={main ? showDeckTab : undefined}
          primaryVolume={primaryVolume}
          peers={peers}
          cloudSyncOn={cloudSyncOn}
          quickUpdate={inShell && main ? quickUpdate : null}
          onQuickClipboard={inShell && !phone ? () => setQuickClipboard(true) : undefined}
          desktopRuntime={inShell && !phone}
          workspaceName={activeWorkspace?.name ?? null}
          onApplyProfile={applyProfile}
        />
      )}
      {main && !phone && workspaces.length > 0 && (
        <WorkspaceStrip
          workspaces={workspaces}
          activeId={activeWorkspaceId}
          favorites={favorites}
          onSelect={applyWorkspace}
          onCreate={createWorkspace}
          onUpdate={updateWorkspace}
          onMarketplace={() => showDeckTab("marketplace")}
          onTour={() => setDialog("wizard")}
          onAbout={() => setDialog("about")}
          onCommander={active === "varmello" ? sendCommanderCommand : undefined}
        />
      )}
      {form !== "note" && !phone && (
        <WidgetStrip
          pinned={activeWorkspace?.pinned_widgets ?? ["storage-meter"]}
          volumes={volumes}
          transfers={transfers}
          verifyAfterCopy={activeWorkspace?.verify_after_copy === true}
          workspaceName={activeWorkspace?.name ?? null}
          peers={peers}
          onOpenSync={() => open("sync")}
        />
      )}
      {authFailure !== null && <AuthFailureNotice message={authFailure} />}
      <ServiceBanner />
      <StartupNotices />
      {main && authStatus && !authStatus.authenticated && !stripDismissed && (
        <SignInStrip onDismiss={() => setStripDismissed(true)} onSignIn={() => signIn()} />
      )}
      <div className="frame-body">
        {main && !phone && (
          <Rail
            active={active}
            favorites={workspaceFavorites}
            workspaces={workspaces}
            activeWorkspaceId={activeWorkspaceId}
            onSelect={(id) => (id === "vault" ? openModule("vault", { tab: "catalog" }) : open(id))}
            onReorder={reorder}
            onStore={() => setDialog("store")}
            onPopout={popout}
            badges={{
              activeTransfers: activeTransferCount(transfers),
              unsavedEdits,
              onlinePeers: peers && peers.total > 0 ? peers.online : null,
            }}
            onNextWorkspace={() => {
              const next = nextWorkspaceId(
                workspaces.map((w) => w.id),
                activeWorkspaceId,
              );
              const workspace = workspaces.find((w) => w.id === next);
              if (workspace) applyWorkspace(workspace);
            }}
          />
        )}
        <main className="module-area" data-module={active}>
          {(active === "skarvel" || webTabs.tabs.length > 0) && (
            <ErrorBoundary scope="module" moduleId="skarvel" onReturnHome={home}>
              <Suspense fallback={<LoadingPlaceholder moduleId="skarvel" />}>
                <SkarvelView
                  tabs={webTabs}
                  setTabs={setWebTabs}
                  onOpenAddress={frameMarket.openWebAddress}
                  onEmpty={home}
                  hidden={active !== "skarvel"}
                  runtime={phone ? "mobile" : inShell ? "desktop" : "web"}
                  nativeWindows={frameMarket.nativeWindows}
                />
              </Suspense>
            </ErrorBoundary>
          )}
          {active !== "skarvel" && (
            <ErrorBoundary key={active} scope="module" moduleId={active} onReturnHome={home}>
              <Suspense fallback={<LoadingPlaceholder moduleId={active} />}>
                {/* eslint-disable-next-line react-hooks/static-components -- moduleView keeps one lazy component per module */}
                <View
                  moduleId={active}
                  onHome={home}
                  showToast={showToast}
                  phone={phone}
                  popout={!main}
                  volumes={volumes}
                  transfers={transfers as unknown as TransferJob[]}
                  setTransfers={setJobs}
                  transfersFailure={transfersFailure}
                  onReloadTransfers={() => rereadTransfers()}
                  workspace={activeWorkspace}
                  onOpenSmartCopy={openSmartCopy}
                  smartCopyHandOver={active === "brindlet" ? smartCopyHandOver : null}
                  quickAction={active === "omberlayne" ? quickAction : null}
                  onSaveWorkspace={saveActiveWorkspace}
                  onCreateRoleWorkspace={(name, modules, widgets) => void createWorkspace(name, { modules, widgets })}
                  onOpenModule={openModule}
                  onOpenMarketplace={main ? () => openDeck("marketplace") : undefined}
                  moduleHandOver={moduleHandOver?.target === active ? moduleHandOver.handOver : null}
                  activeLocalUri={activeLocalUriOf(commanderUri)}
                  onActiveUriChange={active === "varmello" ? setCommanderUri : undefined}
                  onDialogOpenChange={active === "varmello" ? setCommanderDialog : undefined}
                  onActiveChannelChange={active === "murrowen" ? setShownChatChannel : undefined}
                  currentUserLabel={
                    authStatus?.authenticated ? authStatus.user?.name || authStatus.user?.email || undefined : undefined
                  }
                  onAuthStatus={setAuthStatus}
                  {...openers}
                />
              </Suspense>
            </ErrorBoundary>
          )}
        </main>
      </div>
      <ToastLine />
      {main && phone && (
        <PhoneNavigation
          active={active}
          favorites={workspaceFavorites}
          drawerOpen={drawer}
          settingsOpen={dialog === "settings"}
          workspaceColor={activeWorkspace?.color}
          onDrawer={setDrawer}
          onOpen={(id) => {
            open(id);
            setDialog((shown) => (shown === "settings" ? null : shown));
          }}
          drawer={{
            workspaces,
            activeWorkspaceId,
            onSelectWorkspace: applyWorkspace,
            onCreateWorkspace: (name) => createWorkspace(name),
            accountLabel: authStatus?.authenticated
              ? authStatus.user?.name || authStatus.user?.preferred_username || authStatus.user?.email || null
              : null,
            onAccount: () => (authStatus?.authenticated ? openModule("vault", { tab: "quendrial" }) : signIn()),
            onRename: () => commander("multi-rename"),
            onCompare: () => commander("compare"),
            onStore: () => setDialog("store"),
            onSettings: () => openSettings("general"),
            onHelp: () => setDialog("help"),
            onAbout: () => setDialog("about"),
          }}
        />
      )}
      <FrameDialogs
        dialog={dialog}
        setDialog={setDialog}
        commands={commands}
        open={open}
        openModule={openModule}
        market={frameMarket.market}
        storeEdition={frameMarket.storeEdition}
        settingsTab={settingsTab}
        setSettingsTab={setSettingsTab}
        theme={theme}
        chooseTheme={chooseTheme}
        authStatus={authStatus}
        serviceVersion={serviceVersion}
        applyProfile={applyProfile}
        workspaces={{
          workspaces,
          activeWorkspaceId,
          onCreateWorkspace: async (name) => {
            await createWorkspace(name);
          },
          onUpdateActiveWorkspace: () => saveActiveWorkspace({ theme, language: lang }),
          onSelectWorkspace: applyWorkspace,
          onDeleteWorkspace: deleteWorkspace,
          onUpdateWorkspace: updateWorkspace,
        }}
      />
      {quickClipboard && (
        <Suspense fallback={null}>
          <QuickClipboard
            main={main}
            showToast={showToast}
            workspace={activeWorkspace}
            onClose={() => setQuickClipboard(false)}
            onOpenModule={open}
          />
        </Suspense>
      )}
      {chat.head && (
        <ChatHead
          head={chat.head}
          onDismiss={chat.dismissHead}
          onOpen={() => {
            const channelId = chat.head?.channelId ?? null;
            chat.dismissHead();
            openChat(channelId);
          }}
        />
      )}
      {main && orbWanted({ phone, mobileHost: mobileHost() !== null, inShell, popout: !main }) && termsAccepted && (
        <Suspense fallback={null}>
          <ChatOrb
            heads={chat.heads}
            latest={chat.latest}
            clearLatest={chat.clearLatest}
            requestedChannelId={requestedChannel}
            online={(peers?.online ?? 0) > 0 || authStatus?.authenticated === true}
            onOpenChat={openChat}
            onOpenModule={open}
            showToast={showToast}
          />
        </Suspense>
      )}
      {main && deckLoaded && (
        <Suspense fallback={null}>
          <ControlDeck
            open={deckOpen}
            phone={phone}
            tab={deckTab}
            onTab={setDeckTab}
            onClose={closeDeck}
            capabilities={{
              ...runtimeCapabilities({
                inShell,
                phone,
                hasPrimaryVolume: primaryVolume !== null,
                storeEdition: frameMarket.storeEdition,
              }),
              servedByLocalService: !inShell && servedByLocalService(window.location.href, browserServiceUrl()),
            }}
            authenticated={authStatus?.authenticated === true}
            activeApp={active}
            market={frameMarket.market}
            onApplyPreset={frameMarket.applyPreset}
            volumes={volumes}
            cloudQuota={cloudQuota}
            updateStatus={updateStatus}
            sync={{ onSignIn: signInFromDeck, onState: setSyncState, onApplyProfile: applyProfile, onToast: showToast }}
            customWebApps={frameMarket.customWebApps}
            onAddCustomWebApp={frameMarket.addCustomWebApp}
            onRemoveCustomWebApp={frameMarket.removeCustomWebApp}
            onOpenStore={() => setDialog("store")}
            onOpenWizard={() => setDialog("wizard")}
            onOpenSettings={openSettings}
            onOpenHelp={() => setDialog("help")}
            onCreateWorkspace={(name) => createWorkspace(name)}
            syncConflict={syncState === "conflict"}
            onSignIn={signInFromDeck}
          />
        </Suspense>
      )}
      {main && !termsAccepted && <TermsGate onAccept={acceptTerms} />}
    </div>
  );
}
