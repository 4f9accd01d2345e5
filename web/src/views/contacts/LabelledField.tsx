// A field of the contacts' and the organisation chart's dialogs: its label above its control,
// in the directory's field style.
import type { ReactNode } from "react";

export function LabelledField({ label, children }: { label: ReactNode; children: ReactNode }) {
  return (
    <label className="ct-field">
      <span>{label}</span>
      {children}
    </label>
  );
}
