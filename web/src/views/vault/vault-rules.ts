// The vault view's pure rules: the coverage bar's shares, a search hit's folder and the plain
// path of a handed folder.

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
