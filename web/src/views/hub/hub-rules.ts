// The hub's rules that need no page.

export interface ShareLink {
  id: string;
  slug: string;
  target_uri: string;
  target_name: string;
  permission: string;
  download_count: number;
  max_downloads: number;
  public_url: string;
  revoked: boolean;
  expires_at_ms: number;
}

export interface GitCommit {
  hash: string;
  short_hash: string;
  author: string;
  date: string;
  message: string;
}

/** "Downloads: 3" or "Downloads: 3/5". */
export function downloadsText(link: ShareLink): string {
  return link.max_downloads > 0 ? `${link.download_count}/${link.max_downloads}` : String(link.download_count);
}

/** The service's own public page for a slug. */
export function localShareUrl(base: string, slug: string): string {
  return `${base.replace(/\/+$/, "")}/s/${encodeURIComponent(slug)}`;
}

/** A download cap typed by the user: a whole number from 0, anything else 0. */
export function capValue(text: string): number {
  const value = Number(text.trim());
  return Number.isInteger(value) && value > 0 ? value : 0;
}
