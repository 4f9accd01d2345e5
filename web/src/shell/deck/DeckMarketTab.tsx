// The control deck's marketplace tab: the built-in catalogue and the registry's items by kind,
// the registry's state and refresh, the workspaces, and the developer manifest box (preview,
// local install, download, submit).
import { useMemo, useState } from "react";
import { Globe, RefreshCw, X } from "lucide-react";
import { useI18n } from "../../i18n/I18nProvider";
import { InstallToggleButton } from "../../views/store/InstallToggleButton";
import { ChoiceButtons } from "../../components/ChoiceButtons";
import { MARKETPLACE_REGISTRY_NEW_FILE } from "../build-settings";
import { openExternal } from "../bridge/commands";
import { downloadText } from "../../helpers/saveFile";
import {
  devManifestOf,
  isInstalled,
  manifestFileText,
  previewManifest,
  registrySubmitUrl,
  registryWebEntry,
  storeCatalog,
  storeEditionAllows,
  withManifestFirst,
  writeDevManifests,
  type Manifest,
} from "../../views/store/store-catalog";
import type { Workspace } from "../workspaces";
import { matchesQuery } from "./deck-rules";
import { kEmptyDeckForms, type DeckForms, type DeckTabBase } from "./deck-types";
import { WorkspacePills } from "./WorkspacePills";
import "../../views/store/store-card.css";

export interface DeckMarketTabProps extends DeckTabBase {
  query: string;
  storeEdition: boolean;
  workspace: Workspace | null;
  installedApps: readonly string[];
  devManifests: Manifest[];
  setDevManifests: (list: Manifest[]) => void;
  registry: Manifest[];
  registryStatus: "live" | "cache" | "error";
  registryBusy: boolean;
  refreshRegistry: (force: boolean) => void;
  onOpenStore: () => void;
  devBox: DeckForms["devBox"];
  setDevBox: (box: DeckForms["devBox"]) => void;
  installing: ReadonlySet<string>;
  setInstalling: (change: (ids: ReadonlySet<string>) => ReadonlySet<string>) => void;
}

export function DeckMarketTab(props: DeckMarketTabProps) {
  const { tr, isHu } = useI18n();
  const { query, storeEdition, market, workspace, installedApps, devManifests, setDevManifests, registry } = props;
  const { registryStatus, registryBusy, refreshRegistry, launch, close } = props;
  const [kind, setKind] = useState("app");
  const { devBox, setDevBox } = props;
  // The registry workspaces being created (kept by the deck, so also while it showed another tab
  // or was closed): each one's button waits for its own answer, also while another one's answer
  // comes first.
  const { installing, setInstalling } = props;
  const markInstalling = (id: string, on: boolean) =>
    setInstalling((ids) => {
      const next = new Set(ids);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });
  const catalog = useMemo(() => storeCatalog(isHu), [isHu]);

  const installDev = () => {
    if (!devBox.preview) return;
    const manifest = devManifestOf(devBox.preview);
    setDevManifests(writeDevManifests(withManifestFirst(devManifests, manifest)));
    if (manifest.kind === "widget") {
      if (!(workspace?.pinned_widgets ?? []).includes(manifest.id)) market.onToggleWidget(manifest.id);
    } else if (!installedApps.includes(manifest.id)) market.onToggleApp(manifest.id);
    setDevBox(kEmptyDeckForms.devBox);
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

  return (
    <div className="deck-market" data-testid="deck-market">
      <div className="deck-market-bar">
        <ChoiceButtons
          choices={["app", "widget", "workspace", "datasource", "webshop"].map((k) => ({
            id: k,
            label: k,
            testId: `deck-kind-${k}`,
          }))}
          value={kind}
          onChange={setKind}
          className="store-kind"
          chosenClass="active"
        />
        <span className={`deck-registry-status ${registryStatus}`} data-testid="deck-registry-status">
          {registryStatus === "live"
            ? tr("Registry: Élő", "Registry: Live")
            : registryStatus === "cache"
              ? "Registry: Cache"
              : "Registry: Offline"}
        </span>
        <button type="button" className="icon-button" disabled={registryBusy} onClick={() => refreshRegistry(true)}>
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
          onClick={props.closeThen(props.onOpenStore)}
          data-testid="deck-open-store"
        >
          {tr("Teljes Marketplace megnyitása", "Open Full Marketplace")}
        </button>
      </div>
      <div className="deck-ws-pills">
        <WorkspacePills
          workspaces={market.workspaces}
          activeId={market.activeWorkspaceId}
          colourOf={(w) => w.color || undefined}
          onSelect={market.onSelectWorkspace}
        />
      </div>
      {devBox.open && !storeEdition && (
        <div className="deck-dev-box">
          <textarea
            value={devBox.text}
            onChange={(e) => setDevBox({ ...devBox, text: e.target.value, preview: previewManifest(e.target.value) })}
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
                  <InstallToggleButton item={item} installed={installed} market={market} highlight={false} />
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
            <article key={`r-${item.id}`} className="store-card" data-testid="deck-registry-card" data-id={item.id}>
              <div className="store-badges">
                <span>{devManifests.some((m) => m.id === item.id) ? "Dev" : "Registry"}</span>
                <span>v{item.version}</span>
              </div>
              <strong>{item.name}</strong>
              <p>{isHu ? item.descriptionHu || item.descriptionEn : item.descriptionEn || item.descriptionHu}</p>
              <div className="store-actions">
                {item.kind === "workspace" ? (
                  <button
                    type="button"
                    className="primary"
                    disabled={installing.has(item.id)}
                    onClick={() => {
                      markInstalling(item.id, true);
                      void market.onInstallRegistryWorkspace(item).then((ok) => {
                        markInstalling(item.id, false);
                        if (ok) close();
                      });
                    }}
                  >
                    {tr("Munkatér létrehozása", "Create Workspace")}
                  </button>
                ) : (
                  <InstallToggleButton
                    item={item}
                    installed={installed}
                    market={market}
                    testId="deck-registry-install"
                  />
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
  );
}
