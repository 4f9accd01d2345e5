// The page's dialog box: a backdrop that closes it unless a request runs; Escape closes it
// and Enter runs its main action (the footer's primary button), as the viewer and the menu do.
import { useRef, type ReactNode } from "react";
import { useDialogKeys } from "./dialog-keys";
import "./components.css";

export function Modal({
  title,
  testId,
  busy = false,
  onClose,
  children,
  wide = false,
  footer,
}: {
  title: ReactNode;
  testId: string;
  busy?: boolean;
  onClose: () => void;
  children: ReactNode;
  wide?: boolean;
  footer?: ReactNode;
}) {
  const box = useRef<HTMLDivElement | null>(null);
  useDialogKeys(box, onClose, busy);
  return (
    <div
      className="fc-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget && !busy) onClose();
      }}
    >
      <div
        ref={box}
        className={`fc-modal${wide ? " fc-modal-wide" : ""}`}
        role="dialog"
        aria-modal="true"
        data-testid={testId}
      >
        <header className="fc-modal-head">
          <h3>{title}</h3>
          <button type="button" className="icon-button" aria-label="×" onClick={() => !busy && onClose()}>
            ×
          </button>
        </header>
        <div className="fc-modal-body">{children}</div>
        {footer && <footer className="fc-modal-foot">{footer}</footer>}
      </div>
    </div>
  );
}
