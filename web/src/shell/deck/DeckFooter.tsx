// The control deck's footer: the version with the update state, the tour, the settings and
// support (a shorter row on a phone).
import { useI18n } from "../../i18n/I18nProvider";
import { APP_VERSION } from "../build-settings";
import { LogoBadge } from "../LogoBadge";

export interface DeckFooterProps {
  phone: boolean;
  storeEdition: boolean;
  updateStatus: Record<string, unknown> | null;
  /** Closes the deck and then runs the footer's action. */
  close: () => void;
  onOpenSettings: (tab: string) => void;
  onOpenWizard: () => void;
  onOpenHelp: () => void;
}

export function DeckFooter(props: DeckFooterProps) {
  const { tr } = useI18n();
  const { phone, storeEdition } = props;
  const version = (props.updateStatus?.current_version as string | undefined) ?? APP_VERSION;
  const versionSuffix = storeEdition
    ? tr(" · Áruházi kiadás", " · Store edition")
    : props.updateStatus?.update_available
      ? tr(" · Frissítés elérhető", " · Update available")
      : tr(" · Frissítés / Rollback", " · Updates");
  const footer = (fn: () => void) => () => {
    props.close();
    fn();
  };

  return (
    <>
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
    </>
  );
}
