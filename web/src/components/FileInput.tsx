// A file chooser that hands over the chosen files and then empties itself, so that choosing the
// same file again reports it again.
import type { InputHTMLAttributes, Ref } from "react";

export function FileInput({
  onFiles,
  testId,
  inputRef,
  ...rest
}: {
  /** The chosen files, none when the choice was cancelled. */
  onFiles: (files: File[]) => void;
  testId?: string;
  inputRef?: Ref<HTMLInputElement>;
} & Omit<InputHTMLAttributes<HTMLInputElement>, "type" | "value" | "onChange">) {
  return (
    <input
      {...rest}
      ref={inputRef}
      type="file"
      data-testid={testId}
      onChange={(event) => {
        onFiles(Array.from(event.target.files ?? []));
        event.target.value = "";
      }}
    />
  );
}
