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

export const CLIP_KINDS = ["text", "code", "image", "prompt", "skill", "guardrail", "eval", "agent"] as const;

/** The shown name of an item's kind; an unknown kind shows as text. */
export function clipKindLabel(kind: string, tr: (hu: string, en: string) => string): string {
  switch (kind) {
    case "code":
      return tr("Kód", "Code");
    case "image":
      return tr("Kép / Screenshot", "Image / Screenshot");
    case "prompt":
      return "Prompt";
    case "skill":
      return "Skill (SKILL.md)";
    case "guardrail":
      return "Guardrail";
    case "eval":
      return "Eval";
    case "agent":
      return "Agent Preset";
    default:
      return tr("Szöveg", "Text");
  }
}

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
