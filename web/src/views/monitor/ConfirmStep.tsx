// The monitor's confirm step before a harmful action: the question, the action and Cancel.
import type { ReactNode } from "react";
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
  return (
    <div className={className} data-testid={testId}>
      <p>{question}</p>
      <button className="mon-chip danger" data-testid={confirmTestId} disabled={confirmDisabled} onClick={onConfirm}>
        {confirmLabel}
      </button>
      <button className="mon-chip" onClick={onCancel}>
        {tr("Mégse", "Cancel")}
      </button>
    </div>
  );
}
