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
        onChange={(event) => {
          const ticked = event.target.checked;
          // The box shows `checked`, as React keeps a controlled one: the new state shows once the
          // owner takes it (its next render), and a change it refuses or has yet to confirm (a
          // switch the service refused) does not stay on show. Preact alone would leave it there.
          event.target.checked = checked;
          onChange(ticked);
        }}
      />
      {label}
    </label>
  );
}
