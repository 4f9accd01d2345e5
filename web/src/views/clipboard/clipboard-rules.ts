// The clipboard view's pure rules: the item record and the search over it.

export interface ClipboardItem {
  id: string;
  kind: string;
  title: string;
  content: string;
  image_data: string;
  source_app: string;
  tags: string[];
  pinned: boolean;
  favorite: boolean;
  workspace_id: string;
  sync_scope: string;
  share_scope: string;
  created_at_ms: number;
  updated_at_ms: number;
}

export const CLIP_KINDS = ["text", "code", "prompt", "skill", "guardrail", "eval"] as const;

/** Items whose kind matches ("all" for any) and whose title, content, tags or source hold the
 *  search text; the service's order (pinned first, newest first) is kept. */
export function filterClips(items: readonly ClipboardItem[], search: string, kind: string): ClipboardItem[] {
  const needle = search.trim().toLowerCase();
  return items.filter((item) => {
    if (kind !== "all" && item.kind !== kind) return false;
    if (!needle) return true;
    return [item.title, item.content, item.source_app, ...item.tags].some((field) =>
      field.toLowerCase().includes(needle),
    );
  });
}

/** An image carried as text is shown only as a data address of a raster image. */
export function isShowableImage(data: string): boolean {
  return /^data:image\/(png|jpeg|gif|webp);base64,[A-Za-z0-9+/=]+$/.test(data);
}
