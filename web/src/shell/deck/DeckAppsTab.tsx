// The control deck's apps tab: the modules (launch, favourite), the favourite presets, on a phone
// the workspace pills, and the web apps and shops with the form that pins a new one.
import { useState } from "react";
import { ExternalLink, Globe, Pin, Star, Trash2 } from "lucide-react";
import { useI18n } from "../../i18n/I18nProvider";
import type { RegistryRow } from "../registry";
import { customEntry, type EcosystemEntry } from "../web-apps";
import type { MarketActions } from "../../views/store/market-actions";
import { availabilityText, moduleAvailability } from "../module-availability";
import { FAVORITE_PRESETS, type webLists } from "./deck-rules";
import type { DeckCapabilities } from "./deck-types";

const kWorkspacePalette = ["#2563EB", "#059669", "#EA580C", "#7C3AED", "#0891B2"];

export interface DeckAppsTabProps {
  phone: boolean;
  market: MarketActions;
  capabilities: DeckCapabilities;
  activeApp: string;
  /** The modules the search matches. */
  modules: readonly RegistryRow[];
  lists: ReturnType<typeof webLists>;
  launch: (id: string) => void;
  close: () => void;
  onApplyPreset: (ids: string[], label: string) => void;
  onAddCustomWebApp: (entry: EcosystemEntry) => void;
  onRemoveCustomWebApp: (id: string) => void;
  onCreateWorkspace?: (name: string) => void;
}

export function DeckAppsTab(props: DeckAppsTabProps) {
  const { tr } = useI18n();
  const { phone, market, capabilities, modules, lists, launch, close } = props;
  const [pinForm, setPinForm] = useState({ open: false, name: "", url: "", kind: "custom" as "custom" | "webshop" });
  const [newWorkspace, setNewWorkspace] = useState<string | null>(null);

  const submitPin = () => {
    const entry = customEntry(pinForm.name, pinForm.url, pinForm.kind === "webshop");
    if (!entry) return;
    props.onAddCustomWebApp(entry);
    setPinForm({ open: false, name: "", url: "", kind: "custom" });
  };

  return (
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
                <button type="button" className="deck-module-launch" disabled={disabled} onClick={() => launch(row.id)}>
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
            <button type="button" className="icon-button" onClick={() => market.onOpenWebApp(entry, "external")}>
              <ExternalLink size={12} />
            </button>
            {entry.id.startsWith("custom-") && (
              <button type="button" className="icon-button" onClick={() => props.onRemoveCustomWebApp(entry.id)}>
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
          <button type="button" onClick={() => setPinForm({ ...pinForm, open: true })} data-testid="deck-pin-open">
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
                  <ExternalLink size={13} /> <strong>{entry.name}</strong> <span>{tr(entry.tagHu, entry.tagEn)}</span>
                </button>
                {entry.id.startsWith("custom-") && (
                  <button type="button" className="icon-button" onClick={() => props.onRemoveCustomWebApp(entry.id)}>
                    <Trash2 size={12} />
                  </button>
                )}
              </div>
            ))}
          </>
        )}
      </aside>
    </div>
  );
}
