// The commander's own records: its dialogs, the in-app clipboard and how a pane is loaded.
import type { ArchiveRequest } from "./OpsDialogs";
import type { FileEntry } from "./pane-rules";
import type { Side } from "./pane-state";

export type Dialog =
  | { kind: "mkdir"; side: Side; folder: string }
  | { kind: "rename"; side: Side; entry: FileEntry }
  | { kind: "delete"; side: Side; uris: string[] }
  | { kind: "archive"; side: Side; request: ArchiveRequest }
  | { kind: "newfile"; side: Side; mode: "md" | "custom" }
  | { kind: "viewer"; entry: FileEntry; mode: "view" | "edit" }
  | { kind: "compare" }
  | { kind: "multi-rename"; uris: string[] }
  | { kind: "copy"; mode: "copy" | "move"; sources: string[]; dest: string }
  | { kind: "info"; entry: FileEntry };

export interface Clipboard {
  mode: "copy" | "cut";
  uris: string[];
}

export interface LoadOptions {
  showHidden?: boolean;
  addHistory?: boolean;
  keepPosition?: boolean;
}
