// A one-line text box and a text area that report their text, not the event.
import { useReducer, type InputHTMLAttributes, type TextareaHTMLAttributes } from "react";

/** A text control's props: its text, what to call with a new text, a test id, and the element's own. */
type TextProps<Attributes> = {
  value: string;
  onValue: (value: string) => void;
  testId?: string;
} & Omit<Attributes, "value" | "onChange">;

/**
 * The change handler of a text control that always shows its owner's text. The owner may keep
 * less than was typed (a code field keeps only its digits) and so keep its text unchanged; React
 * then still puts the owner's text back into the box, Preact draws nothing and the box would go
 * on showing the refused characters. Drawing the control again after every change puts the
 * owner's text back.
 */
function useOwnersText(onValue: (value: string) => void) {
  const [, redraw] = useReducer((round: number) => round + 1, 0);
  return (text: string) => {
    onValue(text);
    redraw();
  };
}

export function TextInput({ value, onValue, testId, ...rest }: TextProps<InputHTMLAttributes<HTMLInputElement>>) {
  const change = useOwnersText(onValue);
  return <input {...rest} data-testid={testId} value={value} onChange={(event) => change(event.target.value)} />;
}

export function TextArea({ value, onValue, testId, ...rest }: TextProps<TextareaHTMLAttributes<HTMLTextAreaElement>>) {
  const change = useOwnersText(onValue);
  return <textarea {...rest} data-testid={testId} value={value} onChange={(event) => change(event.target.value)} />;
}
