// A text box or a text area with its name before it, in one label: clicking the name focuses the
// box. `labelClassName` styles the label; every other prop is the box's own.
import type { ComponentProps, ComponentType, ReactNode } from "react";
import { TextArea, TextInput } from "./TextInput";

interface LabelProps {
  label: ReactNode;
  labelClassName?: string;
}

/** The control inside a label that shows its name first. */
function labelled<Props extends object>(Control: ComponentType<Props>) {
  return function Labelled({ label, labelClassName, ...control }: LabelProps & Props) {
    return (
      <label className={labelClassName}>
        {label}
        <Control {...(control as Props)} />
      </label>
    );
  };
}

export const LabelledTextInput = labelled<ComponentProps<typeof TextInput>>(TextInput);
export const LabelledTextArea = labelled<ComponentProps<typeof TextArea>>(TextArea);
