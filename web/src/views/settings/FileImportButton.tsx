// A button that asks for one file through a hidden file box and hands the chosen file on; the box
// is emptied at once, so that choosing the same file again reads it again.
import { useRef, type ReactNode } from "react";

export function FileImportButton({
  label,
  accept,
  testId,
  disabled,
  onFile,
}: {
  label: ReactNode;
  accept: string;
  /** The test id, on the file box. */
  testId?: string;
  disabled?: boolean;
  onFile: (file: File) => void;
}) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <button type="button" disabled={disabled} onClick={() => input.current?.click()}>
        {label}
      </button>
      <input
        ref={input}
        type="file"
        accept={accept}
        hidden
        data-testid={testId}
        onChange={(event) => {
          const file = event.target.files?.[0];
          event.target.value = "";
          if (file) onFile(file);
        }}
      />
    </>
  );
}
