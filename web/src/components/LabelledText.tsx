// A text box or a text area with its name before it, in one label: clicking the name focuses the
// box. `labelClassName` styles the label; every other prop is the box's own.
import type { ComponentProps, ReactNode } from "react";
import { TextArea, TextInput } from "./TextInput";

interface LabelProps {
  label: ReactNode;
  labelClassName?: string;
}

export function LabelledTextInput({ label, labelClassName, ...input }: LabelProps & ComponentProps<typeof TextInput>) {
  return (
    <label className={labelClassName}>
      {label}
      <TextInput {...input} />
    </label>
  );
}

export function LabelledTextArea({ label, labelClassName, ...area }: LabelProps & ComponentProps<typeof TextArea>) {
  return (
    <label className={labelClassName}>
      {label}
      <TextArea {...area} />
    </label>
  );
}
