// The picker's selection rules: what may be chosen in a mode, the limits of a multiple choice,
// foreign start locations and the local estimate of uploaded files.
import { sizeText, toPath } from "./paths";

export type PickerMode = "both" | "file" | "folder" | "save";

export interface PickedItem {
  uri: string;
  name: string;
  isDir: boolean;
  sizeBytes: number;
  uploadedFile?: { name: string; mime?: string; data_base64: string };
}

export const kUploadLimit = 26_214_400;

export function normaliseExtensions(list: readonly string[] | undefined): string[] {
  return (list ?? [])
    .map((ext) => ext.trim().toLowerCase().replace(/^\*/, ""))
    .filter((ext) => ext !== "")
    .map((ext) => (ext.startsWith(".") ? ext : `.${ext}`));
}

export function passesExtensions(name: string, isDir: boolean, extensions: readonly string[]): boolean {
  if (isDir || extensions.length === 0) return true;
  const lower = name.toLowerCase();
  return extensions.some((ext) => lower.endsWith(ext));
}

export function isSelectable(mode: PickerMode, name: string, isDir: boolean, extensions: readonly string[]): boolean {
  if (mode === "save") return false;
  if (mode === "folder") return isDir;
  if (mode === "file" && isDir) return false;
  return passesExtensions(name, isDir, extensions);
}

type Trf = (hu: string, en: string, args: Array<string | number>) => string;

/** The selection after a click on an item, or the refusal text. */
export function toggleItem(
  selection: readonly PickedItem[],
  item: PickedItem,
  multiple: boolean,
  maxItems: number | undefined,
  maxTotalBytes: number | undefined,
  trf: Trf,
): { selection: PickedItem[]; error: string | null } {
  const present = selection.some((picked) => picked.uri === item.uri);
  if (!multiple) return { selection: present ? [] : [item], error: null };
  if (present) return { selection: selection.filter((picked) => picked.uri !== item.uri), error: null };
  if (maxItems !== undefined && selection.length + 1 > maxItems) {
    return {
      selection: [...selection],
      error: trf("Legfeljebb {0} elem jelölhető ki.", "At most {0} item(s) may be selected.", [maxItems]),
    };
  }
  const total = selection.reduce((sum, picked) => sum + picked.sizeBytes, 0) + item.sizeBytes;
  if (maxTotalBytes !== undefined && total > maxTotalBytes) {
    return {
      selection: [...selection],
      error: trf("Túllépi a maximális méretet ({0}).", "Exceeds maximum total size ({0}).", [sizeText(maxTotalBytes)]),
    };
  }
  return { selection: [...selection, item], error: null };
}

export interface LocalEstimate {
  file_count: number;
  folder_count: number;
  total_bytes: number;
  truncated: boolean;
  estimated_mbps: number;
  eta_seconds: number;
  recommended_mode: "inline_file" | "p2p_package";
}

/** The estimate of uploaded files alone, without asking the service. */
export function uploadEstimate(items: readonly PickedItem[], target: string): LocalEstimate {
  const total = items.reduce((sum, item) => sum + item.sizeBytes, 0);
  const speed = target === "local" ? 350 : target === "cloud" ? 12 : 24;
  return {
    file_count: items.length,
    folder_count: 0,
    total_bytes: total,
    truncated: false,
    estimated_mbps: speed,
    eta_seconds: total === 0 ? 0 : Math.max(1, Math.ceil(total / (speed * 1_000_000))),
    recommended_mode: total <= kUploadLimit ? "inline_file" : "p2p_package",
  };
}

export function uploadUri(name: string, now = Date.now()): string {
  return `upload://${now}_${name}`;
}

export interface SortableEntry {
  name: string;
  is_dir: boolean;
  size: number;
  modified_ms: number;
}

/** Folders first, then by the key; a descending sort reverses the key's comparison only. */
export function sortEntries<T extends SortableEntry>(
  entries: readonly T[],
  key: "name" | "size" | "modified",
  ascending: boolean,
  locale: string,
): T[] {
  const collator = new Intl.Collator(locale, { numeric: true, sensitivity: "base" });
  const byKey = (a: T, b: T) =>
    key === "size"
      ? a.size - b.size
      : key === "modified"
        ? a.modified_ms - b.modified_ms
        : collator.compare(a.name, b.name);
  return [...entries].sort((a, b) => {
    if (a.is_dir !== b.is_dir) return a.is_dir ? -1 : 1;
    const order = byKey(a, b);
    return ascending ? order : -order;
  });
}

/**
 * Where the picker goes once the quick places are known, or null to stay where it started. A
 * start location of another kind of machine gives way to the default save folder when it lies
 * under a "Varmello" folder, else to the first quick folder; no start location (or the bare
 * root) opens the default save folder. Either falls back to the first quick folder, the first
 * volume and the root.
 */
export function openingLocation(
  given: string | null,
  foreign: boolean,
  saveDefault: string | null | undefined,
  firstQuickFolder: string | undefined,
  firstVolume: string | undefined,
): string | null {
  if (given && given !== "local:///" && !foreign) return null;
  const fallback = firstQuickFolder ?? firstVolume ?? "local:///";
  if (given && foreign) {
    const underVarmello = toPath(given).split("/").includes("Varmello");
    return underVarmello && saveDefault ? saveDefault : fallback;
  }
  return saveDefault || fallback;
}

/** A volume of this machine as one of its drives: cloud (a cloud drive's volume), removable or local. */
export function ownDrive<T extends { kind?: string; is_removable?: boolean }>(volume: T): T & { kind: string } {
  const kind = volume.kind === "cloud_drive" ? "cloud" : volume.is_removable ? "removable" : "local";
  return { ...volume, kind };
}

/** The quick places with the home folder's drive label, which the service gives in Hungarian
 *  ("Saját mappa"), in the page's language; every other label is the service's. */
export function localizedPlaces<
  P extends { volumes?: D[]; machines?: M[] },
  D extends { id?: string; label?: string },
  M extends { drives?: D[] },
>(places: P, tr: (hu: string, en: string) => string): P {
  const drive = (item: D): D =>
    item.id === "home" && item.label === "Saját mappa" ? { ...item, label: tr("Saját mappa", "My Folder") } : item;
  return {
    ...places,
    volumes: places.volumes?.map(drive),
    machines: places.machines?.map((machine) => ({ ...machine, drives: machine.drives?.map(drive) })),
  };
}
