// The file commander's pure rules: titles, filters, crumbs, history, hotlist and the fallback of
// a vanished folder. No React here, so the tables of the tests reach every rule directly.
import { formatBytes } from "../../helpers/format";
import { isForeignUri } from "../../shell/workspaces";

export { isForeignUri };

export interface FileEntry {
  uri: string;
  name: string;
  path: string;
  extension: string;
  is_dir: boolean;
  is_archive: boolean;
  size: number;
  modified_ms: number;
  badges?: {
    redundancy?: string;
    copy_count?: number;
    has_cloud?: boolean;
    share_mode?: string;
  };
}

export interface Listing {
  uri: string;
  parent_uri: string | null;
  entries: FileEntry[];
  focus_name?: string | null;
}

export interface VolumeInfo {
  id?: string;
  label?: string;
  uri: string;
  mount_path?: string;
  total_bytes?: number;
  available_bytes?: number;
  is_removable?: boolean;
  kind?: string;
}

export interface HotItem {
  uri: string;
  label: string;
}

export const kHotlistKey = "quendrial-hotlist";
export const kHotlistMax = 20;
export const kHistoryMax = 40;

function stripSlashes(uri: string): string {
  return uri.replace(/\/+$/, "");
}

/** The title of a tab, a hotlist label or a pane name in a toast. */
export function tabTitle(uri: string, volumes: readonly VolumeInfo[] | null, lang: string): string {
  const bare = stripSlashes(uri);
  if (volumes) {
    const volume = volumes.find((v) => stripSlashes(v.uri) === bare);
    if (volume?.label) return volume.label;
  }
  if (bare === "local:///storage/emulated/0") return lang === "hu" ? "Belső tárhely" : "Internal Storage";
  const segments = bare.split("/");
  const last = segments[segments.length - 1] ?? "";
  if (last === "" || last.endsWith(":")) return "/";
  return last.length > 18 ? `${last.slice(0, 17)}…` : last;
}

/** A tab's title as drawn: a volume's own label (which follows the page's language), else the
 *  title stored when the tab was made. */
export function shownTabTitle(tab: { uri: string; title: string }, volumes: readonly VolumeInfo[]): string {
  const bare = stripSlashes(tab.uri);
  return volumes.find((v) => stripSlashes(v.uri) === bare)?.label || tab.title;
}

/** Entries kept by the pane's filter box: "/expr/" is a case-insensitive regular expression,
 *  falling back to the plain text when it does not compile; other text is a substring. */
export function filterEntries<T extends { name: string }>(entries: readonly T[], filter: string): readonly T[] {
  const text = filter.trim();
  if (text === "") return entries;
  if (text.startsWith("/") && text.length > 1) {
    let source = text.slice(1);
    if (text.length > 2 && source.endsWith("/")) source = source.slice(0, -1);
    let expression: RegExp | null = null;
    try {
      expression = new RegExp(source, "i");
    } catch {
      expression = null;
    }
    if (expression) {
      const compiled = expression;
      return entries.filter((entry) => compiled.test(entry.name));
    }
  }
  const needle = text.toLowerCase();
  return entries.filter((entry) => entry.name.toLowerCase().includes(needle));
}

export interface Crumb {
  label: string;
  uri: string;
}

/** Crumbs of a "local://" URI; null for other schemes (shown as plain text). */
export function breadcrumbs(uri: string, volumes: readonly VolumeInfo[], internalStorage: string): Crumb[] | null {
  if (!uri.startsWith("local://")) return null;
  const path = uri.slice("local://".length) || "/";
  const within = (mount: string) => path === mount || path.startsWith(mount.endsWith("/") ? mount : `${mount}/`);
  let best: VolumeInfo | null = null;
  for (const volume of volumes) {
    const mount = volume.mount_path ?? "";
    if (mount === "" || mount === "/") continue;
    if (within(mount) && (!best || mount.length > (best.mount_path ?? "").length)) best = volume;
  }
  const crumbsAfter = (root: string, first: Crumb): Crumb[] => {
    const rest = path.slice(root.length).split("/").filter(Boolean);
    const crumbs = [first];
    let prefix = root.replace(/\/+$/, "");
    for (const segment of rest) {
      prefix = `${prefix}/${segment}`;
      crumbs.push({ label: segment, uri: `local://${prefix}` });
    }
    return crumbs;
  };
  if (best) return crumbsAfter(best.mount_path ?? "", { label: best.label || best.mount_path || "", uri: best.uri });
  const storage = "/storage/emulated/0";
  if (path === storage || path.startsWith(`${storage}/`)) {
    return crumbsAfter(storage, { label: internalStorage, uri: `local://${storage}` });
  }
  return crumbsAfter("", { label: "/", uri: "local:///" });
}

