// The star of a contact: pressed while the contact is starred.
import { Star } from "lucide-react";
import { useI18n } from "../../i18n/I18nProvider";

export function StarButton({
  starred,
  testId,
  size,
  onClick,
}: {
  starred: boolean;
  testId: string;
  size: number;
  onClick: () => void;
}) {
  const { tr } = useI18n();
  return (
    <button
      type="button"
      className={`icon-button ct-star${starred ? " active" : ""}`}
      data-testid={testId}
      aria-pressed={starred}
      aria-label={tr("Csillag", "Star")}
      onClick={onClick}
    >
      <Star size={size} aria-hidden="true" fill={starred ? "currentColor" : "none"} />
    </button>
  );
}
