// A one-line text box and a text area that report their text, not the event.
import type { InputHTMLAttributes, TextareaHTMLAttributes } from "react";

/** A text control's props: its text, what to call with a new text, a test id, and the element's own. */
type TextProps<Attributes> = {
  value: string;
  onValue: (value: string) => void;
  testId?: string;
} & Omit<Attributes, "value" | "onChange">;

export function TextInput({ value, onValue, testId, ...rest }: TextProps<InputHTMLAttributes<HTMLInputElement>>) {
  return <input {...rest} data-testid={testId} value={value} onChange={(event) => onValue(event.target.value)} />;
}

export function TextArea({ value, onValue, testId, ...rest }: TextProps<TextareaHTMLAttributes<HTMLTextAreaElement>>) {
  return <textarea {...rest} data-testid={testId} value={value} onChange={(event) => onValue(event.target.value)} />;
}
