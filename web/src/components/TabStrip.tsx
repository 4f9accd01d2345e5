// A row of tabs: one button a tab, the chosen one marked "active" and aria-selected.
import type { ReactNode } from "react";

export interface Tab<T extends string> {
  id: T;
  label: ReactNode;
  testId?: string;
  title?: string;
  disabled?: boolean;
}

export function TabStrip<T extends string>({
  tabs,
  value,
  onChange,
  className,
  testId,
  as: Box = "div",
  ariaLabel,
}: {
  tabs: readonly Tab<T>[];
  value: T;
  onChange: (id: T) => void;
  className?: string;
  testId?: string;
  /** The element around the buttons ("nav" where the strip is the view's navigation). */
  as?: "div" | "nav";
  ariaLabel?: string;
}) {
  return (
    <Box className={className} role="tablist" data-testid={testId} aria-label={ariaLabel}>
      {tabs.map((tab) => (
        <button
          key={tab.id}
          type="button"
          role="tab"
          aria-selected={tab.id === value}
          className={tab.id === value ? "active" : ""}
          data-testid={tab.testId}
          title={tab.title}
          disabled={tab.disabled}
          onClick={() => onChange(tab.id)}
        >
          {tab.label}
        </button>
      ))}
    </Box>
  );
}
