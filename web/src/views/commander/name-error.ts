// The words for a new entry's name that cannot be one entry of its folder, shared by every place
// that makes a file from a typed name (the new-file dialog, the editor's tree and its Save As).
import { invalidName } from "./new-file-rules";

/** The message for a refused name in the page's language, or null when the name can be used. */
export function nameErrorText(name: string, tr: (hu: string, en: string) => string): string | null {
  const invalid = invalidName(name);
  if (invalid === "empty") return tr("Adj meg érvényes fájlnevet.", "Please enter a valid file name.");
  if (invalid === "slash")
    return tr("A fájlnév nem tartalmazhat / vagy \\ karaktert.", "File name cannot contain / or \\ characters.");
  return null;
}
