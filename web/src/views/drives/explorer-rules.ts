// The catalogued tree of a drive as folders and files of one level: folder totals, order and
// bar widths.

export interface DriveFileEntry {
  rel_path: string;
  name: string;
  is_dir: boolean;
  size: number;
  explicit_rule?: string | null;
  effective_mode?: string;
}

export interface ExplorerLevel {
  folders: Array<{ name: string; path: string; bytes: number; files: number; bar: number }>;
  files: DriveFileEntry[];
}

const normalise = (path: string) => path.replace(/\\/g, "/").replace(/^\/+/, "");

export function explorerLevel(entries: readonly DriveFileEntry[], folder: string): ExplorerLevel {
  const trimmed = folder.replace(/\/+$/, "");
  const prefix = trimmed ? `${trimmed}/` : "";
  const folders = new Map<string, { bytes: number; files: number }>();
  const files: DriveFileEntry[] = [];
  for (const entry of entries) {
    const path = normalise(entry.rel_path);
    if (!path.startsWith(prefix)) continue;
    const rest = path.slice(prefix.length);
    if (!rest) continue;
    const slash = rest.indexOf("/");
    if (slash >= 0) {
      const name = rest.slice(0, slash);
      const child = folders.get(name) ?? { bytes: 0, files: 0 };
      if (!entry.is_dir) {
        child.bytes += entry.size;
        child.files += 1;
      }
      folders.set(name, child);
    } else if (entry.is_dir) {
      if (!folders.has(rest)) folders.set(rest, { bytes: 0, files: 0 });
    } else {
      files.push(entry);
    }
  }
  files.sort((a, b) => b.size - a.size);
  const list = [...folders.entries()].map(([name, total]) => ({ name, path: prefix + name, ...total, bar: 0 }));
  list.sort((a, b) => b.bytes - a.bytes || a.name.localeCompare(b.name));
  const largest = Math.max(
    1,
    list.length ? Math.max(...list.map((f) => f.bytes)) : Math.max(0, ...files.map((f) => f.size)),
  );
  for (const item of list) item.bar = Math.max(3, Math.round((item.bytes / largest) * 100));
  return { folders: list, files };
}

/** The absolute path of a catalogued folder on a drive, in the mount path's separator. */
export function absoluteFolder(mountPath: string, folder: string): string {
  const separator = mountPath.includes("\\") ? "\\" : "/";
  const base = mountPath.replace(/[\\/]+$/, "");
  return `${base}${separator}${folder.split("/").join(separator)}`;
}
