// A text box that acts on its keys: Enter runs `onEnter` (a new name is taken), Escape runs
// `onEscape` (the box is given up). Both are left to an input method while it composes (its Enter
// takes the composed text, its Escape drops it). Every other prop is the text box's own.
import type { ComponentProps } from "react";
import { isComposing } from "../helpers/keyboard";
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
        if (isComposing(event)) return;
        if (event.key === "Enter") onEnter();
        if (event.key === "Escape") onEscape?.();
      }}
    />
  );
}
