// The refresh button of a view's header: the circling arrows alone, named "Refresh" for
// assistive technology. It never submits a form.
import { RefreshCw } from "lucide-react";
import { useI18n } from "../i18n/I18nProvider";

export function RefreshButton({
  onClick,
  className,
  testId,
}: {
  onClick: () => void;
  className?: string;
  testId?: string;
}) {
  const { tr } = useI18n();
  return (
    <button
      type="button"
      className={className}
      data-testid={testId}
      aria-label={tr("Frissítés", "Refresh")}
      onClick={onClick}
    >
      <RefreshCw size={14} aria-hidden="true" />
    </button>
  );
}
