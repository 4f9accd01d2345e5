// The control deck: the header's drop-down hub (a drawer, a bottom sheet on a phone) for
// launching modules and web apps, pinning favourites and web apps, the cloud sync centre,
// storage and token figures, and the marketplace tab.
import { useEffect, useMemo, useRef, useState } from "react";
import { Cloud, ExternalLink, Globe, HardDrive, Pin, RefreshCw, Star, Trash2, X } from "lucide-react";
import { useI18n } from "../../i18n/I18nProvider";
import { useEscape } from "../useEscape";
import { REGISTRY } from "../registry";
import { APP_VERSION, MARKETPLACE_REGISTRY_NEW_FILE } from "../build-settings";
import { openExternal } from "../bridge/commands";
import { downloadText } from "../../helpers/saveFile";

const CLOUD_NAME = "Quendrial";
import { customEntry, type EcosystemEntry } from "../web-apps";
import { LogoBadge } from "../LogoBadge";
import { SyncCentre, type SyncCentreProps } from "../../views/settings/SyncCentre";
import {
  activeWorkspaceOf,
  devManifestOf,
  isInstalled,
  loadRegistry,
  manifestFileText,
  previewManifest,
  registrySubmitUrl,
  readDevManifests,
  registryWebEntry,
  storeCatalog,
  storeEditionAllows,
  withManifestFirst,
  writeDevManifests,
  type Manifest,
  type ManifestPreview,
} from "../../views/store/store-catalog";
import type { MarketActions } from "../../views/store/market-actions";
import type { VolumeInfo } from "../../views/commander/pane-rules";
import type { CloudQuota } from "../cloud-quota";
import {
  cloudFigures,
  cloudRingColour,
  DECK_TABS,
  deckBytes,
  FAVORITE_PRESETS,
  installedRegistryWebApps,
  localFigures,
  localRingColour,
  matchesQuery,
  webLists,
  type DeckTab,
} from "./deck-rules";
import { availabilityText, moduleAvailability } from "../module-availability";
import "./deck.css";

export interface DeckCapabilities {
  runtime: "mobile" | "desktop" | "web";
  localDisk: boolean;
  p2pSync: boolean;
  storeMobileRestricted: boolean;
  /** A page outside the window that the service on this machine serves. */
  servedByLocalService?: boolean;
}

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
  onCreateWorkspace?: (name: string) => void;
  /** A cloud push waits on a conflict: the sync tab shows a dot. */
  syncConflict?: boolean;
}

const kWorkspacePalette = ["#2563EB", "#059669", "#EA580C", "#7C3AED", "#0891B2"];
/** A drag of the sheet's handle further than this closes the deck. */
export const SHEET_CLOSE_DISTANCE = 92;

export function RingGauge({
  percent,
  colour,
  size = 32,
  label,
}: {
  percent: number | null;
  colour: string;
  size?: number;
  label?: string;
}) {
  const r = size / 2 - 3;
  const c = 2 * Math.PI * r;
  const p = percent === null ? null : Math.max(0, Math.min(100, Math.round(percent)));
  return (
    <svg width={size} height={size} className="ring-gauge" data-percent={p ?? ""} role="img" aria-label={label}>
      <circle cx={size / 2} cy={size / 2} r={r} fill="none" stroke="var(--border)" strokeWidth={4} />
      <circle
        cx={size / 2}
        cy={size / 2}
        r={r}
        fill="none"
        stroke={colour}
        strokeWidth={4}
        strokeDasharray={p === null ? `${c / 8} ${c / 16}` : `${(c * p) / 100} ${c}`}
        strokeDashoffset={p === null ? c / 4 : 0}
        opacity={p === null ? 0.55 : 1}
        transform={`rotate(-90 ${size / 2} ${size / 2})`}
      />
      {size >= 64 && (
        <text x="50%" y="54%" textAnchor="middle" fontSize={14} fill="var(--text)">
          {p === null ? "—" : `${p}%`}
        </text>
      )}
    </svg>
  );
}

