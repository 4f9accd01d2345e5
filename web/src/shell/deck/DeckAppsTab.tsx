// The control deck's apps tab: the modules (launch, favourite), the favourite presets, on a phone
// the workspace pills, and the web apps and shops with the form that pins a new one.
import { useRef, useState, type ReactNode } from "react";
import { ExternalLink, Globe, Pin, Star, Trash2 } from "lucide-react";
import { useI18n } from "../../i18n/I18nProvider";
import { Select } from "../../components/Select";
import { SubmitForm } from "../../components/SubmitForm";
import { TextInput } from "../../components/TextInput";
import type { RegistryRow } from "../registry";
import { customEntry, type EcosystemEntry } from "../web-apps";
import { availabilityText, moduleAvailability } from "../module-availability";
import { FAVORITE_PRESETS, type webLists } from "./deck-rules";
import { kEmptyDeckForms, type DeckCapabilities, type DeckForms, type DeckTabBase } from "./deck-types";
import { WorkspacePills } from "./WorkspacePills";

const kWorkspacePalette = ["#2563EB", "#059669", "#EA580C", "#7C3AED", "#0891B2"];

export interface DeckAppsTabProps extends DeckTabBase {
  phone: boolean;
  capabilities: DeckCapabilities;
  activeApp: string;
  /** The modules the search matches. */
  modules: readonly RegistryRow[];
  lists: ReturnType<typeof webLists>;
  onApplyPreset: (ids: string[], label: string) => void;
  onAddCustomWebApp: (entry: EcosystemEntry) => void;
  onRemoveCustomWebApp: (id: string) => void;
  /** Makes the workspace; resolves false when it was not made. */
  onCreateWorkspace?: (name: string) => Promise<boolean>;
  pinForm: DeckForms["pinForm"];
  setPinForm: (form: DeckForms["pinForm"]) => void;
}

export function DeckAppsTab(props: DeckAppsTabProps) {
  const { tr } = useI18n();
  const { phone, market, capabilities, modules, lists, launch, close } = props;
  const { pinForm, setPinForm } = props;
  const [newWorkspace, setNewWorkspace] = useState<string | null>(null);
  // The field closes once the workspace is made: a refused one keeps the typed name for another
  // try, and an Enter while one is being made makes no second one.
  const creatingWorkspace = useRef(false);
  const createWorkspace = (name: string) => {
    if (creatingWorkspace.current || !props.onCreateWorkspace) return;
    creatingWorkspace.current = true;
    void props
      .onCreateWorkspace(name)
      .then((made) => {
        if (made) setNewWorkspace(null);
      })
      .finally(() => {
        creatingWorkspace.current = false;
      });
  };

  const submitPin = () => {
    const entry = customEntry(pinForm.name, pinForm.url, pinForm.kind === "webshop");
    if (!entry) return;
    props.onAddCustomWebApp(entry);
    setPinForm(kEmptyDeckForms.pinForm);
  };

  return (
    <div className="deck-apps">
      <div className="deck-modules">
        {phone && (
          <div className="deck-ws-pills">
            <WorkspacePills
              workspaces={market.workspaces}
              activeId={market.activeWorkspaceId}
              colourOf={(w, index) => w.color || kWorkspacePalette[index % kWorkspacePalette.length]}
              onSelect={(w) => {
                market.onSelectWorkspace(w);
                close();
              }}
            />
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
                      createWorkspace(newWorkspace.trim());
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
          <WebEntryRow
            key={entry.id}
            entry={entry}
            testId="deck-web-row"
            icon={<Globe size={13} />}
            onOpen={() => {
              market.onOpenWebApp(entry, "skarvel");
              close();
            }}
            onRemove={props.onRemoveCustomWebApp}
          >
            <button
              type="button"
              className="icon-button"
              aria-label={tr("Megnyitás rendszerböngészőben", "Open in System Browser")}
              title={tr("Megnyitás rendszerböngészőben", "Open in System Browser")}
              onClick={() => market.onOpenWebApp(entry, "external")}
            >
              <ExternalLink size={12} />
            </button>
          </WebEntryRow>
        ))}
        {pinForm.open ? (
          <SubmitForm className="deck-pin-form" onSubmit={submitPin}>
            <TextInput
              value={pinForm.name}
              onValue={(name) => setPinForm({ ...pinForm, name })}
              placeholder={tr("Név", "Name")}
              testId="deck-pin-name"
            />
            <TextInput
              value={pinForm.url}
              onValue={(url) => setPinForm({ ...pinForm, url })}
              placeholder="https://"
              testId="deck-pin-url"
            />
            <Select
              value={pinForm.kind}
              aria-label={tr("Fajta", "Kind")}
              onChange={(kind) => setPinForm({ ...pinForm, kind })}
              options={[
                { value: "custom", label: tr("Web app", "Web app") },
                { value: "webshop", label: tr("Webshop", "Webshop") },
              ]}
            />
            <button type="submit" className="primary" data-testid="deck-pin-save">
              <Pin size={12} /> {tr("Kitűzés", "Pin")}
            </button>
          </SubmitForm>
        ) : (
          <button type="button" onClick={() => setPinForm({ ...pinForm, open: true })} data-testid="deck-pin-open">
            <Pin size={12} /> {tr("Web app kitűzése", "Pin a web app")}
          </button>
        )}
        {lists.shops.length > 0 && (
          <>
            <h4>{tr("Webshopok", "Shops")}</h4>
            {lists.shops.map((entry) => (
              <WebEntryRow
                key={entry.id}
                entry={entry}
                icon={<ExternalLink size={13} />}
                onOpen={() => {
                  market.onOpenWebApp(entry, "external");
                  close();
                }}
                onRemove={props.onRemoveCustomWebApp}
              />
            ))}
          </>
        )}
      </aside>
    </div>
  );
}

/** A web app or shop of the deck: opens it; a pinned one (id "custom-…") can be removed. */
function WebEntryRow(props: {
  entry: EcosystemEntry;
  testId?: string;
  icon: ReactNode;
  onOpen: () => void;
  onRemove: (id: string) => void;
  /** Buttons between the name and the remove button. */
  children?: ReactNode;
}) {
  const { tr } = useI18n();
  const { entry } = props;
  return (
    <div className="deck-web-row" data-testid={props.testId} data-id={entry.id}>
      <button type="button" className="deck-web-open" onClick={props.onOpen}>
        {props.icon} <strong>{entry.name}</strong> <span>{tr(entry.tagHu, entry.tagEn)}</span>
      </button>
      {props.children}
      {entry.id.startsWith("custom-") && (
        <button
          type="button"
          className="icon-button"
          aria-label={tr("Eltávolítás", "Remove")}
          title={tr("Eltávolítás", "Remove")}
          onClick={() => props.onRemove(entry.id)}
        >
          <Trash2 size={12} />
        </button>
      )}
    </div>
  );
}
