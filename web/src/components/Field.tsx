// A labelled form field: the label text above its control, in the dialogs' field style.
import type { ReactNode } from "react";

export function Field({
  label,
  children,
  className,
  testId,
}: {
  label: ReactNode;
  children: ReactNode;
  className?: string;
  testId?: string;
}) {
  return (
    <label className={className ? `fc-field ${className}` : "fc-field"} data-testid={testId}>
      {label}
      {children}
    </label>
  );
}
