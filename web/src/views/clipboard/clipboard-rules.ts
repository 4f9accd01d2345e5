// The clipboard view's pure rules: the item record and the search over it.
import type { ClipboardItemDto } from "../../generated/records";

export type ClipboardItem = ClipboardItemDto;

export const CLIP_KINDS = ["text", "code", "image", "prompt", "skill", "guardrail", "eval", "agent"] as const;
export const SYNC_SCOPES = ["default", "local_only", "p2p", "cloud"] as const;
export const SHARE_SCOPES = ["private", "workspace", "shared"] as const;

/** Each kind's label pair and colour; an unknown kind shows as text. */
export const KIND_STYLE: Record<string, { hu: string; en: string; color: string }> = {
  text: { hu: "Szöveg", en: "Text", color: "#64748B" },
  code: { hu: "Kód", en: "Code", color: "#0EA5E9" },
  image: { hu: "Kép / Screenshot", en: "Image / Screenshot", color: "#EC4899" },
  prompt: { hu: "Prompt", en: "Prompt", color: "#8B5CF6" },
  skill: { hu: "Skill (SKILL.md)", en: "Skill (SKILL.md)", color: "#10B981" },
  guardrail: { hu: "Guardrail", en: "Guardrail", color: "#F59E0B" },
  eval: { hu: "Eval", en: "Eval", color: "#06B6D4" },
  agent: { hu: "Agent Preset", en: "Agent Preset", color: "#2563EB" },
};
export function kindStyle(kind: string): { hu: string; en: string; color: string } {
  return KIND_STYLE[kind] ?? KIND_STYLE.text;
}

/** The launcher's modules: the first three always, the others when the workspace has them. */
export const LAUNCHER: ReadonlyArray<[string, string, boolean]> = [
  ["varmello", "Varmello", true],
  ["omberlayne", "Omberlayne", true],
  ["wendolary", "Wendolary", true],
  ["haldervinor", "Haldervinor", false],
  ["thaddrien", "Thaddrien", false],
  ["lintorve", "Lintorve", false],
];
export function launcherApps(installed: readonly string[]): Array<[string, string]> {
  return LAUNCHER.filter(([id, , always]) => always || installed.includes(id)).map(([id, label]) => [id, label]);
}

/** What a browser-clipboard text is stored as: code when it looks like code, titled by its
 *  first line (48 characters). */
export function browserClip(text: string, fallbackTitle: string): { kind: string; title: string } {
  const firstLine = text.trim().split("\n")[0].slice(0, 48);
  return { kind: text.includes("{") || text.includes("fn ") ? "code" : "text", title: firstLine || fallbackTitle };
}

/** A new item's title: the typed one, else the first 48 characters of its content. */
export function newItemTitle(title: string, content: string): string {
  return title.trim() || content.trim().slice(0, 48);
}

/** A card's title: the title, else the first 42 characters of the content. */
export function cardTitle(item: Pick<ClipboardItem, "title" | "content">, untitled: string): string {
  return item.title || item.content.slice(0, 42) || untitled;
}

/** Items whose kind matches ("all" for any) and whose title, content, tags or source hold the
 *  search text; the service's order (pinned first, newest first) is kept. */
export function filterClips(
  items: readonly ClipboardItem[],
  search: string,
  kind: string,
  options: { pinnedOnly?: boolean; workspaceId?: string | null } = {},
): ClipboardItem[] {
  const needle = search.trim().toLowerCase();
  return items.filter((item) => {
    if (kind !== "all" && item.kind !== kind) return false;
    if (options.pinnedOnly && !item.pinned) return false;
    if (options.workspaceId && item.workspace_id !== options.workspaceId) return false;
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

type Translate = (hu: string, en: string) => string;

/** An image clip's picture, when it is one the page can show. */
function clipImage(item: Pick<ClipboardItem, "kind" | "image_data">): string | null {
  return item.kind === "image" && isShowableImage(item.image_data) ? item.image_data : null;
}

/** The note a clip becomes: its title (else "Pellinor Note"), text, tags as labels, its sync and
 *  share scopes and, for an image clip, the picture as the note's one attachment. */
export function clipNote(item: ClipboardItem, tr: Translate) {
  const title = item.title.trim() || tr("Pellinor jegyzet", "Pellinor Note");
  const image = clipImage(item);
  return {
    title,
    body: item.content,
    labels: [...item.tags],
    sync_scope: item.sync_scope,
    share_scope: item.share_scope,
    attachments: image ? [{ id: `clip-${item.id}`, name: title, uri: image, kind: "image" }] : [],
  };
}
