// A field of the contacts' and the organisation chart's dialogs: its label above its control,
// in the directory's field style.
import type { ReactNode } from "react";
import { LabelledControl } from "../../components/LabelledControl";

export function LabelledField({ label, children }: { label: ReactNode; children: ReactNode }) {
  return (
    <LabelledControl label={<span>{label}</span>} labelClassName="ct-field">
      {children}
    </LabelledControl>
  );
}