/** The archive URI of a file path: forward slashes and the member separator "!/". */
export function archiveUri(path: string): string {
  return `archive://${path.replace(/\\/g, "/")}!/`;
}

export function isArchiveName(name: string): boolean {
  const lower = name.toLowerCase();
  return [".zip", ".tar", ".tar.gz", ".tgz"].some((suffix) => lower.endsWith(suffix));
}

export function defaultZipName(now = new Date()): string {
  return `archive-${now.toISOString().slice(0, 10)}.zip`;
}

/** The zip's URI: ".zip" appended when missing; a bare name goes into the other pane's folder. */
export function zipTarget(name: string, otherFolder: string): string {
  let file = name.trim();
  if (!file.toLowerCase().endsWith(".zip")) file = `${file}.zip`;
  if (file.startsWith("local://")) return file;
  return `${stripSlashes(otherFolder)}/${file}`;
}

/** The history after visiting `uri`: the forward part dropped, no repeat of the last item, at
 *  most 40 kept; answers the list and the new position. */
export function pushHistory(
  history: readonly string[],
  index: number,
  uri: string,
): { history: string[]; index: number } {
  const kept = history.slice(0, index + 1);
  if (kept[kept.length - 1] !== uri) kept.push(uri);
  const trimmed = kept.slice(-kHistoryMax);
  return { history: trimmed, index: trimmed.length - 1 };
}

/** The hotlist after a star toggle: a present URI leaves, a new one goes first (20 at most). */
export function toggleHotlist(list: readonly HotItem[], uri: string, label: string): HotItem[] {
  if (list.some((item) => item.uri === uri)) return list.filter((item) => item.uri !== uri);
  return [{ uri, label }, ...list].slice(0, kHotlistMax);
}

export function readHotlist(raw: string | null): HotItem[] {
  try {
    const parsed = JSON.parse(raw ?? "[]");
    if (!Array.isArray(parsed)) return [];
    return parsed
      .filter((item) => item && typeof item.uri === "string")
      .map((item) => ({ uri: String(item.uri), label: String(item.label ?? item.uri) }));
  } catch {
    return [];
  }
}

const kDriveLetterUri = /^local:\/\/\/?[A-Za-z]:(\/|$)/;

/** Whether this host names its volumes by drive letters. */
export function isDriveLetterHost(volumes: readonly VolumeInfo[], platform: string): boolean {
  if (volumes.length === 0) return platform.includes("Win");
  return volumes.some((volume) => kDriveLetterUri.test(volume.uri));
}

/** Where a pane goes when its folder vanished, or null when it stays and shows the error. */
export function fallbackUri(failed: string, volumes: readonly VolumeInfo[], platform: string): string | null {
  const first = volumes[0]?.uri ?? "local:///";
  const second = volumes[1]?.uri ?? first;
  const foreign = isForeignUri(failed, isDriveLetterHost(volumes, platform));
  if (!foreign && (first === "local:///" || first === failed)) return null;
  let target: string;
  if (foreign) {
    const segments = failed.slice("local://".length).split("/");
    target = segments.includes("Varmello") ? second : first;
  } else {
    target = first;
  }
  return target === failed ? null : target;
}