export function ControlDeck(props: ControlDeckProps) {
  const { tr, isHu, bcp47 } = useI18n();
  const { open, phone, tab, market, capabilities } = props;
  const storeEdition = capabilities.storeMobileRestricted;
  const [query, setQuery] = useState("");
  const [kind, setKind] = useState("app");
  const [pinForm, setPinForm] = useState({ open: false, name: "", url: "", kind: "custom" as "custom" | "webshop" });
  const [devBox, setDevBox] = useState({ open: false, text: "", preview: null as ManifestPreview | null });
  const [devManifests, setDevManifests] = useState<Manifest[]>(() => readDevManifests());
  const [registry, setRegistry] = useState<Manifest[]>([]);
  const [registryStatus, setRegistryStatus] = useState<"live" | "cache" | "error">("cache");
  const [registryBusy, setRegistryBusy] = useState(false);
  const requested = useRef(false);
  const [installing, setInstalling] = useState<string | null>(null);
  const [dashboard, setDashboard] = useState<{ peers?: Array<Record<string, unknown>> } | null>(null);
  const search = useRef<HTMLInputElement>(null);
  const catalog = useMemo(() => storeCatalog(isHu), [isHu]);
  const workspace = activeWorkspaceOf(market.workspaces, market.activeWorkspaceId);
  const installedApps = workspace?.installed_apps ?? [];
  const noop = useRef(() => {}).current;
  useEscape(open ? props.onClose : noop);
  const [dragOffset, setDragOffset] = useState(0);
  const dragStart = useRef<number | null>(null);
  const [newWorkspace, setNewWorkspace] = useState<string | null>(null);

  // On the phone sheet the browser's back action closes the deck.
  const onClose = props.onClose;
  useEffect(() => {
    if (!open || !phone) return;
    window.history.pushState({ vuradDeckOpen: true }, "");
    const onPop = () => onClose();
    window.addEventListener("popstate", onPop);
    return () => {
      window.removeEventListener("popstate", onPop);
      if (window.history.state?.vuradDeckOpen) window.history.back();
    };
  }, [open, phone, onClose]);

  const refreshRegistry = (force: boolean) => {
    setRegistryBusy(true);
    void loadRegistry({ force }).then((answer) => {
      if (answer.items.length > 0) setRegistry(answer.items);
      setRegistryStatus(answer.source);
      setRegistryBusy(false);
    });
  };

  useEffect(() => {
    if (!open || requested.current || (tab !== "apps" && tab !== "marketplace")) return;
    requested.current = true;
    refreshRegistry(false);
  }, [open, tab]);

  useEffect(() => {
    if (!open) {
      setQuery("");
      setDragOffset(0);
      return;
    }
    if (phone) return;
    const timer = window.setTimeout(() => search.current?.focus(), 60);
    return () => window.clearTimeout(timer);
  }, [open, phone]);

  useEffect(() => {
    if (!open || tab !== "storage" || !capabilities.p2pSync) return;
    void import("../api").then(({ api, hasRoute }) => {
      if (!hasRoute("sync_dashboard")) return;
      void api
        .syncDashboard()
        .then(setDashboard)
        .catch(() => setDashboard(null));
    });
  }, [open, tab, capabilities.p2pSync]);

  if (!open) return null;

  const close = props.onClose;
  const launch = (id: string) => {
    market.onOpenApp(id);
    close();
  };
  const installedWeb = installedRegistryWebApps(devManifests, registry, installedApps, storeEdition);
  const lists = webLists(props.customWebApps, installedWeb, query, storeEdition);
  // The storage shop is the first shop whatever the search shows.
  const storageShop = webLists(props.customWebApps, installedWeb, "", storeEdition).shops[0];
  const modules = REGISTRY.filter((row) => matchesQuery(query, row.passName, row.descriptionHu, row.descriptionEn));

  const submitPin = () => {
    const entry = customEntry(pinForm.name, pinForm.url, pinForm.kind === "webshop");
    if (!entry) return;
    props.onAddCustomWebApp(entry);
    setPinForm({ open: false, name: "", url: "", kind: "custom" });
  };

  const installDev = () => {
    if (!devBox.preview) return;
    const manifest = devManifestOf(devBox.preview);
    setDevManifests(writeDevManifests(withManifestFirst(devManifests, manifest)));
    if (manifest.kind === "widget") {
      if (!(workspace?.pinned_widgets ?? []).includes(manifest.id)) market.onToggleWidget(manifest.id);
    } else if (!installedApps.includes(manifest.id)) market.onToggleApp(manifest.id);
    setDevBox({ open: false, text: "", preview: null });
  };

  const marketItems = [...(storeEdition ? [] : devManifests), ...registry].filter(
    (item, index, all) =>
      all.findIndex((other) => other.id === item.id) === index &&
      item.kind === kind &&
      storeEditionAllows(item, storeEdition) &&
      matchesQuery(query, item.name, item.descriptionHu, item.descriptionEn),
  );
  const builtIns =
    kind === "webshop"
      ? []
      : catalog.filter((item) => item.kind === kind && matchesQuery(query, item.nameHu, item.nameEn, item.descHu));

  const local = localFigures(props.volumes[0]);
  const cloud = cloudFigures(props.cloudQuota);
  const version = (props.updateStatus?.current_version as string | undefined) ?? APP_VERSION;
  const versionSuffix = storeEdition
    ? tr(" · Áruházi kiadás", " · Store edition")
    : props.updateStatus?.update_available
      ? tr(" · Frissítés elérhető", " · Update available")
      : tr(" · Frissítés / Rollback", " · Updates");
  const footer = (fn: () => void) => () => {
    close();
    fn();
  };

  const peers = (dashboard?.peers ?? []) as Array<{ device_name?: string; online?: boolean; endpoint_id?: string }>;

  return (
    <div
      className={`deck-backdrop ${phone ? "phone" : ""}`}
      onMouseDown={(e) => e.target === e.currentTarget && close()}
    >
      <section
        className={`deck ${phone ? "deck-sheet" : "deck-drawer"}`}
        role="dialog"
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
          <input
            ref={search}
            className="deck-search"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            placeholder={tr("Keresés appok, webhelyek és Marketplace között…", "Search apps, sites and marketplace…")}
            data-testid="deck-search"
          />
          <nav className="deck-tabs" role="tablist">
            {DECK_TABS.map(([id, hu, en]) => (
              <button
                key={id}
                type="button"
                role="tab"
                aria-selected={tab === id}
                className={tab === id ? "active" : ""}
                onClick={() => props.onTab(id)}
                data-testid={`deck-tab-${id}`}
              >
                {phone ? tr(hu, en).split("&")[0].trim() : tr(hu, en)}
                {id === "sync" && props.syncConflict && (
                  <span className="deck-alert-dot" data-testid="deck-sync-alert" />
                )}
              </button>
            ))}
          </nav>
          <button type="button" className="icon-button" onClick={close} aria-label={tr("Bezárás", "Close")}>
            <X size={16} />
          </button>
        </div>

        <div className="deck-body">
          {tab === "apps" && (
            <div className="deck-apps">
              <div className="deck-modules">
                {phone && (
                  <div className="deck-ws-pills">
                    {market.workspaces.map((w, index) => (
                      <button
                        key={w.id}
                        type="button"
                        className={`deck-ws-pill ${w.id === market.activeWorkspaceId ? "active" : ""}`}
                        style={{ borderColor: w.color || kWorkspacePalette[index % kWorkspacePalette.length] }}
                        onClick={() => {
                          market.onSelectWorkspace(w);
                          close();
                        }}
                      >
                        {w.name || w.id}
                      </button>
                    ))}
                    {props.onCreateWorkspace &&
                      (newWorkspace === null ? (
                        <button type="button" className="deck-ws-pill" onClick={() => setNewWorkspace("")}>
                          +
                        </button>
                      ) : (
                        <input
                          autoFocus
                          value={newWorkspace}
                          placeholder={tr("Új munkatér", "New workspace")}
                          onChange={(e) => setNewWorkspace(e.target.value)}
                          onKeyDown={(e) => {
                            if (e.key === "Escape") {
                              e.stopPropagation();
                              setNewWorkspace(null);
                            } else if (e.key === "Enter" && !e.nativeEvent.isComposing && newWorkspace.trim() !== "") {
                              props.onCreateWorkspace?.(newWorkspace.trim());
                              setNewWorkspace(null);
                            }
                          }}
                        />
                      ))}
                  </div>
                )}
                <div className="deck-presets">
                  {FAVORITE_PRESETS.map(([hu, en, ids]) => (
                    <button key={en} type="button" onClick={() => props.onApplyPreset(ids, tr(hu, en))}>
                      <Star size={12} /> {tr(hu, en)}
                    </button>
                  ))}
                </div>
                <div className="deck-module-grid">
                  {modules.map((row) => {
                    const blocked = availabilityText(
                      moduleAvailability(row, {
                        runtime: capabilities.runtime,
                        servedByLocalService: capabilities.servedByLocalService === true,
                      }),
                      tr,
                    );
                    const disabled = blocked !== null;
                    const favourite = market.favorites.includes(row.id);
                    return (
                      <div
                        key={row.id}
                        className={`deck-module ${row.id === props.activeApp ? "active" : ""}`}
                        data-testid="deck-module"
                        data-id={row.id}
                      >
                        <button
                          type="button"
                          className="deck-module-launch"
                          disabled={disabled}
                          onClick={() => launch(row.id)}
                        >
                          <strong>{row.passName}</strong>
                          <span>{blocked ?? tr(row.descriptionHu, row.descriptionEn)}</span>
                        </button>
                        <button
                          type="button"
                          className={`icon-button deck-star ${favourite ? "on" : ""}`}
                          onClick={() => market.onToggleFavorite(row.id)}
                          aria-label={tr("Kedvenc", "Favourite")}
                        >
                          <Star size={13} />
                        </button>
                      </div>
                    );
                  })}
                </div>
              </div>
              <aside className="deck-web">
                <h4>{tr("Web & ökoszisztéma", "Web & ecosystem")}</h4>
                {lists.web.map((entry) => (
                  <div key={entry.id} className="deck-web-row" data-testid="deck-web-row" data-id={entry.id}>
                    <button
                      type="button"
                      className="deck-web-open"
                      onClick={() => {
                        market.onOpenWebApp(entry, "skarvel");
                        close();
                      }}
                    >
                      <Globe size={13} /> <strong>{entry.name}</strong> <span>{tr(entry.tagHu, entry.tagEn)}</span>
                    </button>
                    <button
                      type="button"
                      className="icon-button"
                      onClick={() => market.onOpenWebApp(entry, "external")}
                    >
                      <ExternalLink size={12} />
                    </button>
                    {entry.id.startsWith("custom-") && (
                      <button
                        type="button"
                        className="icon-button"
                        onClick={() => props.onRemoveCustomWebApp(entry.id)}
                      >
                        <Trash2 size={12} />
                      </button>
                    )}
                  </div>
                ))}
                {pinForm.open ? (
                  <form
                    className="deck-pin-form"
                    onSubmit={(e) => {
                      e.preventDefault();
                      submitPin();
                    }}
                  >
                    <input
                      value={pinForm.name}
                      onChange={(e) => setPinForm({ ...pinForm, name: e.target.value })}
                      placeholder={tr("Név", "Name")}
                      data-testid="deck-pin-name"
                    />
                    <input
                      value={pinForm.url}
                      onChange={(e) => setPinForm({ ...pinForm, url: e.target.value })}
                      placeholder="https://"
                      data-testid="deck-pin-url"
                    />
                    <select
                      value={pinForm.kind}
                      onChange={(e) => setPinForm({ ...pinForm, kind: e.target.value as "custom" | "webshop" })}
                    >
                      <option value="custom">{tr("Web app", "Web app")}</option>
                      <option value="webshop">{tr("Webshop", "Webshop")}</option>
                    </select>
                    <button type="submit" className="primary" data-testid="deck-pin-save">
                      <Pin size={12} /> {tr("Kitűzés", "Pin")}
                    </button>
                  </form>
                ) : (
                  <button
                    type="button"
                    onClick={() => setPinForm({ ...pinForm, open: true })}
                    data-testid="deck-pin-open"
                  >
                    <Pin size={12} /> {tr("Web app kitűzése", "Pin a web app")}
                  </button>
                )}
                {lists.shops.length > 0 && (
                  <>
                    <h4>{tr("Webshopok", "Shops")}</h4>
                    {lists.shops.map((entry) => (
                      <div key={entry.id} className="deck-web-row">
                        <button
                          type="button"
                          className="deck-web-open"
                          onClick={() => {
                            market.onOpenWebApp(entry, "external");
                            close();
                          }}
                        >
                          <ExternalLink size={13} /> <strong>{entry.name}</strong>{" "}
                          <span>{tr(entry.tagHu, entry.tagEn)}</span>
                        </button>
                        {entry.id.startsWith("custom-") && (
                          <button
                            type="button"
                            className="icon-button"
                            onClick={() => props.onRemoveCustomWebApp(entry.id)}
                          >
                            <Trash2 size={12} />
                          </button>
                        )}
                      </div>
                    ))}
                  </>
                )}
              </aside>
            </div>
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
                onSignIn={() => {
                  close();
                  props.onSignIn();
                }}
                onOpenSettings={() => {
                  close();
                  props.onOpenSettings("profile");
                }}
              />
            </div>
          )}

          {tab === "storage" && (
            <div className="deck-storage" data-testid="deck-storage">
              {capabilities.localDisk && (
                <div className="deck-card">
                  <RingGauge
                    percent={local.percent}
                    colour={localRingColour(local.percent, props.volumes[0]?.available_bytes)}
                    size={64}
                  />
                  <div>
                    <h4>
                      <HardDrive size={14} /> {tr("Helyi tárhely", "Local storage")}
                    </h4>
                    {props.volumes[0] ? (
                      <p>
                        {deckBytes(local.used)} / {deckBytes(local.total)} · {deckBytes(local.free)}{" "}
                        {tr("szabad", "free")}
                      </p>
                    ) : (
                      <p>{tr("Nincs felismert helyi kötet", "No local volume detected")}</p>
                    )}
                    <div className="deck-card-actions">
                      <button type="button" onClick={() => launch("drives")}>
                        Drives
                      </button>
                      <button type="button" onClick={() => launch("brindlet")}>
                        Brindlet
                      </button>
                    </div>
                    <ul className="deck-volumes">
                      {props.volumes.slice(0, 5).map((v) => {
                        const total = v.total_bytes ?? 0;
                        const free = v.available_bytes ?? 0;
                        const pct = total > 0 ? Math.round((Math.max(0, total - free) / total) * 100) : 0;
                        return (
                          <li key={v.uri}>
                            <span>{v.label || v.mount_path || v.uri}</span>
                            <span>
                              {deckBytes(free)} · {pct}%
                            </span>
                          </li>
                        );
                      })}
                    </ul>
                  </div>
                </div>
              )}
              <div className="deck-card">
                <RingGauge percent={cloud.percent} colour={cloudRingColour(cloud.percent)} size={64} />
                <div>
                  <h4>
                    <Cloud size={14} /> {CLOUD_NAME} ({props.cloudQuota?.planLabel || "Cloud"})
                  </h4>
                  <p data-testid="deck-cloud-figure">
                    {props.authenticated
                      ? `${deckBytes(cloud.used)} / ${deckBytes(cloud.total)}`
                      : tr(
                          "Lépj be Quendrial ID-vel a felhőtárhely eléréséhez",
                          "Sign in with Quendrial ID to view cloud quota",
                        )}
                  </p>
                  <p className="deck-tokens" data-testid="deck-tokens">
                    {new Intl.NumberFormat(bcp47).format(cloud.tokens)} Zozuz Token
                  </p>
                  <div className="deck-card-actions">
                    {!props.authenticated && (
                      <button
                        type="button"
                        className="primary"
                        onClick={() => {
                          close();
                          props.onSignIn();
                        }}
                      >
                        {tr("Bejelentkezés", "Sign in")}
                      </button>
                    )}
                    {props.authenticated && !storeEdition && storageShop && (
                      <button
                        type="button"
                        onClick={() => {
                          market.onOpenWebApp(storageShop, "external");
                          close();
                        }}
                      >
                        {tr("Tárhely bővítése", "Get more storage")}
                      </button>
                    )}
                    <button type="button" onClick={() => launch("astrevina")}>
                      Astrevina
                    </button>
                  </div>
                </div>
              </div>
              {capabilities.p2pSync && dashboard && (
                <div className="deck-card">
                  <div>
                    <h4>Sync mesh</h4>
                    <p>
                      {peers.filter((p) => p.online).length} / {peers.length} online
                    </p>
                    <ul className="deck-volumes">
                      {peers.slice(0, 4).map((p, i) => (
                        <li key={p.endpoint_id ?? i}>
                          <span>{p.device_name}</span>
                          <span>{p.online ? "Online" : "Offline"}</span>
                        </li>
                      ))}
                    </ul>
                  </div>
                </div>
              )}
            </div>
          )}

          {tab === "marketplace" && (
            <div className="deck-market" data-testid="deck-market">
              <div className="deck-market-bar">
                {["app", "widget", "workspace", "datasource", "webshop"].map((k) => (
                  <button
                    key={k}
                    type="button"
                    className={`store-kind ${kind === k ? "active" : ""}`}
                    onClick={() => setKind(k)}
                    data-testid={`deck-kind-${k}`}
                  >
                    {k}
                  </button>
                ))}
                <span className={`deck-registry-status ${registryStatus}`} data-testid="deck-registry-status">
                  {registryStatus === "live"
                    ? tr("Registry: Élő", "Registry: Live")
                    : registryStatus === "cache"
                      ? "Registry: Cache"
                      : "Registry: Offline"}
                </span>
                <button
                  type="button"
                  className="icon-button"
                  disabled={registryBusy}
                  onClick={() => refreshRegistry(true)}
                >
                  <RefreshCw size={13} />
                </button>
                {!storeEdition && (
                  <button
                    type="button"
                    onClick={() => setDevBox({ ...devBox, open: !devBox.open })}
                    data-testid="deck-dev-toggle"
                  >
                    {tr("Fejlesztői manifest", "Developer manifest")}
                  </button>
                )}
                <button
                  type="button"
                  className="primary"
                  onClick={() => {
                    close();
                    props.onOpenStore();
                  }}
                  data-testid="deck-open-store"
                >
                  {tr("Teljes Marketplace megnyitása", "Open Full Marketplace")}
                </button>
              </div>
              <div className="deck-ws-pills">
                {market.workspaces.map((w) => (
                  <button
                    key={w.id}
                    type="button"
                    className={`deck-ws-pill ${w.id === market.activeWorkspaceId ? "active" : ""}`}
                    style={{ borderColor: w.color || undefined }}
                    onClick={() => market.onSelectWorkspace(w)}
                  >
                    {w.name || w.id}
                  </button>
                ))}
              </div>
              {devBox.open && !storeEdition && (
                <div className="deck-dev-box">
                  <textarea
                    value={devBox.text}
                    onChange={(e) =>
                      setDevBox({ ...devBox, text: e.target.value, preview: previewManifest(e.target.value) })
                    }
                    placeholder='{"id": "my-widget", "name": "My widget", "kind": "widget"}'
                    data-testid="deck-dev-text"
                  />
                  {devBox.preview && (
                    <div className="deck-dev-preview" data-testid="deck-dev-preview">
                      <strong>{devBox.preview.name}</strong> · {devBox.preview.kind} · v{devBox.preview.version} ·{" "}
                      {devBox.preview.permissions.join(", ")}
                      <button type="button" className="primary" onClick={installDev} data-testid="deck-dev-install">
                        {tr("Telepítés helyi tesztre", "Install for local test")}
                      </button>
                      <button
                        type="button"
                        onClick={() =>
                          downloadText(
                            `${devBox.preview!.id}-manifest.json`,
                            manifestFileText(devBox.preview!),
                            "application/json",
                          )
                        }
                      >
                        {tr("Letöltés", "Download")}
                      </button>
                      <button
                        type="button"
                        onClick={() => openExternal(registrySubmitUrl(MARKETPLACE_REGISTRY_NEW_FILE, devBox.preview!))}
                      >
                        {tr("Beküldés a registrybe", "Submit to registry")}
                      </button>
                    </div>
                  )}
                </div>
              )}
              {!storeEdition && devManifests.length > 0 && (
                <div className="deck-ws-pills">
                  {devManifests.map((m) => (
                    <span key={m.id} className="deck-ws-pill">
                      Dev · {m.name}{" "}
                      <button
                        type="button"
                        className="icon-button"
                        aria-label={tr("Eltávolítás", "Remove")}
                        onClick={() => setDevManifests(writeDevManifests(devManifests.filter((x) => x.id !== m.id)))}
                      >
                        <X size={10} />
                      </button>
                    </span>
                  ))}
                </div>
              )}
              <div className="deck-market-grid">
                {builtIns.map((item) => {
                  const installed = isInstalled(item, workspace, true);
                  const pinned = item.popoutAppId ? market.favorites.includes(item.popoutAppId) : false;
                  return (
                    <article key={item.id} className="store-card" data-testid="deck-market-card" data-id={item.id}>
                      <div className="store-badges">
                        <span className={`trust-${item.trustTier}`}>
                          {item.trustTier === "core_certified" ? "Core Certified" : "Verified"}
                        </span>
                        <span>v{item.version}</span>
                      </div>
                      <strong>{isHu ? item.nameHu : item.nameEn}</strong>
                      <div className="store-perms">
                        {item.permissions.slice(0, 3).map((p) => (
                          <code key={p}>{p}</code>
                        ))}
                      </div>
                      <div className="store-actions">
                        {(item.kind === "app" || item.kind === "widget") && (
                          <button
                            type="button"
                            onClick={() =>
                              item.kind === "widget" ? market.onToggleWidget(item.id) : market.onToggleApp(item.id)
                            }
                          >
                            {installed ? tr("✓ Telepítve", "✓ Installed") : tr("Telepítés", "Install")}
                          </button>
                        )}
                        {item.popoutAppId && (
                          <>
                            <button type="button" onClick={() => launch(item.popoutAppId!)}>
                              {tr("Megnyitás", "Open")}
                            </button>
                            <button type="button" onClick={() => market.onToggleFavorite(item.popoutAppId!)}>
                              {pinned ? tr("✓ Kitűzve", "✓ Pinned") : tr("+ Kitűzés", "+ Pin")}
                            </button>
                          </>
                        )}
                      </div>
                    </article>
                  );
                })}
                {marketItems.map((item) => {
                  const installed = isInstalled(item, workspace, false);
                  const web = registryWebEntry(item);
                  return (
                    <article
                      key={`r-${item.id}`}
                      className="store-card"
                      data-testid="deck-registry-card"
                      data-id={item.id}
                    >
                      <div className="store-badges">
                        <span>{devManifests.some((m) => m.id === item.id) ? "Dev" : "Registry"}</span>
                        <span>v{item.version}</span>
                      </div>
                      <strong>{item.name}</strong>
                      <p>
                        {isHu ? item.descriptionHu || item.descriptionEn : item.descriptionEn || item.descriptionHu}
                      </p>
                      <div className="store-actions">
                        {item.kind === "workspace" ? (
                          <button
                            type="button"
                            className="primary"
                            disabled={installing === item.id}
                            onClick={() => {
                              setInstalling(item.id);
                              void market.onInstallRegistryWorkspace(item).then((ok) => {
                                setInstalling(null);
                                if (ok) close();
                              });
                            }}
                          >
                            {tr("Munkatér létrehozása", "Create Workspace")}
                          </button>
                        ) : (
                          <button
                            type="button"
                            className={installed ? "" : "primary"}
                            onClick={() =>
                              item.kind === "widget" ? market.onToggleWidget(item.id) : market.onToggleApp(item.id)
                            }
                            data-testid="deck-registry-install"
                          >
                            {installed ? tr("✓ Telepítve", "✓ Installed") : tr("Telepítés", "Install")}
                          </button>
                        )}
                        {item.nativeAppId && (
                          <button type="button" onClick={() => launch(item.nativeAppId!)}>
                            {tr("Megnyitás", "Open")}
                          </button>
                        )}
                        {web && (
                          <button
                            type="button"
                            onClick={() => {
                              market.onOpenWebApp(web.entry, web.mode);
                              close();
                            }}
                            data-testid="deck-registry-open-web"
                          >
                            <Globe size={12} /> Web
                          </button>
                        )}
                      </div>
                    </article>
                  );
                })}
              </div>
            </div>
          )}
        </div>

        {!phone && (
          <footer className="deck-foot">
            <LogoBadge size={18} />
            <button type="button" onClick={footer(() => props.onOpenSettings("updates"))} data-testid="deck-version">
              v{version}
              {versionSuffix}
            </button>
            <button type="button" onClick={footer(props.onOpenWizard)}>
              {tr("Bemutató", "Tour")}
            </button>
            <button type="button" onClick={footer(() => props.onOpenSettings("general"))}>
              {tr("Összes beállítás", "All settings")}
            </button>
            <button type="button" onClick={footer(props.onOpenHelp)}>
              {tr("Támogatás", "Support")}
            </button>
            <span className="deck-hint">Esc · ⌘⇧Space</span>
          </footer>
        )}
        {phone && (
          <footer className="deck-foot">
            <button type="button" onClick={footer(() => props.onOpenSettings("updates"))}>
              v{version}
              {props.updateStatus?.update_available
                ? tr(" · Új frissítés", " · Update")
                : tr(" · Frissítés", " · Updates")}
            </button>
            <button type="button" onClick={footer(() => props.onOpenSettings("general"))}>
              {tr("Beállítások", "Settings")}
            </button>
            <button type="button" onClick={footer(props.onOpenHelp)}>
              {tr("Súgó", "Help")}
            </button>
          </footer>
        )}
      </section>
    </div>
  );
}
