// The vault view's pure rules: the coverage bar's shares, a search hit's folder, the plain path
// of a handed folder, where a container is decrypted to, and the locations a scan starts from.

export interface AuditChain {
  verify: { valid: boolean; total_entries: number; head_hash?: string };
  entries: Array<{
    id: string | number;
    seq: number;
    ts_ms: number;
    actor: string;
    action: string;
    target: string;
    entry_hash: string;
  }>;
}

/** Green and yellow shares rounded to whole percents; red is what remains (at least 0). */
export function coverageShares(
  red: number,
  yellow: number,
  green: number,
): { red: number; yellow: number; green: number } | null {
  const total = red + yellow + green;
  if (total <= 0) return null;
  const greenShare = Math.round((green / total) * 100);
  const yellowShare = Math.round((yellow / total) * 100);
  return { green: greenShare, yellow: yellowShare, red: Math.max(0, 100 - greenShare - yellowShare) };
}

/** A location cut at its last "/", kept whole when that would leave nothing. */
export function parentLocation(uri: string): string {
  const index = uri.lastIndexOf("/");
  return index > 0 ? uri.slice(0, index) : uri;
}

/** The plain path of a "local://" folder ("" for none or another kind of location). */
export function folderPathOf(uri: string | undefined): string {
  if (!uri?.startsWith("local://")) return "";
  return uri.slice("local://".length) || "/";
}

/** Where a container is decrypted: the folder without trailing slashes, "/" and the file name.
 *  A bare scheme root ("local:///") keeps its three slashes. */
export function decryptTarget(folder: string, name: string): string {
  const bare = folder.replace(/\/+$/, "");
  if (/^[a-z][a-z0-9+.-]*:$/i.test(bare)) return `${bare}///${name}`;
  return `${bare}/${name}`;
}

/** The label a browsed scan folder suggests: its last segment, else "Mappa" / "Folder". */
export function folderLabelOf(location: string, fallback: string): string {
  const path = location.replace(/^[a-z][a-z0-9+.-]*:\/\//i, "").replace(/[\\/]+$/, "");
  const segment = path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
  return segment || fallback;
}

/** A volume's mount path as the location a rescan sends. */
export function volumeScanUri(mountPath: string | undefined): string {
  const path = mountPath ?? "";
  return path.startsWith("local://") ? path : `local://${path.replace(/\\/g, "/")}`;
}

/** The folder a search hit opens: its parent on the online volume, else in the catalogue. */
export function hitFolder(hit: { is_online: boolean; local_uri?: string; catalog_uri: string }): string {
  return parentLocation(hit.is_online && hit.local_uri ? hit.local_uri : hit.catalog_uri);
}
