// The studio's plain text buttons (class "pj-btn"; the main action also "primary", a
// destructive one "danger"), one per action, in the order given.
import type { ReactNode } from "react";

export interface StudioAction {
  label: ReactNode;
  onClick: () => void;
  testId?: string;
  primary?: boolean;
  danger?: boolean;
  /** Whether this button waits, beside the row's own `disabled` (a save that runs). */
  disabled?: boolean;
}

function studioButtonClass(action: Pick<StudioAction, "primary" | "danger">): string {
  return `pj-btn${action.primary ? " primary" : ""}${action.danger ? " danger" : ""}`;
}

export function StudioButtons({ actions, disabled }: { actions: readonly StudioAction[]; disabled?: boolean }) {
  return actions.map((action, index) => (
    <button
      key={action.testId ?? index}
      className={studioButtonClass(action)}
      data-testid={action.testId}
      disabled={disabled || action.disabled}
      onClick={action.onClick}
    >
      {action.label}
    </button>
  ));
}
