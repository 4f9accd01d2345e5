// The attachment staging rule shared by the chat view and the chat popover: of one drop or paste
// the first twelve files are taken, a file over 32 MiB is refused by name (it goes through the
// file picker's transfer instead), and the staged list keeps its first twelve entries.

export const kMaxStaged = 12;
export const kMaxUploadBytes = 32 * 1024 * 1024;

/** The files of one drop that may be staged, and the names of those refused as too large. */
export function takeForStaging<F extends { name: string; size: number }>(
  files: readonly F[],
): { taken: F[]; refused: string[] } {
  const taken: F[] = [];
  const refused: string[] = [];
  for (const file of files.slice(0, kMaxStaged)) {
    if (file.size > kMaxUploadBytes) refused.push(file.name);
    else taken.push(file);
  }
  return { taken, refused };
}

/** The staged list with new entries added: the first twelve kept. */
export function keepStaged<T>(current: readonly T[], added: readonly T[]): T[] {
  return [...current, ...added].slice(0, kMaxStaged);
}

/** Picked entries added unless their location is already staged; the first twelve kept. */
export function addPicked<T extends { uri: string }>(current: readonly T[], picked: readonly T[]): T[] {
  const known = new Set(current.map((entry) => entry.uri));
  const fresh = picked.filter((entry) => {
    if (known.has(entry.uri)) return false;
    known.add(entry.uri);
    return true;
  });
  return keepStaged(current, fresh);
}

/** The Base64 part of a data address (after its comma). */
export function base64OfDataUrl(dataUrl: string): string {
  const comma = dataUrl.indexOf(",");
  return comma >= 0 ? dataUrl.slice(comma + 1) : dataUrl;
}

/** The location a dropped or pasted file is staged under. */
export function uploadLocation(name: string, now: number): string {
  return `upload://${now}_${name}`;
}

/** Hands the files a paste or drop carries to `add` and keeps the browser from handling them
 *  itself; an event without files is left to the browser (a pasted text goes into the field). */
export function takeEventFiles(
  event: { preventDefault(): void },
  files: ArrayLike<File> | null | undefined,
  add: (files: File[]) => void,
): void {
  const list = Array.from(files ?? []);
  if (!list.length) return;
  event.preventDefault();
  add(list);
}
