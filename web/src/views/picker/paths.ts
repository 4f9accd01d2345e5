// The picker's path functions, shared with every view that turns typed paths into locations.

const kScheme = /^[A-Za-z][A-Za-z0-9+.-]*:\/\//;
const kDrive = /^[A-Za-z]:/;

export function toLocation(text: string): string {
  const trimmed = text.trim();
  if (trimmed === "") return "local:///";
  if (kScheme.test(trimmed)) return trimmed;
  if (trimmed.startsWith("\\\\")) return `local://${trimmed.replace(/\\/g, "/")}`;
  const slashed = trimmed.replace(/\\/g, "/");
  if (kDrive.test(slashed)) return `local:///${slashed}`;
  if (slashed.startsWith("/")) return `local://${slashed}`;
  return `local:///${slashed}`;
}

export function toPath(location: string): string {
  if (!location.startsWith("local://")) return location;
  let rest = location.slice("local://".length);
  if (/^\/[A-Za-z]:\//.test(rest)) rest = rest.slice(1);
  return rest === "" ? "/" : rest;
}

export function baseName(path: string): string {
  const bare = path.replace(/[\\/]+$/, "");
  if (bare === "" || bare === "local:") return "/";
  const parts = bare.split(/[\\/]/);
  return parts[parts.length - 1] || "/";
}

export function parentOf(location: string): string {
  if (location.startsWith("catalog://")) {
    const segments = location.slice("catalog://".length).split("/").filter(Boolean);
    if (segments.length <= 1) return `catalog://${segments[0] ?? ""}/`;
    return `catalog://${segments.slice(0, -1).join("/")}/`;
  }
  const path = toPath(location).replace(/\/+$/, "");
  const cut = path.lastIndexOf("/");
  const before = cut >= 0 ? path.slice(0, cut) : "";
  if (/^[A-Za-z]:$/.test(before)) return `local:///${before}/`;
  if (before === "") {
    if (/^[A-Za-z]:/.test(path)) return `local:///${path.slice(0, 2)}/`;
    return "local:///";
  }
  return toLocation(before);
}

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
