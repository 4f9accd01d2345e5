// The shell's dialog box (about, help, settings, marketplace, the guided tour): a backdrop that
// closes it, a head with the title, its own buttons and a close button, and the body below.
// Escape closes it while it is the dialog on top; the focus stays inside it while it is open.
import { X } from "lucide-react";
import { useRef, type ReactNode } from "react";
import { useModalDialog } from "../components/dialog-focus";

export function PageDialog({
  className,
  testId,
  backdropTestId,
  label,
  title,
  before,
  actions,
  closeLabel,
  onClose,
  children,
}: {
  /** The box's own class beside "modal". */
  className: string;
  testId?: string;
  backdropTestId?: string;
  /** The dialog's accessible name, where its title is not text. */
  label?: string;
  title: ReactNode;
  /** Shown before the title (a logo). */
  before?: ReactNode;
  /** Buttons between the title and the close button. */
  actions?: ReactNode;
  closeLabel: string;
  onClose: () => void;
  children: ReactNode;
}) {
  const box = useRef<HTMLDivElement | null>(null);
  useModalDialog(box, onClose);
  return (
    <div
      className="modal-backdrop"
      data-testid={backdropTestId}
      onMouseDown={(event) => event.target === event.currentTarget && onClose()}
    >
      <div
        ref={box}
        className={`modal ${className}`}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        data-testid={testId}
      >
        <div className="modal-head">
          {before}
          <h2>{title}</h2>
          {actions}
          <button type="button" className="icon-button" onClick={onClose} aria-label={closeLabel}>
            <X size={16} />
          </button>
        </div>
        {children}
      </div>
    </div>
  );
}
