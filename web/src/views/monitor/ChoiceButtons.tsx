// A row of buttons of which one is chosen: the monitor's filter chips and tabs, the chosen one
// marked "active".
import type { ReactNode } from "react";

export interface Choice<T extends string> {
  id: T;
  label: ReactNode;
  testId?: string;
}

export function ChoiceButtons<T extends string>({
  choices,
  value,
  onChange,
  className = "mon-chip",
  role,
}: {
  choices: readonly Choice<T>[];
  value: T | null;
  onChange: (id: T) => void;
  /** Each button's class; the chosen one adds "active". */
  className?: string;
  role?: "tab";
}) {
  return (
    <>
      {choices.map((choice) => (
        <button
          key={choice.id}
          role={role}
          className={value === choice.id ? `${className} active` : className}
          data-testid={choice.testId}
          onClick={() => onChange(choice.id)}
        >
          {choice.label}
        </button>
      ))}
    </>
  );
}
