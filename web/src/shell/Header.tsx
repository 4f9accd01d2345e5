import {
  ClipboardList,
  Cloud,
  MessageCircle,
  HardDrive,
  Info,
  LayoutGrid,
  Moon,
  Search,
  Settings,
  ShieldCheck,
  ShieldOff,
  Sun,
  Sparkles,
} from "lucide-react";
import { ToolButtons } from "../components/ToolButtons";
import { ChoiceButtons } from "../components/ChoiceButtons";
import { useEffect, useState } from "react";
import { AccountMenu } from "./AccountMenu";
import { api, hasRoute } from "./api";
import { capsuleTitle, localPercent, syncPill, updatePillLabel } from "./header-rules";
import { getGlobalShortcuts, isStoreManagedMobileInstall, toggleTalkQuickHub } from "./bridge/commands";
import type { AuthStatus } from "./account";
import { LogoBadge } from "./LogoBadge";
import { cloudRingColour, localRingColour, RING_SIZES, RingGauge } from "./deck/RingGauge";
import { LanguagePicker } from "../i18n/LanguagePicker";
import { useI18n } from "../i18n/I18nProvider";
import { registryRow } from "./registry";
import { keyLabel } from "../helpers/keyboard";
import type { Theme } from "./theme";
import { SOVEREIGNTY_CHANGED_EVENT, type NetworkMode } from "./network-mode";
import { APP_VERSION, IDENTITY_SERVICE_NAME } from "./build-settings";
import { quotaPercent, type CloudQuota } from "./cloud-quota";
import { formatBytes } from "../helpers/format";
import { serviceText } from "../helpers/service-texts";

export interface HeaderProps {
  activeModule: string;
  theme: Theme;
  networkMode: NetworkMode;
  version: string | null;
  phone: boolean;
  /** The tablet layout: the update pill takes its short form. */
  tablet?: boolean;
  authStatus: AuthStatus | null;
  onAuthStatus: (status: AuthStatus | null) => void;
  showToast: (text: string) => void;
  onToggleTheme: () => void;
  onPalette: () => void;
  onHelp: () => void;
  onAbout: () => void;
  onWizard: () => void;
  onSettings: (tab: string) => void;
  /** "conflict", "syncing", "local" or "ready": colours the thin bar under the header. */
  syncState?: string;
  cloudQuota?: CloudQuota | null;
  onSyncCentre?: () => void;
  /** Opens or closes the control deck (main window only). */
  onDeck?: () => void;
  deckOpen?: boolean;
  /** Closes the open deck (a header control that is not one of the deck's own is pressed). */
  onCloseDeck?: () => void;
  /** The service's update status: the version button's mark and the bell's update notice. */
  updateStatus?: Record<string, unknown> | null;
  /** Opens the vault module on its identity (sign-in) tab. */
  onOpenVaultIdentity?: () => void;
  /** Applies the profile document a profile switch answered with. */
  onApplyProfile?: (profile: Record<string, unknown>) => void;
  /** Shows a tab of the control deck (closes it when it is open on that tab). */
  onDeckTab?: (tab: "apps" | "sync" | "storage") => void;
  /** Opens the vault's search over every volume. */
  onVaultSearch?: () => void;
  /** The primary local volume, for the storage capsule's local ring. */
  primaryVolume?: { label: string; used: number; total: number } | null;
  peers?: { online: number; total: number } | null;
  cloudSyncOn?: boolean;
  /** The quick update-and-restart the frame offers. */
  quickUpdate?: { running: boolean; percent: number | null; ready: boolean; run: () => void } | null;
  /** Opens the clipboard's quick controller (inside the desktop window). */
  onQuickClipboard?: () => void;
  /** The desktop runtime: the chat dock button toggles the chat hub. */
  desktopRuntime?: boolean;
  /** The active workspace's name (the phone header's workspace pill). */
  workspaceName?: string | null;
}

const kNetworkModeTitles: Partial<Record<NetworkMode, readonly [string, string]>> = {
  local_only: ["Teljes offline / air-gapped mód", "Offline / air-gapped mode"],
  custom_self_hosted: ["Saját üzemeltetésű infrastruktúra", "Self-hosted infrastructure"],
  standard: ["Standard hálózati mód", "Standard network mode"],
};

export function networkModeTitle(mode: NetworkMode, tr: (hu: string, en: string) => string): string {
  return tr(...(kNetworkModeTitles[mode] ?? ["EU infrastruktúra mód", "EU infrastructure mode"]));
}

