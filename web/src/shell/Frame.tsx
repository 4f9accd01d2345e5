import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Header } from "./Header";
import { Rail } from "./Rail";
import { WorkspaceStrip } from "./WorkspaceStrip";
import { CommandPalette } from "./CommandPalette";
import { TermsGate } from "./TermsGate";
import { ErrorBoundary } from "./ErrorBoundary";
import { LoadingPlaceholder } from "./LoadingPlaceholder";
import { ToastHost, useToast, ToastLine } from "./Toast";
import { ServiceBanner } from "./ServiceBanner";
import { StartupNotices } from "./StartupNotices";
import { moduleView, type ModuleHandOver, type SmartCopyHandOver } from "./views";
import { PhoneNavigation } from "./PhoneNavigation";
import { AuthFailureNotice, ChatHead, SignInStrip } from "./FrameNotices";
import { ChatOrb } from "./ChatOrb";
import { syncPeersSummary, WidgetStrip, type SyncPeersSummary } from "./WidgetStrip";
import { orbWanted } from "./orb-rules";
import { pendingAuthCallback, pendingBrindlet, pendingTalkChannel } from "./host-handovers";
import { useI18n } from "../i18n/I18nProvider";
import {
  favoritesOf,
  nextWorkspaceId,
  normalizeAppId,
  popoutTitle,
  readFavorites,
  REGISTRY,
  reorderFavorites,
  writeFavorites,
  type FavoritesByWorkspace,
} from "./registry";
import { applyThemeToDocument, deviceClassOf, normalizeTheme, type Theme } from "./theme";
import { isDesktopShell, mobileHost } from "./bridge/detect";
import { emitShellEvent, onShellEvent, openAppWindow, toggleTalkQuickHub } from "./bridge/commands";
import { readNetworkMode, storeNetworkMode, SOVEREIGNTY_CHANGED_EVENT, type NetworkMode } from "./network-mode";
import {
  isCurrentRecord,
  statusAccepts,
  storeAcceptance,
  storedAcceptance,
  TERMS_VERSION,
  type TermsRecord,
} from "./terms";
import { loadProfileDocument } from "./profile-document";
import { applyTransferEvent, loadBootstrap, type TransferEvent } from "./bootstrap";
import { noteJobEvent } from "../views/commander/job-clock";
import { keptActiveUri, keptFolders, keptPanes } from "../views/commander/kept-panes";
import { activeLocalUriOf, moduleOpeners } from "./module-openers";
import { openEventSocket } from "./addresses";
import { api, hasRoute, hasSocket } from "./api";
import { useCloudQuota } from "./cloud-quota";
import { shortcutFor } from "./shortcuts";
import { useRefreshTimers } from "./refresh";
import { useChatNotifications } from "./chat-notifications";
import { startSignIn, type AuthStatus } from "./account";
import { moduleKeywords, type PaletteCommand } from "./palette";
import type { PageAddress } from "./modes";
import { roleWorkspaceModules, type Workspace } from "./workspaces";
import { APP_VERSION } from "./build-settings";
import { ControlDeck } from "./deck/ControlDeck";
import type { DeckTab } from "./deck/deck-rules";
import { useFrameMarket } from "./deck/useFrameMarket";
import { sendCommanderCommand, syncNavigationOn, type CommanderCommand } from "./commander-commands";
import { commanderShortcut } from "./commander-actions";
import type { TransferJob } from "../views/commander/transfer-rules";
import { localizedVolumes, type VolumeInfo } from "../views/commander/pane-rules";

const OnboardingWizardModal = lazy(() => import("./OnboardingWizardModal"));
const AboutModal = lazy(() => import("./AboutModal"));
const SettingsModal = lazy(() => import("../views/settings/SettingsModal"));
const StoreModal = lazy(() => import("../views/store/StoreModal"));
const SkarvelView = lazy(() => import("../views/skarvel/SkarvelView"));
const HelpFaqModal = lazy(() => import("./HelpFaqModal"));
const PellinorView = lazy(() => import("../views/clipboard/PellinorView"));

