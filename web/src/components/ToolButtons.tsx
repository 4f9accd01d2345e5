// A row of small tool buttons, each an icon with its title as the tooltip and accessible name;
// a tool without an action is left out, so a list can name tools that only some screens have.
import type { ReactNode } from "react";

export interface Tool {
  title: string;
  icon: ReactNode;
  /** The action; a tool without one is not shown. */
  onClick?: () => void;
  testId?: string;
  /** Shown but not pressable (nothing to go back to, no parent folder, ...). */
  disabled?: boolean;
}

export function ToolButtons({ tools, buttonClassName }: { tools: readonly Tool[]; buttonClassName?: string }) {
  return (
    <>
      {tools.map(
        (tool) =>
          tool.onClick && (
            <button
              key={tool.testId ?? tool.title}
              type="button"
              className={buttonClassName}
              data-testid={tool.testId}
              title={tool.title}
              disabled={tool.disabled}
              onClick={tool.onClick}
            >
              {tool.icon}
            </button>
          ),
      )}
    </>
  );
}
