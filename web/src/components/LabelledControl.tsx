// A control with its name before it, in one label: clicking the name focuses the control.
// `labelClassName` styles the label.
import type { ComponentType, ReactNode } from "react";

export interface LabelProps {
  label: ReactNode;
  labelClassName?: string;
}

export function LabelledControl({ label, labelClassName, children }: LabelProps & { children: ReactNode }) {
  return (
    <label className={labelClassName}>
      {label}
      {children}
    </label>
  );
}

/** The control with `label` and `labelClassName` props added; every other prop is the control's own. */
export function labelled<Props extends object>(Control: ComponentType<Props>) {
  return function Labelled({ label, labelClassName, ...control }: LabelProps & Props) {
    return (
      <LabelledControl label={label} labelClassName={labelClassName}>
        <Control {...(control as Props)} />
      </LabelledControl>
    );
  };
}
