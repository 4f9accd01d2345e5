// The frame of a dialog box: the backdrop, which closes the dialog when pressed unless a request
// runs, and the box with the dialog's keys and focus; and the standard header with its title and
// close button. Modal puts them together with a body and a footer; a dialog laid out its own way
// (the viewer, the copy dialog, the file picker) fills the box itself.
import { useRef, type HTMLAttributes, type ReactNode } from "react";
import { useDialogKeys } from "./dialog-keys";
import "./components.css";

export function DialogBox({
  testId,
  busy = false,
  onClose,
  enterKey = true,
  className = "fc-modal",
  outside,
  children,
  ...rest
}: {
  testId: string;
  busy?: boolean;
  onClose: () => void;
  /** Whether Enter typed in the dialog runs its primary button. */
  enterKey?: boolean;
  /** The classes of the box. */
  className?: string;
  /** Drawn on the backdrop after the box (a picker the dialog opened). */
  outside?: ReactNode;
  children: ReactNode;
} & Omit<HTMLAttributes<HTMLDivElement>, "className" | "children" | "role">) {
  const box = useRef<HTMLDivElement | null>(null);
  useDialogKeys(box, onClose, busy, enterKey);
  return (
    <div
      className="fc-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget && !busy) onClose();
      }}
    >
      <div {...rest} ref={box} className={className} role="dialog" aria-modal="true" data-testid={testId}>
        {children}
      </div>
      {outside}
    </div>
  );
}

/** The dialog's header: the title, what the dialog adds beside it, and the close button. */
export function DialogHead({
  title,
  busy = false,
  onClose,
  closeTestId,
  children,
}: {
  title: ReactNode;
  busy?: boolean;
  onClose: () => void;
  closeTestId?: string;
  children?: ReactNode;
}) {
  return (
    <header className="fc-modal-head">
      <h3>{title}</h3>
      {children}
      <button
        type="button"
        className="icon-button"
        aria-label="×"
        data-testid={closeTestId}
        onClick={() => !busy && onClose()}
      >
        ×
      </button>
    </header>
  );
}
