// The control deck: the header's drop-down hub (a drawer, a bottom sheet on a phone) for
// launching modules and web apps, pinning favourites and web apps, the cloud sync centre,
// storage and token figures, and the marketplace tab. It is a modal dialog: it takes the focus
// when it opens, keeps Tab inside, closes on Escape and gives the focus back. The frame loads
// it the first time it opens.
import { useCallback, useEffect, useRef, useState } from "react";
import { X } from "lucide-react";
import { useI18n } from "../../i18n/I18nProvider";
import { useDialogFocus, useEscapeCloses } from "../../components/dialog-focus";
import { TabStrip } from "../../components/TabStrip";
import { TextInput } from "../../components/TextInput";
import { REGISTRY } from "../registry";
import type { EcosystemEntry } from "../web-apps";
import { SyncCentre, type SyncCentreProps } from "../../views/settings/SyncCentre";
import { activeWorkspaceOf, loadRegistry, readDevManifests, type Manifest } from "../../views/store/store-catalog";
import type { MarketActions } from "../../views/store/market-actions";
import type { VolumeInfo } from "../../views/commander/pane-rules";
import type { CloudQuota } from "../cloud-quota";
import { cloudFigures, DECK_TABS, installedRegistryWebApps, matchesQuery, webLists, type DeckTab } from "./deck-rules";
import { kEmptyDeckForms, type DeckCapabilities, type DeckForms, type DeckTabBase } from "./deck-types";
import { DeckAppsTab } from "./DeckAppsTab";
import { DeckStorageTab } from "./DeckStorageTab";
import { DeckMarketTab } from "./DeckMarketTab";
import { DeckFooter } from "./DeckFooter";
import "./deck.css";

export type { DeckCapabilities } from "./deck-types";

export interface ControlDeckProps {
  open: boolean;
  phone: boolean;
  tab: DeckTab;
  onTab: (tab: DeckTab) => void;
  onClose: () => void;
  capabilities: DeckCapabilities;
  authenticated: boolean;
  activeApp: string;
  market: MarketActions;
  onApplyPreset: (ids: string[], label: string) => void;
  volumes: readonly VolumeInfo[];
  cloudQuota: CloudQuota | null;
  updateStatus: Record<string, unknown> | null;
  sync: Omit<SyncCentreProps, "cloudTotalBytes" | "cloudUsedBytes" | "authenticated" | "desktop">;
  customWebApps: EcosystemEntry[];
  onAddCustomWebApp: (entry: EcosystemEntry) => void;
  onRemoveCustomWebApp: (id: string) => void;
  onOpenStore: () => void;
  onOpenWizard: () => void;
  onOpenSettings: (tab: string) => void;
  onOpenHelp: () => void;
  onSignIn: () => void;
  /** The phone sheet's new-workspace field. */
  /** Makes the workspace; resolves false when it was not made. */
  onCreateWorkspace?: (name: string) => Promise<boolean>;
  /** A cloud push waits on a conflict: the sync tab shows a dot. */
  syncConflict?: boolean;
}

/** A drag of the sheet's handle further than this closes the deck. */
export const SHEET_CLOSE_DISTANCE = 92;

/** What the marketplace registry answered; kept while the deck is closed, fetched once. */
function useDeckRegistry(open: boolean, tab: DeckTab) {
  const [registry, setRegistry] = useState<Manifest[]>([]);
  const [registryStatus, setRegistryStatus] = useState<"live" | "cache" | "error">("cache");
  const [registryBusy, setRegistryBusy] = useState(false);
  const requested = useRef(false);
  const refreshRegistry = useCallback((force: boolean) => {
    setRegistryBusy(true);
    void loadRegistry({ force }).then((answer) => {
      if (answer.items.length > 0) setRegistry(answer.items);
      setRegistryStatus(answer.source);
      setRegistryBusy(false);
    });
  }, []);
  useEffect(() => {
    if (!open || requested.current || (tab !== "apps" && tab !== "marketplace")) return;
    requested.current = true;
    refreshRegistry(false);
  }, [open, tab, refreshRegistry]);
  return { registry, registryStatus, registryBusy, refreshRegistry };
}

