// Buttons that choose one of a few values (a mode, a filter, an inline tab): one button a choice,
// the chosen one marked "on" (or the caller's own mark), and with `pressed` each button says
// whether it is the chosen one (aria-pressed). Only the buttons: the caller lays them out in its
// own row.
import type { ReactNode } from "react";

export interface Choice<T extends string> {
  id: T;
  label: ReactNode;
  testId?: string;
  title?: string;
  disabled?: boolean;
}

export interface ChoiceButtonsProps<T extends string> {
  choices: readonly Choice<T>[];
  /** The chosen value; null marks none. */
  value: T | null;
  onChange: (id: T) => void;
  disabled?: boolean;
  /** Each button's class; the chosen one adds `chosenClass`. */
  className?: string;
  chosenClass?: string;
  role?: "tab";
  /** Each button carries aria-pressed: true on the chosen one, false on the others. */
  pressed?: boolean;
}

export function ChoiceButtons<T extends string>({
  choices,
  value,
  onChange,
  disabled = false,
  className = "",
  chosenClass = "on",
  role,
  pressed = false,
}: ChoiceButtonsProps<T>) {
  return (
    <>
      {choices.map((choice) => (
        <button
          key={choice.id}
          type="button"
          role={role}
          aria-pressed={pressed ? choice.id === value : undefined}
          className={[className, choice.id === value && chosenClass].filter(Boolean).join(" ")}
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
