// The control deck's footer: the version with the update state, the tour, the settings and
// support; on a phone the language picker, the version, settings, help and close.
import { useI18n } from "../../i18n/I18nProvider";
import { LanguagePicker } from "../../i18n/LanguagePicker";
import { APP_VERSION } from "../build-settings";
import { LogoBadge } from "../LogoBadge";

export interface DeckFooterProps {
  phone: boolean;
  storeEdition: boolean;
  updateStatus: Record<string, unknown> | null;
  /** Wraps an action so that it closes the deck first. */
  closeThen: (action: () => void) => () => void;
  onOpenSettings: (tab: string) => void;
  onOpenWizard: () => void;
  onOpenHelp: () => void;
  /** Closes the deck (the phone footer's own button). */
  onClose: () => void;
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
  const openUpdates = props.closeThen(() => props.onOpenSettings("updates"));
  const openSettings = props.closeThen(() => props.onOpenSettings("general"));
  const buttons: { label: string; run: () => void; testId?: string }[] = phone
    ? [
        {
          label: `v${version}${
            props.updateStatus?.update_available ? tr(" · Új frissítés", " · Update") : tr(" · Frissítés", " · Updates")
          }`,
          run: openUpdates,
          testId: "deck-version",
        },
        { label: tr("Beállítások", "Settings"), run: openSettings },
        { label: tr("Súgó", "Help"), run: props.closeThen(props.onOpenHelp) },
        { label: tr("Bezárás", "Close"), run: props.onClose, testId: "deck-foot-close" },
      ]
    : [
        { label: `v${version}${versionSuffix}`, run: openUpdates, testId: "deck-version" },
        { label: tr("Bemutató", "Tour"), run: props.closeThen(props.onOpenWizard) },
        { label: tr("Összes beállítás", "All settings"), run: openSettings },
        { label: tr("Támogatás", "Support"), run: props.closeThen(props.onOpenHelp) },
      ];

  return (
    <footer className="deck-foot">
      {!phone && <LogoBadge size={18} />}
      {phone && <LanguagePicker compact onManageLanguages={props.closeThen(() => props.onOpenSettings("i18n"))} />}
      {buttons.map((button) => (
        <button key={button.label} type="button" onClick={button.run} data-testid={button.testId}>
          {button.label}
        </button>
      ))}
      {!phone && <span className="deck-hint">Esc · ⌘⇧Space</span>}
    </footer>
  );
}
