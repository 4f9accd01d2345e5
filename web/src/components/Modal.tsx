// The page's dialog box: a backdrop that closes it unless a request runs, a head with the title
// and a close button, and the body. Two looks: "form" (the default: a boxed body and footer;
// Escape closes it and Enter runs its main action, the footer's primary button, as the viewer and
// the menu do) and "page" (the shell's own dialogs, about, help, settings, the marketplace, the
// tour: an h2 title, the body laid straight in the box; Escape closes it while it is the dialog
// opened last, Enter stays with the focused control).
import { X } from "lucide-react";
import { useId, useRef, type ReactNode } from "react";
import { useDialogFocus, useEscapeCloses } from "./dialog-focus";
import { useDialogShortcuts } from "./dialog-keys";
import { useLeavePageGuard } from "./leave-page-guard";
import "./components.css";

const kLooks = {
  form: { backdrop: "fc-backdrop", box: "fc-modal", head: "fc-modal-head" },
  page: { backdrop: "modal-backdrop", box: "modal", head: "modal-head" },
};

export function Modal({
  title,
  testId,
  busy = false,
  onClose,
  children,
  wide = false,
  footer,
  look = "form",
  className,
  label,
  backdropTestId,
  before,
  actions,
  closeLabel,
  closeOnBackdrop = true,
  closeTestId,
  onEscape,
  confirmClose,
  unsaved = null,
}: {
  title: ReactNode;
  testId?: string;
  busy?: boolean;
  onClose: () => void;
  children: ReactNode;
  wide?: boolean;
  footer?: ReactNode;
  look?: keyof typeof kLooks;
  /** The box's own class beside the look's. */
  className?: string;
  /** The dialog's accessible name, where its title is not text. */
  label?: string;
  backdropTestId?: string;
  /** Shown before the title (a logo). */
  before?: ReactNode;
  /** Buttons between the title and the close button. */
  actions?: ReactNode;
  /** The close button's name; the page look shows a cross icon with it. */
  closeLabel?: string;
  /** Whether a press on the backdrop closes it (off for forms whose half-typed input it would drop). */
  closeOnBackdrop?: boolean;
  closeTestId?: string;
  /** What Escape does instead of closing (a dialog that first closes a panel open inside it). */
  onEscape?: () => void;
  /** Asked before Escape, the close button or the backdrop closes it: false keeps it open (a
   *  form whose changes the user chose to keep). */
  confirmClose?: () => boolean;
  /** The name of what the dialog holds edited and not saved, else null: while it is set, a reload
   *  or the window closing asks the browser's question first (the dialog's own close asks
   *  through `confirmClose`). */
  unsaved?: string | null;
}) {
  const box = useRef<HTMLDivElement | null>(null);
  const titleId = useId();
  const page = look === "page";
  useDialogFocus(box);
  useLeavePageGuard(unsaved !== null);
  const leave = () => {
    if (!confirmClose || confirmClose()) onClose();
  };
  useDialogShortcuts(box, onEscape ?? leave, busy, !page);
  useEscapeCloses(box, onEscape ?? leave, page);
  const classes = kLooks[look];
  const Head = page ? "div" : "header";
  const Title = page ? "h2" : "h3";
  return (
    <div
      className={classes.backdrop}
      data-testid={backdropTestId}
      onMouseDown={(event) => {
        if (closeOnBackdrop && event.target === event.currentTarget && !busy) leave();
      }}
    >
      <div
        ref={box}
        className={[classes.box, wide && "fc-modal-wide", className].filter(Boolean).join(" ")}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        aria-labelledby={label ? undefined : titleId}
        data-testid={testId}
      >
        <Head className={classes.head}>
          {before}
          <Title id={titleId}>{title}</Title>
          {actions}
          <button
            type="button"
            className="icon-button"
            aria-label={closeLabel ?? "×"}
            data-testid={closeTestId}
            onClick={() => !busy && leave()}
          >
            {page ? <X size={16} /> : "×"}
          </button>
        </Head>
        {page ? children : <div className="fc-modal-body">{children}</div>}
        {footer && <footer className="fc-modal-foot">{footer}</footer>}
      </div>
    </div>
  );
}