type Dialog = "palette" | "wizard" | "help" | "about" | "settings" | "store" | null;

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
  const { t, tr, trf, lang, setLang, isHu } = useI18n();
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
  const [drawer, setDrawer] = useState(false);
  // The quick clipboard (the clipboard view in compact form) over any module.
  const [quickClipboard, setQuickClipboard] = useState(false);
  const [workspaces, setWorkspaces] = useState<Workspace[]>([]);
  const [activeWorkspaceId, setActiveWorkspaceId] = useState("default");
  const [favorites, setFavorites] = useState<FavoritesByWorkspace>(() => readFavorites());
  const [transfers, setTransfers] = useState<Array<Record<string, unknown>>>([]);
  const [serviceVolumes, setVolumes] = useState<VolumeInfo[]>([]);
  // The service names the home folder's volume in Hungarian: shown in the page's language.
  const volumes = useMemo(() => localizedVolumes(serviceVolumes, tr), [serviceVolumes, tr]);
  const setJobs = useCallback((change: (jobs: TransferJob[]) => TransferJob[]) => {
    setTransfers((list) => change(list as unknown as TransferJob[]) as unknown as Array<Record<string, unknown>>);
  }, []);
  const [networkMode, setNetworkMode] = useState<NetworkMode>(() => readNetworkMode().mode);
  const [termsAccepted, setTermsAccepted] = useState(() => !main || storedAcceptance());
  const [serviceVersion, setServiceVersion] = useState<string | null>(null);
  const [authFailure, setAuthFailure] = useState<string | null>(null);
  const [authStatus, setAuthStatus] = useState<AuthStatus | null>(null);
  const [stripDismissed, setStripDismissed] = useState(false);
  const [syncState, setSyncState] = useState("local");
  const [peers, setPeers] = useState<SyncPeersSummary | null>(null);
  const cloudQuota = useCloudQuota(
    authStatus?.authenticated ? (authStatus.user?.email ?? authStatus.user?.preferred_username ?? "signed-in") : null,
  );
  const accepted = useRef(termsAccepted);
  accepted.current = termsAccepted;

  useEffect(() => applyThemeToDocument(theme), [theme]);
  useEffect(() => {
    document.body.dataset.device = deviceClass;
  }, [deviceClass]);

  const acceptRecord = useCallback((record: TermsRecord | null) => {
    if (!record || accepted.current) return;
    storeAcceptance(record);
    setTermsAccepted(true);
  }, []);

  const applyWorkspace = useCallback(
    (workspace: Workspace) => {
      setActiveWorkspaceId(workspace.id);
      setTheme(normalizeTheme(workspace.theme));
      if (workspace.language) setLang(workspace.language);
    },
    [setLang],
  );

  const [updateStatus, setUpdateStatus] = useState<Record<string, unknown> | null>(null);

  // Bootstrap: what the whole page needs, in parallel; every part may be missing.
  useEffect(() => {
    let stopped = false;
    // A refused token concerns every request of the page: it is told once, not per request.
    void loadBootstrap((message) => setAuthFailure((shown) => shown ?? message))
      .then((result) => {
        if (stopped) return;
        setTransfers(result.transfers);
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
    const stopSocket = hasSocket("/ws")
      ? openEventSocket((message) => {
          const event = message as TransferEvent;
          if (event?.type === "job_updated" && typeof event.job?.id === "string") noteJobEvent(event.job.id);
          setTransfers((list) => applyTransferEvent(list, event));
        })
      : () => {};
    return () => {
      stopped = true;
      stopSocket();
    };
  }, [main, applyWorkspace, acceptRecord, setLang]);

  useRefreshTimers({
    activeModule: active,
    mainWindow: main,
    phone,
    updatePending:
      Boolean(updateStatus?.update_available) && updateStatus?.staged_version !== updateStatus?.latest_version,
    onVolumes: (list, { added, removed }) => {
      setVolumes(list as VolumeInfo[]);
      if (added.length)
        showToast(trf("Új külső meghajtó csatlakoztatva: {0}", "External drive connected: {0}", [added.join(", ")]));
      if (removed.length)
        showToast(trf("Külső meghajtó eltávolítva: {0}", "External drive removed: {0}", [removed.join(", ")]));
    },
    onSyncDashboard: (dashboard) => setPeers(syncPeersSummary(dashboard)),
    onUpdateStatus: setUpdateStatus,
  });

  // The sign-in state: at start and whenever the window comes back into focus.
  useEffect(() => {
    if (!hasRoute("auth_quendrial_status")) return;
    const check = () =>
      void api
        .authQuendrialStatus()
        .then(setAuthStatus)
        .catch(() => {});
    // A mobile host hands over the sign-in's callback address (an event, or one it holds since
    // the app was resumed); the service completes it.
    const complete = (url: string) => {
      if (!hasRoute("auth_quendrial_complete_callback")) return;
      void api
        .authQuendrialCompleteCallback({ body: { callback_url: url } })
        .then(() => api.authQuendrialStatus())
        .then((status: AuthStatus) => {
          setAuthStatus(status);
          if (status?.authenticated) showToast(tr("Quendrial ID belépés sikeres", "Quendrial ID signed in"));
        })
        .catch((error) => showToast(error instanceof Error ? error.message : String(error)));
    };
    const resume = () => {
      const held = pendingAuthCallback();
      if (held) complete(held);
      else check();
    };
    const callback = (event: Event) => {
      const url = (event as CustomEvent<{ url?: unknown }>).detail?.url;
      if (typeof url === "string" && url.trim() !== "") complete(url.trim());
    };
    resume();
    window.addEventListener("focus", check);
    window.addEventListener("quendrial:auth-resumed", resume);
    window.addEventListener("quendrial:auth-callback", callback);
    return () => {
      window.removeEventListener("focus", check);
      window.removeEventListener("quendrial:auth-resumed", resume);
      window.removeEventListener("quendrial:auth-callback", callback);
    };
    // The toast and the texts are read when a callback completes; the listeners stay for the page.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // While a sign-in waits for its browser callback, the status is read every 1.5 s so that the
  // header shows the account as soon as the callback completes it.
  const signInPending = Boolean(authStatus?.login_in_progress);
  useEffect(() => {
    if (!signInPending) return;
    const timer = window.setInterval(
      () =>
        void api
          .authQuendrialStatus()
          .then(setAuthStatus)
          .catch(() => {}),
      1500,
    );
    return () => window.clearInterval(timer);
  }, [signInPending]);

  const chat = useChatNotifications({ enabled: main, activeModule: active, activeChannelId: null, tr });

  useEffect(() => {
    const onChange = () => setNetworkMode(readNetworkMode().mode);
    window.addEventListener(SOVEREIGNTY_CHANGED_EVENT, onChange);
    return () => window.removeEventListener(SOVEREIGNTY_CHANGED_EVENT, onChange);
  }, []);

  // The tab and destination the transfer strip asked smart copy to open on; any other module
  // switch drops it, so smart copy opened later from the rail starts afresh.
  const [smartCopyHandOver, setSmartCopyHandOver] = useState<SmartCopyHandOver | null>(null);
  // The hand-over one module gave the module it opened; any other switch drops it.
  const [moduleHandOver, setModuleHandOver] = useState<{ target: string; handOver: ModuleHandOver } | null>(null);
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
  const openSmartCopy = useCallback((handOver: SmartCopyHandOver) => {
    setSmartCopyHandOver(handOver);
    setActive("brindlet");
    setDrawer(false);
  }, []);

  // Intents from the shell: tray navigation and quick actions in the main window, module
  // intents and smart-copy hand-overs in every frame.
  useEffect(() => {
    const stops: Array<Promise<() => void>> = [];
    if (main) {
      stops.push(
        onShellEvent<{ app?: string; channelId?: string; settingsTab?: string; vaultTab?: string }>(
          "tray-navigate",
          (p) => {
            if (p?.vaultTab) openModule("vault", { tab: p.vaultTab });
            else if (p?.app) open(p.app === "fennimar" ? "corvastine" : p.app);
            else if (p?.channelId) openChat(p.channelId);
            if (p?.settingsTab) {
              setSettingsTab(p.settingsTab);
              setDialog("settings");
            }
          },
        ),
      );
      stops.push(
        onShellEvent<{ action?: string }>("omberlayne-quick-action", (p) => {
          setQuickAction({ action: p?.action || "record", nonce: Date.now() });
          open("omberlayne");
        }),
      );
    }
    stops.push(onShellEvent<{ app_id?: string }>("pass-intent", (p) => p?.app_id && open(p.app_id)));
    stops.push(
      onShellEvent<{ sources?: unknown[] }>("brindlet-incoming", (p) => {
        if (Array.isArray(p?.sources) && p.sources.length > 0) open("brindlet");
      }),
    );
    // the same page under a mobile host: its hand-overs arrive as window events
    const openChannel = (event: Event) => {
      const id = (event as CustomEvent<{ channelId?: unknown }>).detail?.channelId;
      openChat(typeof id === "string" && id.trim() !== "" ? id.trim() : null);
    };
    const handOver = (event: Event) => {
      const sources = (event as CustomEvent<{ sources?: unknown[] }>).detail?.sources;
      if (Array.isArray(sources) && sources.length > 0) open("brindlet");
    };
    window.addEventListener("quendrial:open-talk-channel", openChannel);
    window.addEventListener("quendrial:brindlet-incoming", handOver);
    // What a mobile host held for the page since it started: a chat channel, a smart-copy
    // hand-over (which smart copy reads from the service's inbox once pushed there).
    if (main) {
      const channel = pendingTalkChannel();
      if (channel) openChat(channel);
      const waiting = pendingBrindlet();
      if (waiting && hasRoute("brindlet_inbox_push"))
        void api
          .brindletInboxPush({ body: waiting })
          .then(() => open("brindlet"))
          .catch(() => {});
    }
    return () => {
      stops.forEach((stop) => void stop.then((fn) => fn()));
      window.removeEventListener("quendrial:open-talk-channel", openChannel);
      window.removeEventListener("quendrial:brindlet-incoming", handOver);
    };
  }, [main, open, openChat, openModule]);

  const workspaceFavorites = favoritesOf(favorites, activeWorkspaceId);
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

  // Changes to the active workspace go into the frame's list as well as to the service, so that
  // a later save (another theme, the language, the commander's folders) starts from them and
  // does not write an older value back.
  const workspacesRef = useRef(workspaces);
  workspacesRef.current = workspaces;
  const activeWorkspaceRef = useRef(activeWorkspaceId);
  activeWorkspaceRef.current = activeWorkspaceId;
  const saveActiveWorkspace = useCallback((change: Partial<Workspace>) => {
    const current = workspacesRef.current.find((w) => w.id === activeWorkspaceRef.current);
    if (!current) return;
    // Every save of the active workspace carries the commander's current folders.
    const next = { ...current, ...keptFolders(keptPanes(), current.id), ...change };
    workspacesRef.current = workspacesRef.current.map((w) => (w.id === next.id ? next : w));
    setWorkspaces(workspacesRef.current);
    if (hasRoute("upsert_workspace")) {
      void api.upsertWorkspace(next.id, { body: next }).catch((error) => console.warn(error));
    }
  }, []);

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

  const [deckOpen, setDeckOpen] = useState(false);
  const [deckTab, setDeckTab] = useState<DeckTab>("apps");
  const activeWorkspace = workspaces.find((w) => w.id === activeWorkspaceId) ?? null;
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

  // The language the user chooses is kept in the active workspace, which applies it at the next
  // start (the workspace's language would otherwise replace the choice on every reload).
  useEffect(() => {
    const current = workspacesRef.current.find((w) => w.id === activeWorkspaceRef.current);
    if (current && current.language !== lang) saveActiveWorkspace({ language: lang });
  }, [lang, saveActiveWorkspace]);

  /** A new workspace with the frame's current values; the service's answer is applied. */
  const createWorkspace = useCallback(
    async (name: string, role?: { modules: string[]; widgets: string[] }) => {
      const id = `${role ? "ws-role-" : "ws-"}${Date.now().toString(36)}`;
      const base = workspaces.find((w) => w.id === activeWorkspaceId);
      // A role's workspace holds the modules of the role's areas.
      const focus = role ? { installed_apps: roleWorkspaceModules(role.modules), pinned_widgets: role.widgets } : {};
      const description = role ? tr("Szerepkör alapján fókuszált munkatér", "Role-focused workspace") : "";
      try {
        const saved = (await api.upsertWorkspace(id, {
          body: {
            ...base,
            ...keptFolders(keptPanes(), activeWorkspaceId),
            ...focus,
            name,
            description,
            theme,
            language: lang,
          },
        })) as Workspace;
        const workspace = { ...saved, id: saved?.id ?? id };
        setWorkspaces((list) => [...list.filter((w) => w.id !== workspace.id), workspace]);
        // A role's modules are also the new workspace's favourites on the rail.
        if (role) {
          const modules = roleWorkspaceModules(role.modules);
          setFavorites((all) => {
            const next = { ...all, [workspace.id]: modules };
            writeFavorites(next);
            return next;
          });
        }
        applyWorkspace(workspace);
        showToast(
          role
            ? trf("Fókuszált munkatér aktiválva: {0}", "Activated workspace: {0}", [name])
            : trf("Munkatér létrehozva: „{0}”", 'Workspace created: "{0}"', [name]),
        );
      } catch {
        showToast(tr("Nem sikerült létrehozni a munkateret.", "Failed to create workspace."));
      }
    },
    [workspaces, activeWorkspaceId, theme, lang, applyWorkspace, showToast, tr, trf],
  );

  /** Saves a change of any workspace card; the service's answer replaces the stored copy. */
  const updateWorkspace = useCallback(
    async (workspace: Workspace, change: Partial<Workspace>) => {
      if (workspace.id === activeWorkspaceRef.current) {
        saveActiveWorkspace(change);
        return;
      }
      const next = { ...workspace, ...change };
      try {
        const saved = (await api.upsertWorkspace(next.id, { body: next })) as Workspace;
        const stored = { ...next, ...saved, id: next.id };
        workspacesRef.current = workspacesRef.current.map((w) => (w.id === stored.id ? stored : w));
        setWorkspaces(workspacesRef.current);
      } catch (error) {
        showToast(error instanceof Error ? error.message : String(error));
      }
    },
    [saveActiveWorkspace, showToast],
  );

  /** Removes a workspace; when it was the active one, the first that remains is applied. */
  const deleteWorkspace = useCallback(
    async (workspace: Workspace) => {
      try {
        await api.deleteWorkspace(workspace.id);
        const rest = workspacesRef.current.filter((w) => w.id !== workspace.id);
        workspacesRef.current = rest;
        setWorkspaces(rest);
        if (workspace.id === activeWorkspaceRef.current && rest.length > 0) applyWorkspace(rest[0]);
      } catch (error) {
        showToast(error instanceof Error ? error.message : String(error));
      }
    },
    [applyWorkspace, showToast],
  );

  /** A palette command of the file commander: it opens first where needed. */
  const commander = useCallback(
    (command: CommanderCommand) => {
      open("varmello");
      sendCommanderCommand(command);
    },
    [open],
  );

  const commands = useMemo<PaletteCommand[]>(() => {
    const otherTheme = theme === "dark" ? t("topbar.theme.light") : t("topbar.theme.dark");
    return [
      {
        id: "cmd-new-md",
        category: "Varmello",
        title: tr("Új Markdown fájl", "New Markdown file"),
        shortcut: commanderShortcut("new-md"),
        run: () => commander("new-md"),
      },
      {
        id: "cmd-new-file",
        category: "Varmello",
        title: tr("Új fájl", "New file"),
        shortcut: commanderShortcut("new-file"),
        run: () => commander("new-file"),
      },
      {
        id: "cmd-rename",
        category: "Varmello",
        title: t("ops.rename"),
        shortcut: commanderShortcut("multi-rename"),
        run: () => commander("multi-rename"),
      },
      {
        id: "cmd-compare",
        category: "Varmello",
        title: t("ops.compare"),
        shortcut: commanderShortcut("compare"),
        run: () => commander("compare"),
      },
      { id: "cmd-layout-2p", category: "View", title: t("layout.dual"), run: () => commander("layout-dual") },
      { id: "cmd-layout-3p", category: "View", title: t("layout.triple"), run: () => commander("layout-triple") },
      { id: "cmd-layout-1p", category: "View", title: t("layout.focus"), run: () => commander("layout-focus") },
      {
        id: "cmd-sync-nav",
        category: "View",
        title: `${t("nav.sync_nav")}: ${syncNavigationOn() ? "ON" : "OFF"}`,
        run: () => commander("sync-nav"),
      },
      {
        id: "cmd-hotlist-star",
        category: "Nav",
        title: tr("Aktív mappa csillagozása", "Star the active folder"),
        shortcut: commanderShortcut("hotlist"),
        run: () => commander("hotlist"),
      },
      ...REGISTRY.map((row) => ({
        id: `cmd-app-${row.id}`,
        category: "App",
        title: row.passName,
        shortcut: row.id === "vault" ? "Ctrl+K" : undefined,
        keywords: moduleKeywords(row, tr, t(`shell.${row.id}`)),
        run: () => (row.id === "vault" ? openModule("vault", { tab: "search" }) : open(row.id)),
      })),
      { id: "cmd-wizard", category: "System", title: t("topbar.wizard"), run: () => setDialog("wizard") },
      {
        id: "cmd-settings",
        category: "System",
        title: t("topbar.settings"),
        run: () => {
          setSettingsTab("general");
          setDialog("settings");
        },
      },
      { id: "cmd-store", category: "System", title: t("topbar.store"), run: () => setDialog("store") },
      { id: "cmd-theme", category: "System", title: `${tr("Téma: ", "Theme: ")}${otherTheme}`, run: toggleTheme },
    ];
    // `dialog` is not read: opening the palette recomputes the list, so the synchronised-navigation
    // title shows the commander's current switch
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [t, tr, theme, open, openModule, toggleTheme, commander, dialog]);

  // Global shortcuts; off while a dialog of the frame is open.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (dialog !== null || (main && !termsAccepted)) return;
      const action = shortcutFor(event, { inShell, popout: !main, activeModule: active });
      if (quickClipboard) {
        // while it is open only its own toggle and Escape act
        if (event.key === "Escape" || action?.kind === "quick-clipboard") {
          event.preventDefault();
          setQuickClipboard(false);
        }
        return;
      }
      if (!action) return;
      event.preventDefault();
      switch (action.kind) {
        case "quick-hub":
          void toggleTalkQuickHub(action.tab);
          break;
        case "open-module":
          if (action.quickAction) setQuickAction({ action: action.quickAction, nonce: Date.now() });
          open(action.module);
          break;
        case "palette":
          setDialog("palette");
          break;
        case "vault-search":
          openModule("vault", { tab: "search" });
          break;
        case "deck":
          if (main) setDeckOpen((shown) => !shown);
          break;
        case "quick-clipboard":
          setQuickClipboard(true);
          break;
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [dialog, main, termsAccepted, inShell, active, open, openModule, quickClipboard]);

  const acceptTerms = useCallback(
    async (startOffline: boolean) => {
      if (startOffline) {
        if (hasRoute("network_sovereignty_put")) {
          await api.networkSovereigntyPut({ body: { mode: "local_only" } }).catch(() => {});
        }
        storeNetworkMode({ ...readNetworkMode(), mode: "local_only" });
      }
      let record: TermsRecord | null = null;
      if (hasRoute("terms_accept")) {
        try {
          const answer = await api.termsAccept({ body: { terms_version: TERMS_VERSION, locale: lang } });
          record = answer?.record ?? null;
        } catch {
          record = null; // the page's own record below; the service learns at a later acceptance
        }
      }
      storeAcceptance(
        record ?? {
          terms_version: TERMS_VERSION,
          accepted_at_ms: Date.now(),
          locale: lang,
          app_version: serviceVersion ?? APP_VERSION,
        },
      );
      setTermsAccepted(true);
      showToast(
        tr(
          "Early Alpha ÁSZF elfogadva. Üdv a Quendrial Zozuz-ben!",
          "Early Alpha Terms accepted. Welcome to Quendrial Zozuz!",
        ),
      );
    },
    [lang, serviceVersion, showToast, tr],
  );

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
          authStatus={authStatus}
          onAuthStatus={setAuthStatus}
          showToast={showToast}
          onToggleTheme={toggleTheme}
          onPalette={() => setDialog("palette")}
          onHelp={() => setDialog("help")}
          onAbout={() => setDialog("about")}
          onWizard={() => setDialog("wizard")}
          onSettings={(tab) => {
            setSettingsTab(tab);
            setDialog("settings");
          }}
          syncState={authStatus?.authenticated && syncState === "local" ? "ready" : syncState}
          cloudQuota={cloudQuota}
          onSyncCentre={main ? () => openDeck("sync") : undefined}
          onDeck={main ? () => (deckOpen ? closeDeck() : openDeck(deckTab)) : undefined}
          deckOpen={deckOpen}
        />
      )}
      {main && !phone && workspaces.length > 0 && (
        <WorkspaceStrip
          workspaces={workspaces}
          activeId={activeWorkspaceId}
          favorites={favorites}
          onSelect={applyWorkspace}
          onCreate={createWorkspace}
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
        <SignInStrip
          onDismiss={() => setStripDismissed(true)}
          onSignIn={() =>
            void startSignIn("", "default")
              .then((result) => {
                setAuthStatus(result.status);
                if (!result.opened && typeof result.start.browser_warning === "string")
                  showToast(result.start.browser_warning);
              })
              .catch((error) => showToast(String(error?.message ?? error)))
          }
        />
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
                  workspace={workspaces.find((w) => w.id === activeWorkspaceId) ?? null}
                  onOpenSmartCopy={openSmartCopy}
                  smartCopyHandOver={active === "brindlet" ? smartCopyHandOver : null}
                  quickAction={active === "omberlayne" ? quickAction : null}
                  onSaveWorkspace={saveActiveWorkspace}
                  onCreateRoleWorkspace={(name, modules, widgets) => void createWorkspace(name, { modules, widgets })}
                  onOpenModule={openModule}
                  moduleHandOver={moduleHandOver?.target === active ? moduleHandOver.handOver : null}
                  activeLocalUri={activeLocalUriOf(commanderUri)}
                  onActiveUriChange={active === "varmello" ? setCommanderUri : undefined}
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
          onDrawer={setDrawer}
          onOpen={open}
          onHelp={() => setDialog("help")}
          onAbout={() => setDialog("about")}
        />
      )}
      <Suspense fallback={null}>
        {dialog === "palette" && <CommandPalette commands={commands} onClose={() => setDialog(null)} />}
        {dialog === "wizard" && (
          <OnboardingWizardModal
            isAuthenticated={false}
            onClose={() => setDialog(null)}
            onStartLogin={() => open("vault")}
            onNavigateApp={open}
          />
        )}
        {dialog === "about" && <AboutModal onClose={() => setDialog(null)} />}
        {dialog === "store" && (
          <StoreModal {...frameMarket.market} storeEdition={frameMarket.storeEdition} onClose={() => setDialog(null)} />
        )}
        {dialog === "settings" && (
          <SettingsModal
            tab={settingsTab}
            theme={theme}
            onChangeTheme={chooseTheme}
            onClose={() => setDialog(null)}
            workspaces={{
              workspaces,
              activeWorkspaceId,
              onCreateWorkspace: (name) => createWorkspace(name),
              onUpdateActiveWorkspace: () => saveActiveWorkspace({ theme, language: lang }),
              onSelectWorkspace: applyWorkspace,
              onDeleteWorkspace: deleteWorkspace,
              onUpdateWorkspace: updateWorkspace,
            }}
          />
        )}
        {dialog === "help" && (
          <HelpFaqModal
            onClose={() => setDialog(null)}
            onOpenSupport={() => {
              setSettingsTab("support");
              setDialog("settings");
            }}
          />
        )}
      </Suspense>
      {quickClipboard && (
        <div
          className="quick-clipboard-backdrop"
          data-testid="quick-clipboard"
          onPointerDown={(event) => event.target === event.currentTarget && setQuickClipboard(false)}
        >
          <div className="quick-clipboard" role="dialog" aria-label="Pellinor">
            <Suspense fallback={<LoadingPlaceholder moduleId="pellinor" />}>
              <PellinorView
                moduleId="pellinor"
                phone
                popout={!main}
                showToast={showToast}
                onHome={() => setQuickClipboard(false)}
                workspace={workspaces.find((w) => w.id === activeWorkspaceId) ?? null}
                onOpenModule={(id) => {
                  setQuickClipboard(false);
                  open(id);
                }}
              />
            </Suspense>
          </div>
        </div>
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
      )}
      {main && (
        <ControlDeck
          open={deckOpen}
          phone={phone}
          tab={deckTab}
          onTab={setDeckTab}
          onClose={closeDeck}
          capabilities={{
            runtime: phone ? "mobile" : inShell ? "desktop" : "web",
            localDisk: inShell,
            p2pSync: inShell,
            storeMobileRestricted: frameMarket.storeEdition,
          }}
          authenticated={authStatus?.authenticated === true}
          activeApp={active}
          market={frameMarket.market}
          onApplyPreset={frameMarket.applyPreset}
          volumes={volumes}
          cloudQuota={cloudQuota}
          updateStatus={updateStatus}
          sync={{ onSignIn: () => {}, onState: setSyncState }}
          customWebApps={frameMarket.customWebApps}
          onAddCustomWebApp={frameMarket.addCustomWebApp}
          onRemoveCustomWebApp={frameMarket.removeCustomWebApp}
          onOpenStore={() => setDialog("store")}
          onOpenWizard={() => setDialog("wizard")}
          onOpenSettings={(tab) => {
            setSettingsTab(tab);
            setDialog("settings");
          }}
          onOpenHelp={() => setDialog("help")}
          onCreateWorkspace={(name) => void createWorkspace(name)}
          syncConflict={syncState === "conflict"}
          onSignIn={() =>
            void startSignIn("", "default")
              .then((result) => setAuthStatus(result.status))
              .catch((error) => showToast(String(error?.message ?? error)))
          }
        />
      )}
      {main && !termsAccepted && <TermsGate onAccept={acceptTerms} />}
    </div>
  );
}
