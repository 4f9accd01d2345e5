import { Menu, X } from "lucide-react";
import { useRef, useState } from "react";
import { useModalDialog } from "../components/dialog-focus";
import { EnterInput } from "../components/EnterInput";
import { serviceText } from "../helpers/service-texts";
import { useI18n } from "../i18n/I18nProvider";
import { LanguagePicker } from "../i18n/LanguagePicker";
import { MODULE_ICONS } from "./icons";
import { bottomNavigation, REGISTRY, registryRow } from "./registry";
import type { Workspace } from "./workspaces";
import "./navigation.css";
import "./phone-navigation.css";

/** The bar's top border without a workspace colour. */
export const kDefaultWorkspaceColor = "#2563EB";

/** What the "More" drawer offers besides the modules: the workspaces, the account and the
 *  frame's dialogs. */
export interface DrawerActions {
  workspaces: readonly Workspace[];
  activeWorkspaceId: string;
  onSelectWorkspace: (workspace: Workspace) => void;
  /** Resolves whether the workspace was made: the typed name stays for a retry after a failure. */
  onCreateWorkspace: (name: string) => Promise<boolean>;
  /** The signed-in user's name, preferred user name or e-mail; null when not signed in. */
  accountLabel: string | null;
  onAccount: () => void;
  onRename: () => void;
  onCompare: () => void;
  onStore: () => void;
  onSettings: () => void;
  onHelp: () => void;
  onAbout: () => void;
}

export interface PhoneNavigationProps {
  active: string;
  favorites: string[];
  drawerOpen: boolean;
  /** The settings dialog is open: "More" is marked, and a module button closes the dialog. */
  settingsOpen: boolean;
  workspaceColor?: string | null;
  onDrawer: (open: boolean) => void;
  onOpen: (id: string) => void;
  drawer: DrawerActions;
}

/** The phone layout's bottom navigation and its "More" drawer. */
export function PhoneNavigation({
  active,
  favorites,
  drawerOpen,
  settingsOpen,
  workspaceColor,
  onDrawer,
  onOpen,
  drawer,
}: PhoneNavigationProps) {
  const { tr } = useI18n();
  const buttons = bottomNavigation(favorites).slice(0, 4);
  return (
    <>
      <nav
        className="bottom-nav"
        aria-label={tr("Modulok", "Modules")}
        style={{ borderTopColor: workspaceColor || kDefaultWorkspaceColor }}
      >
        {buttons.map((id) => {
          const Icon = MODULE_ICONS[id];
          return (
            <button key={id} type="button" className={id === active ? "active" : ""} onClick={() => onOpen(id)}>
              {Icon && <Icon size={18} />}
              <span>{registryRow(id)?.mobileTitle}</span>
            </button>
          );
        })}
        <button
          type="button"
          className={drawerOpen || settingsOpen || !buttons.includes(active) ? "active" : ""}
          onClick={() => onDrawer(true)}
          data-testid="more"
        >
          <Menu size={18} />
          <span>{tr("Több", "More")}</span>
        </button>
      </nav>
      {drawerOpen && <MoreDrawer onDrawer={onDrawer} onOpen={onOpen} actions={drawer} />}
    </>
  );
}

/**
 * The "More" drawer, a modal dialog: it takes the focus and keeps Tab inside, Escape or a press
 * beside it closes it, and the focus goes back to the "More" button.
 */
function MoreDrawer({
  onDrawer,
  onOpen,
  actions,
}: {
  onDrawer: (open: boolean) => void;
  onOpen: (id: string) => void;
  actions: DrawerActions;
}) {
  const { t, tr } = useI18n();
  const box = useRef<HTMLElement | null>(null);
  useModalDialog(box, () => onDrawer(false));
  const [name, setName] = useState("");
  const [creating, setCreating] = useState(false);
  const create = async () => {
    const trimmed = name.trim();
    if (!trimmed || creating) return;
    setCreating(true);
    const made = await actions.onCreateWorkspace(trimmed);
    setCreating(false);
    // The frame tells a refused create itself; the name is kept so that it need not be typed again.
    if (made) setName("");
  };
  // Each entry closes the drawer before it acts.
  const entries: Array<[string, string, () => void]> = [
    ["rename", t("ops.rename"), actions.onRename],
    ["compare", t("ops.compare"), actions.onCompare],
    ["store", t("topbar.store"), actions.onStore],
    ["settings", t("topbar.settings"), actions.onSettings],
    ["help", t("topbar.help"), actions.onHelp],
    ["about", t("topbar.about"), actions.onAbout],
  ];
  const closing = (run: () => void) => () => {
    onDrawer(false);
    run();
  };
  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onDrawer(false)}>
      <aside ref={box} className="drawer" role="dialog" aria-modal="true" aria-label={tr("Több", "More")}>
        <div className="modal-head">
          <strong>{t("app.title")}</strong>
          <button type="button" className="icon-button" onClick={() => onDrawer(false)} aria-label="×">
            <X size={16} />
          </button>
        </div>
        <div className="drawer-workspaces" role="group" aria-label={tr("Munkaterek", "Workspaces")}>
          {actions.workspaces.map((workspace) => (
            <button
              key={workspace.id}
              type="button"
              className={workspace.id === actions.activeWorkspaceId ? "active" : ""}
              aria-pressed={workspace.id === actions.activeWorkspaceId}
              onClick={closing(() => actions.onSelectWorkspace(workspace))}
            >
              {serviceText(workspace.name ?? "", tr) || workspace.id}
            </button>
          ))}
          <EnterInput
            testId="drawer-new-workspace"
            value={name}
            placeholder={tr("Új munkatér neve", "New workspace name")}
            onValue={setName}
            onEnter={() => void create()}
            disabled={creating}
          />
        </div>
        <LanguagePicker variant="pills" compact />
        <button
          type="button"
          className="drawer-account"
          data-testid="drawer-account"
          onClick={closing(actions.onAccount)}
        >
          {actions.accountLabel || "Quendrial ID"}
        </button>
        <div className="drawer-modules">
          {REGISTRY.map((row) => (
            <button key={row.id} type="button" onClick={() => onOpen(row.id)}>
              {row.mobileTitle}
            </button>
          ))}
        </div>
        <div className="drawer-actions">
          {entries.map(([id, label, run]) => (
            <button key={id} type="button" data-testid={`drawer-${id}`} onClick={closing(run)}>
              {label}
            </button>
          ))}
        </div>
      </aside>
    </div>
  );
}