/** Targets of an action: the selection when not empty, else the entry under the cursor. */
export function actionTargets(entries: readonly FileEntry[], selected: ReadonlySet<string>, cursor: number): string[] {
  if (selected.size > 0)
    return entries
      .filter((entry) => selected.has(entry.uri))
      .map((entry) => entry.uri)
      .concat([...selected].filter((uri) => !entries.some((entry) => entry.uri === uri)));
  const entry = entries[cursor];
  return entry ? [entry.uri] : [];
}

export function lastSegment(uri: string): string {
  const bare = stripSlashes(uri.replace(/!\/$/, ""));
  return bare.slice(bare.lastIndexOf("/") + 1);
}

/** The cursor and selection after a reload that keeps the position. */
export function keepPosition(
  before: readonly FileEntry[],
  cursor: number,
  selected: ReadonlySet<string>,
  after: readonly FileEntry[],
): { cursor: number; selected: Set<string> } {
  const present = new Set(after.map((entry) => entry.uri));
  const kept = new Set([...selected].filter((uri) => present.has(uri)));
  const under = before[cursor]?.uri;
  const found = under === undefined ? -1 : after.findIndex((entry) => entry.uri === under);
  const next = found >= 0 ? found : Math.max(0, Math.min(cursor, after.length - 1));
  return { cursor: next, selected: kept };
}

export function redundancyClass(redundancy: string | undefined): "green" | "yellow" | "red" | "grey" {
  if (redundancy === "green_three_plus") return "green";
  if (redundancy === "yellow_two_copies") return "yellow";
  if (redundancy === "red_one_copy") return "red";
  return "grey";
}

export function shareBadge(mode: string | undefined): string | null {
  if (mode === undefined || mode === null || mode === "") return null;
  if (mode === "local_only") return "LOC";
  if (mode === "selected_peers") return "ACL";
  return "P2P";
}

/** The text a "Copy name and size" line carries. */
export function nameAndSizeLine(entry: FileEntry, dirWord: string): string {
  return `${entry.name}\t${entry.is_dir ? dirWord : formatBytes(entry.size)}`;
}

/** Where the sync dashboard's folder lives as a local URI. */
export function syncFolderUri(syncDir: string): string {
  const path = syncDir.replace(/\\/g, "/");
  return path.startsWith("/") ? `local://${path}` : `local:///${path}`;
}

/** Whether a failed folder-signature request says that the pane's folder can no longer be
 *  opened: the route answers 404 with the system's text for a folder it cannot open (missing,
 *  a file, unreadable). A route the service does not have says nothing about the folder. */
export function folderGone(failure: unknown): boolean {
  const { name, status, message } = (failure ?? {}) as { name?: unknown; status?: unknown; message?: unknown };
  if (name === "RouteNotBuilt") return false;
  if (status === 404) return true;
  return /does not exist|not a directory|no such file|os error 2\b/i.test(String(message ?? failure));
}

/** The cursor after a key that moves it by a page or to an end: the list scrolls with the
 *  cursor, so the cursor stays a row the user sees. `pageRows` is how many rows the pane shows. */
export function movedCursor(
  key: "first" | "last" | "page-up" | "page-down",
  cursor: number,
  count: number,
  pageRows: number,
): number {
  if (count <= 0) return 0;
  const step = Math.max(1, pageRows - 1);
  const last = count - 1;
  switch (key) {
    case "first":
      return 0;
    case "last":
      return last;
    case "page-up":
      return Math.max(0, Math.min(last, cursor) - step);
    case "page-down":
      return Math.min(last, Math.max(0, cursor) + step);
  }
}

/** The volumes with the home folder's label, which the service gives in Hungarian ("Saját
 *  mappa"), in the page's language; every other label is the service's. */
export function localizedVolumes<T extends VolumeInfo>(
  volumes: readonly T[],
  tr: (hu: string, en: string) => string,
): T[] {
  return volumes.map((volume) =>
    volume.id === "home" && volume.label === "Saját mappa"
      ? { ...volume, label: tr("Saját mappa", "My Folder") }
      : volume,
  );
}
