// A dialog that edits a few fields and saves them: the fields, the failure of the last attempt,
// and a footer with Cancel and the primary action; both are disabled while the request runs.
import type { ReactNode } from "react";
import { useI18n } from "../i18n/I18nProvider";
import { Modal } from "./Modal";

export function FormDialog({
  title,
  testId,
  busy,
  error,
  onClose,
  onSubmit,
  submitLabel,
  submitTestId,
  submitDisabled = false,
  danger = false,
  wide = false,
  extraButtons,
  children,
}: {
  title: ReactNode;
  testId: string;
  busy: boolean;
  error?: string | null;
  onClose: () => void;
  onSubmit: () => void;
  submitLabel?: ReactNode;
  submitTestId?: string;
  submitDisabled?: boolean;
  danger?: boolean;
  wide?: boolean;
  /** Buttons between Cancel and the primary action (delete, test, ...). */
  extraButtons?: ReactNode;
  children: ReactNode;
}) {
  const { tr } = useI18n();
  return (
    <Modal
      title={title}
      testId={testId}
      busy={busy}
      onClose={onClose}
      wide={wide}
      footer={
        <>
          <button type="button" onClick={onClose} disabled={busy}>
            {tr("Mégse", "Cancel")}
          </button>
          {extraButtons}
          <button
            type="button"
            className={danger ? "primary danger" : "primary"}
            data-testid={submitTestId}
            disabled={busy || submitDisabled}
            onClick={onSubmit}
          >
            {submitLabel ?? tr("Mentés", "Save")}
          </button>
        </>
      }
    >
      {children}
      {error && (
        <p className="fc-dialog-error" role="alert">
          {error}
        </p>
      )}
    </Modal>
  );
}
