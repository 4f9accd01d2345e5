// A labelled tick box: the box, then its text, in one label; reports the new state.
import type { InputHTMLAttributes, ReactNode } from "react";

export function Checkbox({
  checked,
  onChange,
  label,
  testId,
  className = "fc-check",
  labelTitle,
  ...rest
}: {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: ReactNode;
  /** The test id, on the box itself. */
  testId?: string;
  className?: string;
  labelTitle?: string;
} & Omit<InputHTMLAttributes<HTMLInputElement>, "checked" | "onChange" | "type" | "className">) {
  return (
    <label className={className || undefined} title={labelTitle}>
      <input
        {...rest}
        type="checkbox"
        data-testid={testId}
        checked={checked}
        onChange={(event) => onChange(event.target.checked)}
      />
      {label}
    </label>
  );
}
