// A drop-down of fixed choices: each option a value and its label; reports the chosen value.
import type { ReactNode, SelectHTMLAttributes } from "react";

export interface SelectOption<T extends string> {
  value: T;
  label: ReactNode;
  disabled?: boolean;
}

export function Select<T extends string>({
  value,
  options,
  onChange,
  testId,
  ...rest
}: {
  value: T;
  options: readonly SelectOption<T>[];
  onChange: (value: T) => void;
  testId?: string;
} & Omit<SelectHTMLAttributes<HTMLSelectElement>, "value" | "onChange">) {
  return (
    <select
      {...rest}
      data-testid={testId}
      value={value}
      onChange={(event) => {
        const chosen = event.target.value as T;
        // The drop-down shows `value`, as React keeps a controlled one: the choice shows once the
        // owner takes it (its next render), and a choice it refuses or has yet to confirm (a
        // change the service refused) does not stay on show. Preact alone would leave it there.
        event.target.value = value;
        onChange(chosen);
      }}
    >
      {options.map((option) => (
        <option key={option.value} value={option.value} disabled={option.disabled}>
          {option.label}
        </option>
      ))}
    </select>
  );
}
