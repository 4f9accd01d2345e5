// A dialog that edits a few fields and saves them: the fields, the failure of the last attempt,
// and a footer with Cancel and the primary action; both are disabled while the request runs.
// What it has of its own are the footer's and the failure's props; the rest go to its Modal.
// With changed fields (`unsaved` names what was edited), Escape, the close button and the
// backdrop ask before dropping them, and so does the browser before a reload or the window
// closing; Cancel drops them.
import type { ComponentProps, ReactNode } from "react";
import { useI18n } from "../i18n/I18nProvider";
import { Modal } from "./Modal";
import { confirmDropChanges } from "./unsaved-close";

export function FormDialog({
  busy,
  error,
  onClose,
  onSubmit,
  submitLabel,
  submitTestId,
  submitDisabled = false,
  danger = false,
  extraButtons,
  unsaved = null,
  children,
  ...modal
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
  /** The name of what the fields edit when they differ from what was stored, else null. */
  unsaved?: string | null;
  children: ReactNode;
} & Omit<ComponentProps<typeof Modal>, "footer" | "look" | "confirmClose" | "unsaved">) {
  const { tr, trf } = useI18n();
  const footer = (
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
  );
  return (
    <Modal
      {...modal}
      busy={busy}
      onClose={onClose}
      confirmClose={() => confirmDropChanges(trf, unsaved)}
      unsaved={unsaved}
      footer={footer}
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
