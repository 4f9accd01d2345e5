// A location box and the button beside it that opens the picker for it (a folder icon, and a
// label where given); the caller lays both out in its row. The button never submits a form around
// it.
import { FolderOpen } from "lucide-react";
import type { InputHTMLAttributes, ReactNode } from "react";
import { TextInput } from "./TextInput";

export function PathInput({
  value,
  onValue,
  testId,
  className = "pj-input pj-grow",
  pickTestId,
  pickTitle,
  pickLabel,
  pickAriaLabel,
  pickClassName = "pj-btn",
  onPick,
  ...rest
}: {
  value: string;
  onValue: (value: string) => void;
  testId?: string;
  className?: string;
  pickTestId?: string;
  pickTitle?: string;
  pickLabel?: ReactNode;
  pickAriaLabel?: string;
  pickClassName?: string;
  onPick: () => void;
} & Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange" | "className">) {
  return (
    <>
      <TextInput {...rest} className={className} testId={testId} value={value} onValue={onValue} />
      <button
        type="button"
        className={pickClassName || undefined}
        data-testid={pickTestId}
        title={pickTitle}
        aria-label={pickAriaLabel}
        onClick={onPick}
      >
        <FolderOpen size={14} />
        {pickLabel && <> {pickLabel}</>}
      </button>
    </>
  );
}