export function ControlDeck(props: ControlDeckProps) {
  const registry = useDeckRegistry(props.open, props.tab);
  const [devManifests, setDevManifests] = useState<Manifest[]>(() => readDevManifests());
  const [forms, setForms] = useState<DeckForms>(kEmptyDeckForms);
  const [installing, setInstalling] = useState<ReadonlySet<string>>(() => new Set());
  if (!props.open) return null;
  return (
    <DeckDialog
      {...props}
      {...registry}
      devManifests={devManifests}
      setDevManifests={setDevManifests}
      forms={forms}
      setForms={setForms}
      installing={installing}
      setInstalling={setInstalling}
    />
  );
}

export default ControlDeck;

type DeckDialogProps = ControlDeckProps &
  ReturnType<typeof useDeckRegistry> & {
    devManifests: Manifest[];
    setDevManifests: (list: Manifest[]) => void;
    forms: DeckForms;
    setForms: (change: (forms: DeckForms) => DeckForms) => void;
    installing: ReadonlySet<string>;
    setInstalling: (change: (ids: ReadonlySet<string>) => ReadonlySet<string>) => void;
  };

/** The open deck: mounted while it is shown, so that its focus is taken and given back. */
function DeckDialog(props: DeckDialogProps) {
  const { tr } = useI18n();
  const { phone, tab, market, capabilities, devManifests, registry } = props;
  const storeEdition = capabilities.storeMobileRestricted;
  const [query, setQuery] = useState("");
  const [dragOffset, setDragOffset] = useState(0);
  const dragStart = useRef<number | null>(null);
  const box = useRef<HTMLElement | null>(null);
  const workspace = activeWorkspaceOf(market.workspaces, market.activeWorkspaceId);
  const installedApps = workspace?.installed_apps ?? [];
  const close = props.onClose;
  // Escape closes the deck while it is the dialog on top: one pressed in the palette or the
  // quick clipboard opened over it closes only that.
  useEscapeCloses(box, close);
  // The drawer takes the focus in its search field; the phone sheet on itself, so that no
  // on-screen keyboard covers it.
  const keepFocusOnSheet = useCallback(
    (element: HTMLElement | null) => {
      box.current = element;
      if (element && phone && !element.contains(document.activeElement)) element.focus({ preventScroll: true });
    },
    [phone],
  );
  useDialogFocus(box);

  // On the phone sheet the browser's back action closes the deck.
  useEffect(() => {
    if (!phone) return;
    window.history.pushState({ vuradDeckOpen: true }, "");
    const onPop = () => close();
    window.addEventListener("popstate", onPop);
    return () => {
      window.removeEventListener("popstate", onPop);
      if (window.history.state?.vuradDeckOpen) window.history.back();
    };
  }, [phone, close]);

  const launch = (id: string) => {
    market.onOpenApp(id);
    close();
  };
  /** An action that closes the deck first. */
  const closeThen = (action: () => void) => () => {
    close();
    action();
  };
  const tabBase: DeckTabBase = { market, launch, close, closeThen };
  const installedWeb = installedRegistryWebApps(devManifests, registry, installedApps, storeEdition);
  const lists = webLists(props.customWebApps, installedWeb, query, storeEdition);
  // The storage shop is the first shop whatever the search shows.
  const storageShop = webLists(props.customWebApps, installedWeb, "", storeEdition).shops[0];
  const modules = REGISTRY.filter((row) => matchesQuery(query, row.passName, row.descriptionHu, row.descriptionEn));
  const cloud = cloudFigures(props.cloudQuota);

  // The tab buttons: in the drawer's head; at the bottom of the phone sheet, under the thumb.
  const tabStrip = (
    <TabStrip
      as="nav"
      className="deck-tabs"
      value={tab}
      onChange={props.onTab}
      tabs={DECK_TABS.map(([id, hu, en]) => ({
        id,
        testId: `deck-tab-${id}`,
        label: (
          <>
            {phone ? tr(hu, en).split("&")[0].trim() : tr(hu, en)}
            {id === "sync" && props.syncConflict && <span className="deck-alert-dot" data-testid="deck-sync-alert" />}
          </>
        ),
      }))}
    />
  );

  return (
    <div
      className={`deck-backdrop ${phone ? "phone" : ""}`}
      onMouseDown={(e) => e.target === e.currentTarget && close()}
    >
      <section
        ref={keepFocusOnSheet}
        tabIndex={-1}
        className={`deck ${phone ? "deck-sheet" : "deck-drawer"}`}
        role="dialog"
        aria-modal="true"
        aria-label="Quendrial Zozuz Control Deck"
        data-testid="control-deck"
        style={phone && dragOffset > 0 ? { transform: `translateY(${dragOffset}px)` } : undefined}
      >
        {phone && (
          <div
            className="deck-handle"
            onPointerDown={(e) => {
              dragStart.current = e.clientY;
              e.currentTarget.setPointerCapture(e.pointerId);
            }}
            onPointerMove={(e) => {
              if (dragStart.current !== null) setDragOffset(Math.max(0, e.clientY - dragStart.current));
            }}
            onPointerUp={() => {
              dragStart.current = null;
              if (dragOffset > SHEET_CLOSE_DISTANCE) close();
              else setDragOffset(0);
            }}
          >
            <span />
          </div>
        )}
        <div className="deck-head">
          <TextInput
            className="deck-search"
            value={query}
            onValue={setQuery}
            placeholder={tr("Keresés appok, webhelyek és Marketplace között…", "Search apps, sites and marketplace…")}
            aria-label={tr("Keresés appok, webhelyek és Marketplace között…", "Search apps, sites and marketplace…")}
            testId="deck-search"
          />
          {!phone && tabStrip}
          <button type="button" className="icon-button" onClick={close} aria-label={tr("Bezárás", "Close")}>
            <X size={16} />
          </button>
        </div>

        <div className="deck-body">
          {tab === "apps" && (
            <DeckAppsTab
              {...tabBase}
              phone={phone}
              capabilities={capabilities}
              activeApp={props.activeApp}
              modules={modules}
              lists={lists}
              onApplyPreset={props.onApplyPreset}
              onAddCustomWebApp={props.onAddCustomWebApp}
              onRemoveCustomWebApp={props.onRemoveCustomWebApp}
              onCreateWorkspace={props.onCreateWorkspace}
              pinForm={props.forms.pinForm}
              setPinForm={(pinForm) => props.setForms((forms) => ({ ...forms, pinForm }))}
            />
          )}

          {tab === "sync" && (
            <div className="deck-sync" data-testid="sync-centre">
              <SyncCentre
                {...props.sync}
                authenticated={props.authenticated}
                desktop={capabilities.runtime === "desktop"}
                phone={phone}
                cloudTotalBytes={cloud.total}
                cloudUsedBytes={cloud.used}
                onSignIn={closeThen(props.onSignIn)}
                onOpenSettings={closeThen(() => props.onOpenSettings("profile"))}
              />
            </div>
          )}

          {tab === "storage" && (
            <DeckStorageTab
              {...tabBase}
              capabilities={capabilities}
              volumes={props.volumes}
              cloudQuota={props.cloudQuota}
              authenticated={props.authenticated}
              storeEdition={storeEdition}
              storageShop={storageShop}
              onSignIn={props.onSignIn}
            />
          )}

          {tab === "marketplace" && (
            <DeckMarketTab
              {...tabBase}
              query={query}
              storeEdition={storeEdition}
              workspace={workspace ?? null}
              installedApps={installedApps}
              devManifests={devManifests}
              setDevManifests={props.setDevManifests}
              registry={registry}
              registryStatus={props.registryStatus}
              registryBusy={props.registryBusy}
              refreshRegistry={props.refreshRegistry}
              onOpenStore={props.onOpenStore}
              devBox={props.forms.devBox}
              setDevBox={(devBox) => props.setForms((forms) => ({ ...forms, devBox }))}
              installing={props.installing}
              setInstalling={props.setInstalling}
            />
          )}
        </div>

        {phone && <div className="deck-sheet-tabs">{tabStrip}</div>}
        <DeckFooter
          phone={phone}
          storeEdition={storeEdition}
          updateStatus={props.updateStatus}
          closeThen={closeThen}
          onOpenSettings={props.onOpenSettings}
          onOpenWizard={props.onOpenWizard}
          onOpenHelp={props.onOpenHelp}
          onClose={close}
        />
      </section>
    </div>
  );
}
