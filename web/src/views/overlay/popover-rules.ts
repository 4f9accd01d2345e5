// The chat popover's pure rules: the page address's tab, which messages are one's own, the
// unread counting of live frames and the rooms search.

import { keepStaged, kMaxStaged, kMaxUploadBytes, takeForStaging } from "../chat/staging-rules";
import { isImage } from "../chat/room-rules";

export type PopoverTab = "chat" | "rooms" | "pellinor";

export function popoverTab(value: string | null | undefined): PopoverTab {
  return value === "rooms" || value === "pellinor" ? value : "chat";
}

export function isMine(message: { sender_device_id?: string; delivery_status?: string }, ownNodeId: string): boolean {
  return (ownNodeId !== "" && message.sender_device_id === ownNodeId) || message.delivery_status === "local";
}

/** A picture by the chat view's rule: PNG, JPEG, WebP or GIF by its type or its name. */
export function isImageAttachment(attachment: { mime?: string; name?: string }): boolean {
  return isImage({ mime: attachment.mime ?? "", name: attachment.name ?? "" });
}

/** A live frame's effect on the unread counts: another room's message from elsewhere counts. */
export function countFrame(
  unread: Record<string, number>,
  frame: { incoming?: boolean; payload?: { channel_id?: string } },
  selectedId: string,
): Record<string, number> {
  const channel = frame.payload?.channel_id ?? "";
  if (!channel || channel === selectedId || frame.incoming !== true) return unread;
  return { ...unread, [channel]: (unread[channel] ?? 0) + 1 };
}

/** Whether any of the texts holds the search text, ignoring case. */
export function matchesSearch(search: string, ...texts: Array<string | undefined | null>): boolean {
  const needle = search.trim().toLowerCase();
  return !needle || texts.some((text) => (text ?? "").toLowerCase().includes(needle));
}

/** A clipboard item's one-line preview: whitespace runs collapsed, the first 100 characters. */
export function clipPreview(content: string): string {
  return content.replace(/\s+/g, " ").trim().slice(0, 100);
}

/** A fresh id for a message shown before the service has it. */
export function optimisticId(now: number, random: () => number = Math.random): string {
  return `opt_${now}_${Math.floor(random() * 36 ** 4)
    .toString(36)
    .padStart(4, "0")}`;
}

export { kMaxStaged, kMaxUploadBytes };

export type Staged = { kind: "file"; file: File } | { kind: "uri"; uri: string; name: string };

/** Files added to the staged list by the chat's staging rule; the names refused. */
export function stageFiles(
  current: readonly Staged[],
  files: readonly File[],
): { staged: Staged[]; refused: string[] } {
  const { taken, refused } = takeForStaging(files);
  return {
    staged: keepStaged(
      current,
      taken.map((file) => ({ kind: "file" as const, file })),
    ),
    refused,
  };
}

export function stagedName(entry: Staged): string {
  return entry.kind === "file" ? entry.file.name : entry.name;
}
