// The picker's path functions, shared with every view that turns typed paths into locations (the
// conversions between paths and locations are in locations.ts, which the commander uses alone).

export { baseName, parentOf, toLocation, toPath } from "./locations";
import { baseName, kDrive, parentOf, toLocation, toPath } from "./locations";

export interface PathCrumb {
  label: string;
  uri: string;
}

export function pathCrumbs(location: string): PathCrumb[] {
  if (location.startsWith("catalog://")) {
    const segments = location.slice("catalog://".length).split("/").filter(Boolean);
    return segments.map((segment, index) => ({
      label: segment,
      uri: `catalog://${segments.slice(0, index + 1).join("/")}/`,
    }));
  }
  const segments = toPath(location).split("/").filter(Boolean);
  const crumbs: PathCrumb[] = kDrive.test(segments[0] ?? "") ? [] : [{ label: "/", uri: "local:///" }];
  let prefix = "";
  for (const segment of segments) {
    prefix = prefix === "" && kDrive.test(segment) ? segment : `${prefix}/${segment}`;
    crumbs.push({ label: segment, uri: prefix.startsWith("/") ? `local://${prefix}` : `local:///${prefix}` });
  }
  return crumbs;
}

export function windowsDisplay(text: string): string {
  if (/^[A-Za-z]:[\\/]/.test(text) || text.startsWith("\\\\")) {
    const lead = text.startsWith("\\\\") ? "\\\\" : "";
    return lead + text.slice(lead.length).replace(/\//g, "\\").replace(/\\+/g, "\\");
  }
  return text;
}

export function sizeText(bytes: number | null | undefined): string {
  if (bytes === null || bytes === undefined || !Number.isFinite(bytes) || bytes < 0) return "";
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 ** 2) return `${(bytes / 1024).toFixed(1)} KB`;
  if (bytes < 1024 ** 3) return `${(bytes / 1024 ** 2).toFixed(1)} MB`;
  return `${(bytes / 1024 ** 3).toFixed(2)} GB`;
}

export function timeText(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined || !(seconds > 0)) return "< 1 s";
  if (seconds < 60) return `~${Math.round(seconds)} s`;
  if (seconds < 3600) {
    const minutes = Math.floor(seconds / 60);
    const rest = Math.round(seconds - minutes * 60);
    return rest === 0 ? `~${minutes} min` : `~${minutes} min ${rest} s`;
  }
  const hours = Math.floor(seconds / 3600);
  return `~${hours} h ${Math.floor((seconds - hours * 3600) / 60)} min`;
}

export interface Favourite {
  uri: string;
  label: string;
  machineId?: string;
  addedAt?: number;
}

export const kFavouritesKey = "quendrial-browse-favorites";
export const kHotlistKey = "quendrial-hotlist";
export const kDefaultSaveKey = "quendrial-default-save-dir";

function parseList(raw: string | null): Array<Record<string, unknown>> {
  try {
    const value = JSON.parse(raw ?? "[]");
    return Array.isArray(value) ? value : [];
  } catch {
    return [];
  }
}

/** Favourites merged from the picker's key and then the commander's hotlist, first wins. */
export function mergeFavourites(favourites: string | null, hotlist: string | null): Favourite[] {
  const seen = new Set<string>();
  const merged: Favourite[] = [];
  for (const entry of [...parseList(favourites), ...parseList(hotlist)]) {
    if (typeof entry?.uri !== "string" || entry.uri === "") continue;
    const uri = toLocation(entry.uri);
    if (seen.has(uri)) continue;
    seen.add(uri);
    const label =
      typeof entry.label === "string" && entry.label.trim() !== "" ? entry.label.trim() : baseName(toPath(uri));
    merged.push({
      uri,
      label,
      machineId: typeof entry.machineId === "string" ? entry.machineId : undefined,
      addedAt: typeof entry.addedAt === "number" ? entry.addedAt : undefined,
    });
  }
  return merged;
}

/** What the two keys hold after storing: 30 favourites, of which the hotlist gets 20. */
export function storedFavourites(list: readonly Favourite[]): { favourites: string; hotlist: string } {
  return {
    favourites: JSON.stringify(list.slice(0, 30)),
    hotlist: JSON.stringify(list.slice(0, 20).map(({ uri, label }) => ({ uri, label }))),
  };
}

export function toggleFavourite(
  list: readonly Favourite[],
  uri: string,
  label: string,
  machineId: string,
  now = Date.now(),
): Favourite[] {
  const location = toLocation(uri);
  if (list.some((entry) => entry.uri === location)) return list.filter((entry) => entry.uri !== location);
  return [{ uri: location, label: label || baseName(toPath(location)), machineId, addedAt: now }, ...list].slice(0, 30);
}

function isAbsolutePath(path: string): boolean {
  const slashed = path.trim().replace(/\\/g, "/");
  return slashed.startsWith("/") || /^[A-Za-z]:\//.test(slashed);
}

/** The location of the folder holding an absolute path (a program, a written file); null otherwise. */
export function parentFolderLocation(path: string): string | null {
  return isAbsolutePath(path) ? parentOf(toLocation(path)) : null;
}
