// A text box that acts on its keys: Enter runs `onEnter` (a new name is taken), Escape runs
// `onEscape` (the box is given up). Every other prop is the text box's own.
import type { ComponentProps } from "react";
import { TextInput } from "./TextInput";

export function EnterInput({
  onEnter,
  onEscape,
  ...rest
}: ComponentProps<typeof TextInput> & { onEnter: () => void; onEscape?: () => void }) {
  return (
    <TextInput
      {...rest}
      onKeyDown={(event) => {
        if (event.key === "Enter") onEnter();
        if (event.key === "Escape") onEscape?.();
      }}
    />
  );
}