/** The egress audit's count of blocked calls: read at start and whenever the mode changes. */
function useBlockedCount(): number {
  const [count, setCount] = useState(0);
  useEffect(() => {
    if (!hasRoute("network_egress_audit")) return;
    const read = () =>
      void api.networkEgressAudit().then(
        (answer: { blocked_count?: number } | null) => setCount(Number(answer?.blocked_count ?? 0) || 0),
        () => undefined,
      );
    read();
    window.addEventListener(SOVEREIGNTY_CHANGED_EVENT, read);
    return () => window.removeEventListener(SOVEREIGNTY_CHANGED_EVENT, read);
  }, []);
  return count;
}

export function Header(props: HeaderProps) {
  const { t, tr, trf } = useI18n();
  const { activeModule, theme, networkMode, phone } = props;
  const updateAvailable = props.updateStatus?.update_available === true && !isStoreManagedMobileInstall();
  const [scope, setScope] = useState<"workspace" | "everywhere">("workspace");
  /** The search of this workspace (the palette) or of everything (the vault's, where there is one). */
  const searchIn = (where: "workspace" | "everywhere") =>
    where === "everywhere" && props.onVaultSearch ? props.onVaultSearch() : props.onPalette();
  const [hubShortcut, setHubShortcut] = useState("Alt+Shift+Space");
  const desktopRuntime = props.desktopRuntime === true;
  useEffect(() => {
    if (!desktopRuntime) return;
    void getGlobalShortcuts().then(
      (labels) => labels?.talk_hub && setHubShortcut(labels.talk_hub),
      () => undefined,
    );
  }, [desktopRuntime]);
  const blockedCount = useBlockedCount();
  const pill = syncPill(
    {
      mode: networkMode,
      conflict: props.syncState === "conflict",
      authenticated: props.authStatus?.authenticated === true,
      cloudSyncOn: props.cloudSyncOn === true,
      peers: props.peers ?? null,
      blockedCount,
    },
    IDENTITY_SERVICE_NAME,
    tr,
    trf,
  );
  const localPct = props.primaryVolume ? localPercent(props.primaryVolume.used, props.primaryVolume.total) : null;
  const cloudPct = quotaPercent(props.cloudQuota ?? null);
  const row = registryRow(activeModule);
  const moduleName = phone ? (row?.mobileTitle ?? "Zozuz Hub") : (row?.passName ?? activeModule);
  const offline = networkMode === "local_only";
  const signedIn = props.authStatus?.authenticated === true;
  // The phone's one ring: the cloud's when signed in, else the local volume's.
  const phoneRing = signedIn
    ? { percent: cloudPct, colour: cloudRingColour(cloudPct) }
    : {
        percent: localPct,
        colour: localRingColour(
          localPct,
          props.primaryVolume ? props.primaryVolume.total - props.primaryVolume.used : 0,
        ),
      };
  // The deck's toggle: beside the brand on a phone, after the sync pill on wider headers.
  const deckButton = props.onDeck && (
    <button
      type="button"
      className={`pill header-deck ${props.deckOpen ? "pill-sync" : ""}`}
      onClick={props.onDeck}
      // Where the pill shows its text, that text is the button's name (its full name is the
      // tooltip); the phone's icon alone is named by the full name.
      aria-label={phone ? `${t("app.title")} Control Deck` : undefined}
      title={`${t("app.title")} Control Deck`}
      aria-expanded={Boolean(props.deckOpen)}
      data-testid="deck-button"
      data-deck-control
    >
      <LayoutGrid size={14} />{" "}
      {!phone && <span className="pill-label">{props.deckOpen ? tr("Bezár", "Close") : "Zozuz Deck"}</span>}
    </button>
  );
  return (
    <header
      className={`header${props.deckOpen && !phone ? " header-over-deck" : ""}`}
      data-network-mode={networkMode}
      data-sync-state={props.syncState ?? "local"}
      // The deck hangs under the header, which stays usable above it: the deck's own controls
      // switch or close it; any other control closes it first, so that what it opens is not
      // left under the deck.
      onClickCapture={(event) => {
        if (props.deckOpen && !(event.target as Element).closest?.("[data-deck-control]")) props.onCloseDeck?.();
      }}
    >
      {/* the open deck hangs from the header's edge: the bar gives way to it */}
      {!props.deckOpen && <div className="header-sync-bar" data-testid="header-sync-bar" aria-hidden="true" />}
      <button
        type="button"
        className="header-logo"
        onClick={() => props.onDeckTab?.("apps")}
        aria-label={t("app.title")}
        data-testid="header-logo"
        data-deck-control
      >
        <LogoBadge size={20} />
      </button>
      <button
        type="button"
        className="header-version"
        onClick={() => props.onSettings("updates")}
        data-testid="header-version"
        title={
          updateAvailable
            ? trf(
                "Új verzió elérhető: {0} — Kattints a frissítéshez!",
                "New version available: {0} — Click to update!",
                [String(props.updateStatus?.latest_version ?? "")],
              )
            : tr("Telepített verzió és frissítések kezelése", "Open version & update manager")
        }
      >
        v{String(props.updateStatus?.current_version ?? props.version ?? APP_VERSION)}
        {updateAvailable && <span className="header-version-alert">!</span>}
      </button>
      <button
        type="button"
        className="header-brand"
        title={`${t("app.title")} · ${moduleName}`}
        onClick={() => props.onDeckTab?.("apps")}
        data-deck-control
      >
        {!phone && <strong>{t("app.title")}</strong>}
        <span className="header-module" data-testid="active-module">
          {moduleName}
        </span>
      </button>
      {phone && deckButton}
      {phone && props.authStatus?.authenticated && <span className="header-signed-dot" aria-hidden="true" />}
      {phone && props.onDeckTab && (
        <>
          <button
            type="button"
            className="pill header-ws-pill"
            data-testid="header-phone-workspace"
            onClick={() => props.onDeckTab?.("apps")}
          >
            {serviceText(props.workspaceName ?? "", tr) || "Workspace"}
          </button>
          <button
            type="button"
            className={`pill header-mini-ring ${offline ? "locked" : ""}`}
            data-testid="header-phone-ring"
            title={
              offline
                ? tr(
                    "Offline Pajzs aktív (0 külső internet) · Zozuz Deck",
                    "Offline Shield Active (0 internet) · Zozuz Deck",
                  )
                : "Zozuz Deck"
            }
            onClick={() => props.onDeckTab?.(props.syncState === "conflict" ? "sync" : "storage")}
          >
            {offline ? (
              <ShieldOff size={12} />
            ) : (
              <RingGauge
                size={RING_SIZES.mini}
                percent={phoneRing.percent}
                colour={phoneRing.colour}
                icon={signedIn ? <Cloud size={11} /> : <HardDrive size={11} />}
              />
            )}
            {phoneRing.percent === null ? "—" : `${phoneRing.percent}%`}
          </button>
          {props.onVaultSearch && (
            <button
              type="button"
              className="icon-button"
              data-testid="header-phone-search"
              aria-label={tr("Keresés mindenhol", "Search everywhere")}
              onClick={props.onVaultSearch}
            >
              <Search size={15} />
            </button>
          )}
        </>
      )}
      <div className="header-spacer" />
      {!phone && updateAvailable && props.quickUpdate && (
        <button
          type="button"
          className="pill pill-update"
          data-testid="header-update-pill"
          disabled={props.quickUpdate.running}
          onClick={props.quickUpdate.run}
        >
          {props.quickUpdate.running && <span className="spinner" aria-hidden="true" />}
          {updatePillLabel(
            {
              running: props.quickUpdate.running,
              percent: props.quickUpdate.percent,
              ready: props.quickUpdate.ready,
              latest: String(props.updateStatus?.latest_version ?? ""),
            },
            props.tablet === true,
            tr,
            trf,
          )}
        </button>
      )}
      {!phone && (
        <div className="header-search-group">
          <button
            type="button"
            className="header-search"
            data-testid="header-search"
            // named by its label and shortcut where they show, by its tooltip where they give way
            title={`${t("topbar.search_short")} (${keyLabel("Ctrl+K")})`}
            onClick={() => searchIn(scope)}
          >
            <Search size={14} /> <span className="header-search-label">{t("topbar.search_short")}</span>{" "}
            <kbd>{keyLabel("Ctrl+K")}</kbd>
          </button>
          <ChoiceButtons
            className="header-scope"
            value={scope}
            onChange={(id) => {
              setScope(id);
              searchIn(id);
            }}
            choices={[
              {
                id: "workspace",
                label: tr("Ez a munkatér", "This workspace"),
                title: tr("Ez a munkatér", "This workspace"),
                testId: "header-scope-workspace",
              },
              {
                id: "everywhere",
                label: tr("Mindenhol", "Everywhere"),
                title: tr("Mindenhol", "Everywhere"),
                testId: "header-scope-everywhere",
              },
            ]}
          />
        </div>
      )}
      {!phone && props.onSyncCentre && (
        <button
          type="button"
          className="pill pill-capsule"
          data-testid="header-storage"
          title={capsuleTitle(props.primaryVolume ?? null, props.cloudQuota ?? null, formatBytes, trf)}
          onClick={() => props.onDeckTab?.("storage")}
          data-deck-control
        >
          {props.primaryVolume && localPct !== null && (
            <span className="header-ring" data-testid="header-ring-local">
              <RingGauge
                size={RING_SIZES.mini}
                percent={localPct}
                colour={localRingColour(localPct, props.primaryVolume.total - props.primaryVolume.used)}
              />
              {localPct}%
            </span>
          )}
          <span className="header-ring" data-testid="header-ring-cloud">
            <RingGauge
              size={RING_SIZES.mini}
              percent={cloudPct}
              colour={cloudRingColour(cloudPct)}
              icon={<Cloud size={11} />}
            />
            {cloudPct === null ? "—" : `${cloudPct}%`}
          </span>
        </button>
      )}
      {!phone && props.onSyncCentre && pill.kind === "offline" && (
        <button
          type="button"
          className="pill pill-offline"
          data-testid="header-offline-shield"
          title={pill.title}
          onClick={() => props.onSettings("general")}
        >
          <ShieldOff size={14} /> <span className="pill-label">{pill.label}</span>
        </button>
      )}
      {!phone && props.onSyncCentre && pill.kind === "sync" && (
        <button
          type="button"
          className={`pill pill-cloud ${props.syncState === "conflict" ? "pill-conflict" : ""}`}
          onClick={props.onSyncCentre}
          data-testid="header-cloud"
          title={tr("Felhő szinkron központ", "Cloud sync centre")}
          data-deck-control
        >
          <Cloud size={14} />
          <span className="pill-label">{pill.label}</span>
        </button>
      )}
      {!phone && deckButton}
      <ToolButtons
        buttonClassName="icon-button"
        tools={[
          {
            title: `${tr("Csevegő", "Chat")} (${hubShortcut})`,
            icon: <MessageCircle size={16} />,
            onClick: !phone && props.desktopRuntime ? () => void toggleTalkQuickHub("chat") : undefined,
            testId: "header-chat-dock",
          },
          {
            title: tr("Vágólap gyorsvezérlő", "Clipboard quick controller"),
            icon: <ClipboardList size={16} />,
            onClick: phone ? undefined : props.onQuickClipboard,
            testId: "header-quick-clipboard",
          },
          {
            title: theme === "dark" ? t("topbar.theme.light") : t("topbar.theme.dark"),
            icon: theme === "dark" ? <Sun size={16} /> : <Moon size={16} />,
            onClick: props.onToggleTheme,
            testId: "theme-toggle",
          },
        ]}
      />
      {!phone && (
        <button
          type="button"
          className={`pill ${offline ? "pill-offline" : "pill-sync"}`}
          onClick={() => props.onSettings("general")}
          title={networkModeTitle(networkMode, tr)}
          data-testid="network-shield"
        >
          {/* the sync pill beside the rings already reads "Offline · 0 B"; this one names the mode in its title */}
          {offline ? <ShieldOff size={14} /> : <ShieldCheck size={14} />}
        </button>
      )}
      {!phone && <LanguagePicker compact={phone} onManageLanguages={() => props.onSettings("i18n")} />}
      {!phone && (
        <ToolButtons
          buttonClassName="icon-button"
          tools={[
            { title: t("topbar.wizard"), icon: <Sparkles size={16} />, onClick: props.onWizard },
            { title: t("topbar.about"), icon: <Info size={16} />, onClick: props.onAbout, testId: "about" },
            { title: t("topbar.settings"), icon: <Settings size={16} />, onClick: () => props.onSettings("general") },
          ]}
        />
      )}
      <AccountMenu
        status={props.authStatus}
        phone={phone}
        onStatus={props.onAuthStatus}
        showToast={props.showToast}
        updateStatus={props.updateStatus}
        onOpenUpdates={() => props.onSettings("updates")}
        onHelp={props.onHelp}
        onOpenVaultIdentity={props.onOpenVaultIdentity}
        onOpenProfileSettings={() => props.onSettings("profile")}
        onApplyProfile={props.onApplyProfile}
      />
    </header>
  );
}
