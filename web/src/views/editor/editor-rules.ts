// The editor workspace's pure rules: view modes by extension, CSV splitting, find counts, the
// local document analysis, typed paths, blank-note names and tree ordering.

export type ViewMode = "split" | "code" | "preview" | "csv";

const kCodeExtensions = new Set(["ts", "tsx", "js", "rs", "py", "json", "toml", "css"]);

export function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
}

export function viewModeFor(name: string): ViewMode {
  const extension = extensionOf(name);
  if (extension === "csv" || extension === "tsv") return "csv";
  if (kCodeExtensions.has(extension)) return "code";
  return "split";
}

/** The first 300 non-blank lines, split on the delimiter outside double-quoted parts. */
export function parseCsv(text: string, tsv: boolean): string[][] {
  const delimiter = tsv ? "\t" : ",";
  const rows: string[][] = [];
  for (const line of text.split(/\r?\n/)) {
    if (line.trim() === "") continue;
    if (rows.length >= 300) break;
    const cells: string[] = [];
    let cell = "";
    let quoted = false;
    for (const char of line) {
      if (char === '"') quoted = !quoted;
      else if (char === delimiter && !quoted) {
        cells.push(cell);
        cell = "";
      } else cell += char;
    }
    cells.push(cell);
    rows.push(cells);
  }
  return rows;
}

export const kCsvColours = ["#2563eb", "#16a34a", "#d97706", "#9333ea", "#dc2626", "#0891b2", "#db2777", "#4d7c0f"];

/** How often the query occurs in the lower-cased content (the query is not trimmed). */
export function countMatches(content: string, query: string): number {
  if (query === "") return 0;
  const haystack = content.toLowerCase();
  const needle = query.toLowerCase();
  let count = 0;
  for (let at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + needle.length)) count++;
  return count;
}

export interface Analysis {
  words: number;
  lines: number;
  headings: string[];
  openTasks: number;
  doneTasks: number;
}

export function analyse(content: string): Analysis {
  const trimmed = content.trim();
  const lines = content.split("\n");
  return {
    words: trimmed === "" ? 0 : trimmed.split(/\s+/).length,
    lines: lines.length,
    headings: lines.filter((line) => /^#{1,3}\s/.test(line)).map((line) => line.replace(/^#{1,3}\s+/, "").trim()),
    openTasks: lines.filter((line) => line.includes("[ ]")).length,
    doneTasks: lines.filter((line) => line.toLowerCase().includes("[x]")).length,
  };
}

/** A typed path as a URI: blank is the root, a scheme stays, "\" becomes "/". */
export function normaliseTypedPath(text: string): string {
  const value = text.trim().replace(/\\/g, "/");
  if (value === "") return "local:///";
  if (value.includes("://")) return value;
  if (value.startsWith("/")) return `local://${value}`;
  return `local:///${value}`;
}

/** A project folder typed by hand: "local://" + path with a leading "/", unless it has a scheme. */
export function folderUriFromTyped(text: string): string {
  const value = text.trim();
  if (value.includes("://")) return value;
  return `local://${value.startsWith("/") ? value : `/${value}`}`;
}

export function lastSegmentOf(uri: string): string {
  const bare = uri.replace(/\/+$/, "");
  const path = bare.replace(/^[a-z]+:\/\//, "");
  return path.slice(path.lastIndexOf("/") + 1);
}

/** The folder of a file URI: the URI without its last segment ("local:///" at the top). */
export function folderOf(uri: string): string {
  const bare = uri.replace(/\/+$/, "");
  const cut = bare.lastIndexOf("/");
  const folder = cut >= 0 ? bare.slice(0, cut) : "";
  if (folder === "" || /^[a-z]+:\/*$/.test(folder)) return "local:///";
  return folder;
}

export function joinUri(folder: string, name: string): string {
  return folder.endsWith("/") ? `${folder}${name}` : `${folder}/${name}`;
}

/** The path a user copies: the URI without "local://". */
export function pathForCopy(uri: string): string {
  return uri.replace(/^local:\/\//, "") || "/";
}

export function folderPathForCopy(uri: string): string {
  const path = pathForCopy(uri).replace(/\/+$/, "");
  const cut = path.lastIndexOf("/");
  return cut > 0 ? path.slice(0, cut) : "/";
}

/** A blank note: the file takes the time in milliseconds, the tab the UTC hours and minutes. */
export function blankNote(folder: string, english: boolean, now = new Date()): { uri: string; name: string } {
  const word = english ? "note" : "jegyzet";
  const base = folder.startsWith("local://") ? folder : "local:///";
  const hhmm = `${String(now.getUTCHours()).padStart(2, "0")}${String(now.getUTCMinutes()).padStart(2, "0")}`;
  return { uri: joinUri(base, `${word}-${now.getTime()}.md`), name: `${word}-${hhmm}.md` };
}

export function tabId(now = Date.now()): string {
  const suffix = Math.floor(Math.random() * 36 ** 4)
    .toString(36)
    .padStart(4, "0");
  return `ed_${now}_${suffix}`;
}

export interface TreeEntry {
  name: string;
  uri: string;
  is_dir: boolean;
}

/** Folders first, then names in locale order; the filter hides files only. */
export function treeOrder<T extends TreeEntry>(entries: readonly T[], filter: string, locale: string): T[] {
  const wanted = filter.trim().toLowerCase();
  return entries
    .filter((entry) => entry.is_dir || wanted === "" || entry.name.toLowerCase().includes(wanted))
    .sort((a, b) => (a.is_dir !== b.is_dir ? (a.is_dir ? -1 : 1) : a.name.localeCompare(b.name, locale)));
}

/** The stored project choice if it still holds, else the first project, else single-folder mode. */
export function chooseProject(stored: string, projectIds: readonly string[]): string {
  if (stored === "__single__" || projectIds.includes(stored)) return stored;
  return projectIds[0] ?? "__single__";
}
