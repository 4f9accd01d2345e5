// Leaving a contacts dialog that holds typed input: Escape, the close button, Cancel and a click
// outside drop what was typed only once the user says so; a dialog left as it was opened closes
// at once.
import type { useI18n } from "../../i18n/I18nProvider";

type Format = ReturnType<typeof useI18n>["trf"];

/** The dialog's close: asks first, naming `name`, while `changed`; closes when not asked or yes. */
export function closeAsking(changed: boolean, name: string, trf: Format, onClose: () => void): () => void {
  return () => {
    if (
      changed &&
      !window.confirm(
        trf(
          'A(z) "{0}" módosításai még nincsenek mentve. Bezárod így is?',
          'Unsaved changes in "{0}". Close without saving?',
          [name],
        ),
      )
    )
      return;
    onClose();
  };
}
