// One node of the automation studio's flow (the trigger, the conditions gate, a step): its number
// or count, its title and the line under it, in the colour of its column; the open node is
// marked selected. A step node carries its place and kind for the page's tests and styles.
import type { ReactNode } from "react";

export function FlowNode({
  column,
  selected,
  badge,
  title,
  subtitle,
  testId,
  index,
  kind,
  onClick,
}: {
  column: "when" | "if" | "then";
  selected: boolean;
  badge: ReactNode;
  title: ReactNode;
  subtitle: ReactNode;
  testId: string;
  index?: number;
  kind?: string;
  onClick: () => void;
}) {
  return (
    <button
      className={`ru-node ${column}${selected ? " selected" : ""}`}
      data-testid={testId}
      data-index={index}
      data-kind={kind}
      onClick={onClick}
    >
      <span className="ru-node-badge">{badge}</span>
      <strong>{title}</strong>
      <span className="ru-muted">{subtitle}</span>
    </button>
  );
}
