// A button that shows only an icon (class "pj-icon" unless told otherwise); `label` is its
// accessible name. It never submits a form.
import type { ButtonHTMLAttributes, ReactNode } from "react";

export function IconButton({
  label,
  testId,
  className = "pj-icon",
  children,
  ...rest
}: {
  label?: string;
  testId?: string;
  className?: string;
  children: ReactNode;
} & Omit<ButtonHTMLAttributes<HTMLButtonElement>, "className" | "type" | "children">) {
  return (
    <button {...rest} type="button" className={className} data-testid={testId} aria-label={label}>
      {children}
    </button>
  );
}
