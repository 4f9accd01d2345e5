// A kept version's two actions side by side: bring it back, and delete it.
import { useI18n } from "../../i18n/I18nProvider";

export function RestoreDeleteButtons(props: {
  /** Disables both buttons (an action runs). */
  disabled: boolean;
  /** Disables the restore button alone; `disabled` when not given. */
  restoreDisabled?: boolean;
  /** The restore button's text; "Restore" when not given. */
  restoreLabel?: string;
  restoreTestId?: string;
  deleteTestId?: string;
  onRestore: () => void;
  onDelete: () => void;
}) {
  const { tr } = useI18n();
  return (
    <span>
      <button
        type="button"
        disabled={props.restoreDisabled ?? props.disabled}
        data-testid={props.restoreTestId}
        onClick={props.onRestore}
      >
        {props.restoreLabel ?? tr("Visszaállítás", "Restore")}
      </button>{" "}
      <button type="button" disabled={props.disabled} data-testid={props.deleteTestId} onClick={props.onDelete}>
        {tr("Törlés", "Delete")}
      </button>
    </span>
  );
}
