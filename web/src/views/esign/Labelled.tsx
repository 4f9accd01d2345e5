// The e-signature forms' labelled controls: the label's text, then its text box, text area or
// drop-down, in one plain label (the cards stack the two).
import type { ComponentProps, ComponentType, ReactNode } from "react";
import { Select } from "../../components/Select";
import { TextArea, TextInput } from "../../components/TextInput";

function Labelled({ label, children }: { label: ReactNode; children: ReactNode }) {
  return (
    <label>
      {label}
      {children}
    </label>
  );
}

/** A control with a `label` prop added, shown through `Labelled`. */
function labelled<Props extends object>(Control: ComponentType<Props>) {
  return ({ label, ...rest }: { label: ReactNode } & Props) => (
    <Labelled label={label}>
      <Control {...(rest as Props)} />
    </Labelled>
  );
}

export const LabelledInput = labelled(TextInput);
export const LabelledArea = labelled(TextArea);

// A drop-down keeps its own value type, which a plain component type would lose.
export function LabelledSelect<T extends string>({
  label,
  ...rest
}: { label: ReactNode } & ComponentProps<typeof Select<T>>) {
  return (
    <Labelled label={label}>
      <Select {...rest} />
    </Labelled>
  );
}
