// Buttons that choose one of a few values (a mode, a filter, an inline tab): one button a choice,
// the chosen one marked "on". Only the buttons: the caller lays them out in its own row.
import type { ReactNode } from "react";

export interface Choice<T extends string> {
  id: T;
  label: ReactNode;
  testId?: string;
  title?: string;
  disabled?: boolean;
}

export function ChoiceButtons<T extends string>({
  choices,
  value,
  onChange,
  disabled = false,
}: {
  choices: readonly Choice<T>[];
  value: T;
  onChange: (id: T) => void;
  disabled?: boolean;
}) {
  return (
    <>
      {choices.map((choice) => (
        <button
          key={choice.id}
          type="button"
          className={choice.id === value ? "on" : ""}
          data-testid={choice.testId}
          title={choice.title}
          disabled={disabled || choice.disabled}
          onClick={() => onChange(choice.id)}
        >
          {choice.label}
        </button>
      ))}
    </>
  );
}
