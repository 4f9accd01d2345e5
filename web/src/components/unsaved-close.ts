// Leaving a form whose fields the user changed and did not save (Escape, the close button, the
// backdrop, another item opened in its place): the user is asked first, in the words the editor
// uses for a tab with unsaved changes, so that nothing typed goes without a word.
import type { FormatArgs } from "../i18n/translate";
import { useI18n } from "../i18n/I18nProvider";
import { useLeavePageGuard } from "./leave-page-guard";

type Trf = (hu: string, en: string, args: FormatArgs) => string;

/** True when nothing is unsaved (`name` null) or the user chose to drop the changes of `name`. */
export function confirmDropChanges(trf: Trf, name: string | null): boolean {
  return (
    name === null ||
    window.confirm(
      trf(
        'A(z) "{0}" módosításai még nincsenek mentve. Bezárod így is?',
        'Unsaved changes in "{0}". Close without saving?',
        [name],
      ),
    )
  );
}

/** A dialog's close that asks first, naming `name`, while `changed`; closes when not asked or yes.
 *  While `changed`, a reload or the window closing asks the browser's question too. */
export function useCloseAsking(changed: boolean, name: string, onClose: () => void): () => void {
  const { trf } = useI18n();
  useLeavePageGuard(changed);
  return () => {
    if (confirmDropChanges(trf, changed ? name : null)) onClose();
  };
}
