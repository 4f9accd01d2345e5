// The columns view of the picker: a stack of folder columns, each showing one folder's entries;
// choosing a folder opens it in a new column after the chosen one, and choosing a file marks it
// in its column and closes the columns after it.
import type { FileEntry } from "../commander/pane-rules";
import type { SearchHit } from "./browse-api";

export interface PickerColumn {
  uri: string;
  entries: FileEntry[];
  /** The location chosen in this column (the folder opened after it, or the chosen file). */
  chosen: string | null;
}

/** A new stack with the listed folder as its only column. */
export function startColumns(uri: string, entries: readonly FileEntry[]): PickerColumn[] {
  return [{ uri, entries: [...entries], chosen: null }];
}

/** The stack after `folder` of column `index` was opened and listed as `entries`. */
export function openInColumns(
  stack: readonly PickerColumn[],
  index: number,
  folder: string,
  entries: readonly FileEntry[],
): PickerColumn[] {
  if (index < 0 || index >= stack.length) return [...stack];
  const kept = stack.slice(0, index + 1).map((column, at) => (at === index ? { ...column, chosen: folder } : column));
  return [...kept, { uri: folder, entries: [...entries], chosen: null }];
}

/** The stack after file `uri` of column `index` was chosen: the columns after it close. */
export function chooseInColumn(stack: readonly PickerColumn[], index: number, uri: string): PickerColumn[] {
  if (index < 0 || index >= stack.length) return [...stack];
  return stack.slice(0, index + 1).map((column, at) => (at === index ? { ...column, chosen: uri } : column));
}

/** The folder the columns view stands in: the last column's. */
export function activeColumnFolder(stack: readonly PickerColumn[]): string | null {
  return stack.length > 0 ? stack[stack.length - 1].uri : null;
}

/** A search hit as a listing entry, keeping where it was found. */
export interface SearchEntry extends FileEntry {
  source_label: string;
  transport: string;
}

export function searchEntries(answer: unknown): SearchEntry[] {
  const list = Array.isArray(answer) ? answer : [];
  return list
    .map((hit: Partial<SearchHit>) => ({
      uri: String(hit.uri ?? ""),
      name: String(hit.name ?? ""),
      path: String(hit.local_uri || hit.uri || ""),
      extension: String(hit.extension ?? ""),
      is_dir: Boolean(hit.is_dir),
      is_archive: false,
      size: Number(hit.size ?? 0),
      modified_ms: Number(hit.modified_ms ?? 0),
      source_label: String(hit.source_label ?? ""),
      transport: String(hit.transport ?? ""),
    }))
    .filter((entry) => entry.uri !== "");
}

type Tr = (hu: string, en: string) => string;

/** The shown name of a quick place: the well-known folders of this machine in the interface's
 *  language, any other place under the service's label. */
export function quickPlaceLabel(place: { id: string; label: string; kind?: string }, tr: Tr): string {
  if (place.label === "Home" && place.id === "home") return tr("Saját mappa", "Home");
  switch (place.id) {
    case "desktop":
      return tr("Asztal", "Desktop");
    case "downloads":
      return place.label === "Downloads" ? tr("Letöltések", "Downloads") : place.label;
    case "documents":
      return place.label === "Documents" ? tr("Dokumentumok", "Documents") : place.label;
    case "pictures":
      return place.label === "Pictures" ? tr("Képek", "Pictures") : place.label;
    default:
      return place.label;
  }
}
