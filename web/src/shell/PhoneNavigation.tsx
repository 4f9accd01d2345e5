import { Menu, X } from "lucide-react";
import { useRef } from "react";
import { useModalDialog } from "../components/dialog-focus";
import { useI18n } from "../i18n/I18nProvider";
import { LanguagePicker } from "../i18n/LanguagePicker";
import { MODULE_ICONS } from "./icons";
import { bottomNavigation, REGISTRY, registryRow } from "./registry";

export interface PhoneNavigationProps {
  active: string;
  favorites: string[];
  drawerOpen: boolean;
  onDrawer: (open: boolean) => void;
  onOpen: (id: string) => void;
  onHelp: () => void;
  onAbout: () => void;
}

/** The phone layout's bottom navigation and its "More" drawer. */
export function PhoneNavigation({
  active,
  favorites,
  drawerOpen,
  onDrawer,
  onOpen,
  onHelp,
  onAbout,
}: PhoneNavigationProps) {
  const { tr } = useI18n();
  const buttons = bottomNavigation(favorites).slice(0, 4);
  return (
    <>
      <nav className="bottom-nav" aria-label={tr("Modulok", "Modules")}>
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
          className={drawerOpen || !buttons.includes(active) ? "active" : ""}
          onClick={() => onDrawer(true)}
          data-testid="more"
        >
          <Menu size={18} />
          <span>{tr("Több", "More")}</span>
        </button>
      </nav>
      {drawerOpen && <MoreDrawer onDrawer={onDrawer} onOpen={onOpen} onHelp={onHelp} onAbout={onAbout} />}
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
  onHelp,
  onAbout,
}: Omit<PhoneNavigationProps, "active" | "favorites" | "drawerOpen">) {
  const { t, tr } = useI18n();
  const box = useRef<HTMLElement | null>(null);
  useModalDialog(box, () => onDrawer(false));
  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onDrawer(false)}>
      <aside ref={box} className="drawer" role="dialog" aria-modal="true" aria-label={tr("Több", "More")}>
        <div className="modal-head">
          <strong>{t("app.title")}</strong>
          <button type="button" className="icon-button" onClick={() => onDrawer(false)} aria-label="×">
            <X size={16} />
          </button>
        </div>
        <LanguagePicker variant="pills" compact />
        <div className="drawer-modules">
          {REGISTRY.map((row) => (
            <button key={row.id} type="button" onClick={() => onOpen(row.id)}>
              {row.mobileTitle}
            </button>
          ))}
        </div>
        <div className="drawer-actions">
          {(
            [
              [t("topbar.help"), onHelp],
              [t("topbar.about"), onAbout],
            ] as const
          ).map(([label, run]) => (
            <button
              key={label}
              type="button"
              onClick={() => {
                onDrawer(false);
                run();
              }}
            >
              {label}
            </button>
          ))}
        </div>
      </aside>
    </div>
  );
}
