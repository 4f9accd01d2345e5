// For tests: a listed entry of a folder as the service reports it. Never part of the page.
import { isArchiveName, type FileEntry } from "./pane-rules";

export function fileEntry(
  name: string,
  options: { folder?: string; isDir?: boolean; size?: number; uri?: string } = {},
): FileEntry {
  const isDir = options.isDir ?? false;
  const path = `${options.folder ?? "/home/u"}/${name}`;
  return {
    uri: options.uri ?? `local://${path}`,
    name,
    path,
    extension: !isDir && name.includes(".") ? name.split(".").pop()! : "",
    is_dir: isDir,
    is_archive: !isDir && isArchiveName(name),
    size: options.size ?? 10,
    modified_ms: 0,
  };
}
