// A text box or a text area with its name before it, in one label: clicking the name focuses the
// box. `labelClassName` styles the label; every other prop is the box's own.
import type { ComponentProps } from "react";
import { labelled } from "./LabelledControl";
import { TextArea, TextInput } from "./TextInput";

export const LabelledTextInput = labelled<ComponentProps<typeof TextInput>>(TextInput);
export const LabelledTextArea = labelled<ComponentProps<typeof TextArea>>(TextArea);
