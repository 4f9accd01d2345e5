// A one-line text box and a text area that report their text, not the event.
import type { InputHTMLAttributes, TextareaHTMLAttributes } from "react";

export function TextInput({
  value,
  onValue,
  testId,
  ...rest
}: {
  value: string;
  onValue: (value: string) => void;
  testId?: string;
} & Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange">) {
  return <input {...rest} data-testid={testId} value={value} onChange={(event) => onValue(event.target.value)} />;
}

export function TextArea({
  value,
  onValue,
  testId,
  ...rest
}: {
  value: string;
  onValue: (value: string) => void;
  testId?: string;
} & Omit<TextareaHTMLAttributes<HTMLTextAreaElement>, "value" | "onChange">) {
  return <textarea {...rest} data-testid={testId} value={value} onChange={(event) => onValue(event.target.value)} />;
}
