// The e-signature forms' labelled controls: the label's text, then its text box, text area or
// drop-down, in one plain label (the cards stack the two).
import type { ComponentProps, ReactNode } from "react";
import { Select } from "../../components/Select";
import { TextArea, TextInput } from "../../components/TextInput";

export function LabelledInput({ label, ...rest }: { label: ReactNode } & ComponentProps<typeof TextInput>) {
  return (
    <label>
      {label}
      <TextInput {...rest} />
    </label>
  );
}

export function LabelledArea({ label, ...rest }: { label: ReactNode } & ComponentProps<typeof TextArea>) {
  return (
    <label>
      {label}
      <TextArea {...rest} />
    </label>
  );
}

export function LabelledSelect<T extends string>({
  label,
  ...rest
}: { label: ReactNode } & ComponentProps<typeof Select<T>>) {
  return (
    <label>
      {label}
      <Select {...rest} />
    </label>
  );
}
