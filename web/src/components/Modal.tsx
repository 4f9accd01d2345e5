// The page's dialog box: a backdrop that closes it unless a request runs; Escape closes it
// and Enter runs its main action (the footer's primary button), as the viewer and the menu do.
import type { ReactNode } from "react";
import { DialogBox, DialogHead } from "./DialogBox";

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
  return (
    <DialogBox testId={testId} busy={busy} onClose={onClose} className={`fc-modal${wide ? " fc-modal-wide" : ""}`}>
      <DialogHead title={title} busy={busy} onClose={onClose} />
      <div className="fc-modal-body">{children}</div>
      {footer && <footer className="fc-modal-foot">{footer}</footer>}
    </DialogBox>
  );
}
