// A row of tabs: one button a tab, the chosen one aria-selected and marked by a class ("active"
// unless the view's sheet names it otherwise).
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
  tabClassName,
  activeClassName = "active",
}: {
  tabs: readonly Tab<T>[];
  value: T;
  onChange: (id: T) => void;
  className?: string;
  testId?: string;
  /** The element around the buttons ("nav" where the strip is the view's navigation). */
  as?: "div" | "nav";
  ariaLabel?: string;
  /** The class every tab button carries. */
  tabClassName?: string;
  /** The class of the chosen tab. */
  activeClassName?: string;
}) {
  return (
    <Box className={className} role="tablist" data-testid={testId} aria-label={ariaLabel}>
      {tabs.map((tab) => (
        <button
          key={tab.id}
          type="button"
          role="tab"
          aria-selected={tab.id === value}
          className={[tabClassName, tab.id === value ? activeClassName : ""].filter(Boolean).join(" ")}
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
