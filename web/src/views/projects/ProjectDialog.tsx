// A projects dialog whose fields are one form on the shared dialog box: Enter in a field or the
// Save button submits it; the footer holds the delete button (when given), Cancel and Save.
// With changed fields (`unsaved` names what was edited), Escape and the close button ask before
// dropping them; Cancel drops them.
import { useId, type ReactNode } from "react";
import { Modal } from "../../components/Modal";
import { confirmDropChanges } from "../../components/unsaved-close";
import { useI18n } from "../../i18n/I18nProvider";
import { SubmitForm } from "../../components/SubmitForm";

export function ProjectDialog({
  title,
  testId,
  onClose,
  onSubmit,
  saveTestId,
  saveDisabled = false,
  deleteButton,
  wide = false,
  unsaved = null,
  children,
}: {
  title: ReactNode;
  testId: string;
  onClose: () => void;
  onSubmit: () => void;
  saveTestId: string;
  saveDisabled?: boolean;
  deleteButton?: ReactNode;
  wide?: boolean;
  /** The name of what the fields edit when they differ from what was stored, else null. */
  unsaved?: string | null;
  children: ReactNode;
}) {
  const { tr, trf } = useI18n();
  const formId = useId();
  return (
    <Modal
      closeOnBackdrop={false}
      title={title}
      testId={testId}
      onClose={onClose}
      confirmClose={() => confirmDropChanges(trf, unsaved)}
      unsaved={unsaved ?? null}
      wide={wide}
      footer={
        <>
          {deleteButton}
          <span className="pj-grow" />
          <button type="button" onClick={onClose}>
            {tr("Mégse", "Cancel")}
          </button>
          <button type="submit" form={formId} className="primary" data-testid={saveTestId} disabled={saveDisabled}>
            {tr("Mentés", "Save")}
          </button>
        </>
      }
    >
      <SubmitForm id={formId} className="pj-dialog-form" onSubmit={onSubmit}>
        {children}
      </SubmitForm>
    </Modal>
  );
}
