// The monitor's confirm step before a harmful action: the question, the action and Cancel. It
// takes the keyboard focus when it appears (on Cancel, so that a second key press does not do
// the harm), keeps Tab inside until it is answered, cancels on Escape and gives the focus back to
// the switch or button that asked when it goes.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useModalDialog } from "../../components/dialog-focus";
import { useI18n } from "../../i18n/I18nProvider";

export function ConfirmStep({
  className,
  testId,
  question,
  confirmLabel,
  confirmTestId,
  confirmDisabled = false,
  onConfirm,
  onCancel,
}: {
  className: string;
  testId: string;
  question: ReactNode;
  confirmLabel: ReactNode;
  confirmTestId?: string;
  confirmDisabled?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  const { tr } = useI18n();
  const box = useRef<HTMLDivElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);
  // The switch or button that asked, read before this step takes the focus.
  const [opener] = useState(() => document.activeElement as HTMLElement | null);
  useModalDialog(box, onCancel);
  useEffect(() => cancel.current?.focus({ preventScroll: true }), []);
  return (
    <div className={className} data-testid={testId} ref={box}>
      <p>{question}</p>
      <button
        className="mon-chip danger"
        data-testid={confirmTestId}
        disabled={confirmDisabled}
        onClick={() => {
          // The focus goes back before the action runs: the action may disable the opener while
          // its save runs, and the view gives the focus back to what had it when the save began.
          if (opener?.isConnected) opener.focus({ preventScroll: true });
          onConfirm();
        }}
      >
        {confirmLabel}
      </button>
      <button className="mon-chip" ref={cancel} onClick={onCancel}>
        {tr("Mégse", "Cancel")}
      </button>
    </div>
  );
}
