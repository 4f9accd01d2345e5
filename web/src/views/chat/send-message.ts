// Sending a chat message, the same from the chat view, its popover and the orb's sheet: an
// optimistic copy stands in the list at once; the files are uploaded first (picked locations by
// their address, dropped files inline as base64), then the message is created with the sender,
// its kind ("file" when a text carries files), the first attachment's location and every
// attachment's name; the service's answer replaces the copy.
import { api } from "../../shell/api";
import { readBase64, talkAttachment, talkMessage, type TalkAttachment, type TalkMessage } from "./chat-rules";
import { dedupeById, tempMessageId } from "./room-rules";
import { base64OfDataUrl } from "./staging-rules";

export interface UploadedFile {
  name: string;
  mime?: string | null;
  data_base64: string;
}

/** One file of a message: a location to upload from, a file already read, or a file to read. */
export interface OutgoingFile {
  name: string;
  uri?: string;
  uploadedFile?: UploadedFile;
  file?: File;
  sizeBytes?: number;
  isDir?: boolean;
}

export interface OutgoingMessage {
  channelId: string;
  sender: string;
  /** "text" (a message with files becomes "file") or "transcript". */
  requested: "text" | "transcript";
  text: string;
  files: readonly OutgoingFile[];
  lang?: string;
}

export function outgoingKind(requested: "text" | "transcript", fileCount: number): string {
  return fileCount > 0 && requested === "text" ? "file" : requested;
}

function outgoingBody(message: OutgoingMessage): string {
  return message.text || message.files.map((file) => file.name).join(", ");
}

/** The copy shown until the service answers; `extra` adds what the sender knows of itself. */
export function optimisticMessage(message: OutgoingMessage, extra: Partial<TalkMessage> = {}): TalkMessage {
  const names = message.files.map((file) => file.name).join(", ");
  return talkMessage({
    id: tempMessageId(Date.now()),
    channel_id: message.channelId,
    sender: message.sender,
    kind: outgoingKind(message.requested, message.files.length),
    body: outgoingBody(message),
    lang: message.lang ?? "",
    attachment_uri: message.files[0]?.uri ?? "",
    attachment_name: names,
    attachments: message.files.map((file) => {
      const inline = Boolean(file.uploadedFile || file.file);
      return talkAttachment({
        id: file.uri ?? file.name,
        name: file.name,
        size_bytes: file.sizeBytes ?? file.file?.size ?? 0,
        mime: file.uploadedFile?.mime ?? file.file?.type ?? "",
        is_dir: file.isDir === true,
        file_count: 1,
        kind: file.isDir ? "p2p_package" : "inline_file",
        source_uri: inline ? "" : (file.uri ?? ""),
      });
    }),
    created_at_ms: Date.now(),
    ...extra,
  });
}

async function uploaded(file: OutgoingFile): Promise<UploadedFile | null> {
  if (file.uploadedFile) return file.uploadedFile;
  if (!file.file) return null;
  return {
    name: file.file.name,
    mime: file.file.type || "application/octet-stream",
    data_base64: base64OfDataUrl(await readBase64(file.file)),
  };
}

export interface SendSteps {
  /** Runs after the upload and before the message is created; answers the translated body. */
  beforeCreate?: () => Promise<string | void> | string | void;
}

/** Uploads the message's files and creates it; answers the stored message. */
export async function sendChatMessage(message: OutgoingMessage, steps: SendSteps = {}): Promise<TalkMessage> {
  let attachments: TalkAttachment[] = [];
  if (message.files.length > 0) {
    const inline = (await Promise.all(message.files.map(uploaded))).filter((file) => file !== null);
    const uris = message.files.flatMap((file) => (file.uploadedFile || file.file || !file.uri ? [] : [file.uri]));
    attachments = (await api.talkUploadAttachments(message.channelId, {
      body: { uris, uploaded_files: inline },
    })) as TalkAttachment[];
  }
  const translated = (await steps.beforeCreate?.()) ?? "";
  const first = attachments[0];
  return await api.talkMessagesCreate(message.channelId, {
    body: {
      sender: message.sender,
      kind: outgoingKind(message.requested, message.files.length),
      body: outgoingBody(message),
      translated_body: translated,
      ...(message.lang !== undefined ? { lang: message.lang } : {}),
      attachment_uri: first ? first.source_uri || first.download_url || "" : "",
      attachment_name: attachments.map((attachment) => attachment.name).join(", "),
      attachments,
      sender_type: "user",
    },
  });
}

/** The list with the optimistic copy replaced by the stored message (kept once). */
export function settleOptimistic<T extends { id: string }>(list: readonly T[], optimisticId: string, stored: T): T[] {
  const replaced = list.some((item) => item.id === optimisticId)
    ? list.map((item) => (item.id === optimisticId ? stored : item))
    : [...list, stored];
  return dedupeById(replaced);
}

/** The composer's text after a send failed: the text that was not sent comes back, before what
 *  was typed while it was on its way (after `separator`: a new line, a blank in a one-line
 *  field), so neither is lost. */
export function restoredDraft(unsent: string, typedMeanwhile: string, separator = "\n"): string {
  if (!unsent) return typedMeanwhile;
  return typedMeanwhile.trim() ? `${unsent}${separator}${typedMeanwhile}` : unsent;
}
