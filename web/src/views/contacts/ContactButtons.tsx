// The buttons that stand for a contact: its star (pressed while it is starred), a link that
// opens its dossier, and the way from one of its machines into the system monitor.
import { Star } from "lucide-react";
import type { ReactNode } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import type { ModuleHandOver } from "../../shell/views";
import type { EntryKind } from "./directory-rules";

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

export function ContactLink({
  kind,
  id,
  testId,
  onSelect,
  children,
}: {
  kind: EntryKind;
  id: string;
  testId?: string;
  onSelect: (kind: EntryKind, id: string) => void;
  children: ReactNode;
}) {
  return (
    <button type="button" className="link-button" data-testid={testId} onClick={() => onSelect(kind, id)}>
      {children}
    </button>
  );
}

/** Opens the system monitor focused on the named machine. */
export function MonitorButton({
  deviceName,
  testId,
  onOpen,
}: {
  deviceName: string;
  testId: string;
  onOpen: (id: string, handOver?: ModuleHandOver) => void;
}) {
  const { tr } = useI18n();
  return (
    <button type="button" data-testid={testId} onClick={() => onOpen("kelvastrope", { deviceName })}>
      {tr("Rendszerfigyelő", "System monitor")}
    </button>
  );
}
