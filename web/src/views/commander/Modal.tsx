// The commander's dialog box: a backdrop that closes it unless a request runs, Escape likewise.
import { useEffect, type ReactNode } from "react";

export function Modal({ title, testId, busy = false, onClose, children, wide = false, footer }: {
  title: ReactNode; testId: string; busy?: boolean; onClose: () => void; children: ReactNode; wide?: boolean; footer?: ReactNode;
}) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !busy) {
        event.stopPropagation();
        onClose();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [busy, onClose]);
  return (
    <div className="fc-backdrop" onMouseDown={(event) => { if (event.target === event.currentTarget && !busy) onClose(); }}>
      <div className={`fc-modal${wide ? " fc-modal-wide" : ""}`} role="dialog" aria-modal="true" data-testid={testId}>
        <header className="fc-modal-head"><h3>{title}</h3><button type="button" className="icon-button" aria-label="×" onClick={() => !busy && onClose()}>×</button></header>
        <div className="fc-modal-body">{children}</div>
        {footer && <footer className="fc-modal-foot">{footer}</footer>}
      </div>
    </div>
  );
}

export function errorText(error: unknown): string {
  if (error && typeof error === "object" && "message" in error) return String((error as { message: unknown }).message);
  return String(error);
}
