// The chat view's pure rules: records as the service writes them, who is present in a room,
// and the shape of a message list.
import type {
  LocalTalkIdentity,
  TalkAgentEntryDto,
  TalkAttachmentDto,
  TalkChannelDto,
  TalkDirectoryDto,
  TalkMachineEntryDto,
  TalkMessageDto,
  TalkUserEntryDto,
} from "../../generated/records";

export type TalkAttachment = TalkAttachmentDto;

export type TalkChannel = TalkChannelDto;

export type TalkMessage = TalkMessageDto;

/** The chat directory: who can be reached (machines, people, live agents). */
export type TalkDirectoryMachine = TalkMachineEntryDto;
export type TalkDirectoryUser = TalkUserEntryDto;
export type TalkDirectoryAgent = TalkAgentEntryDto;
export type TalkSelfIdentity = LocalTalkIdentity;
export type TalkDirectory = TalkDirectoryDto;

/** The agent that answers in a room: the target of a direct chat with an agent, else none. */
export function replyingAgent(channel: Pick<TalkChannel, "target_type"> & { target_id?: string }): string {
  return channel.target_type === "dm_agent" ? (channel.target_id ?? "") : "";
}

/** An attachment as the service writes it: every key, `over` naming the ones that matter. */
export const talkAttachment = (over: Partial<TalkAttachmentDto> = {}): TalkAttachmentDto => ({
  id: "",
  name: "",
  size_bytes: 0,
  mime: "",
  sha256: "",
  is_dir: false,
  file_count: 0,
  kind: "",
  source_uri: "",
  download_url: "",
  origin_device_id: "",
  origin_node_id: "",
  inline_preview_b64: "",
  ...over,
});

/** A message as the service writes it: every key, `over` naming the ones that matter. */
export const talkMessage = (over: Partial<TalkMessageDto> = {}): TalkMessageDto => ({
  id: "",
  channel_id: "",
  sender: "",
  kind: "text",
  body: "",
  translated_body: "",
  lang: "hu",
  attachment_uri: "",
  attachment_name: "",
  attachments: [],
  sender_type: "user",
  sender_quendrial_id: "",
  sender_avatar_url: "",
  sender_email: "",
  sender_verified: false,
  sender_device_id: "",
  sender_device_name: "",
  sender_device_os: "",
  sender_agent_id: "",
  sender_agent_provider: "",
  sender_agent_model: "",
  delivery_status: "local",
  delivered_peers: [],
  created_at_ms: 0,
  ...over,
});

export interface PresenceEvent {
  type?: string;
  peer?: string;
  room?: string;
}

/** The peers present in a room after a presence event: joins add, leaves remove. */
export function applyPresence(present: readonly string[], event: PresenceEvent): string[] {
  const peer = typeof event.peer === "string" ? event.peer : "";
  if (!peer) return [...present];
  if (event.type === "presence_join" || event.type === "presence_hello")
    return present.includes(peer) ? [...present] : [...present, peer].sort();
  if (event.type === "presence_leave") return present.filter((name) => name !== peer);
  return [...present];
}

/** Adds a message once, keeping the list oldest first. */
export function mergeMessage(list: readonly TalkMessage[], message: TalkMessage): TalkMessage[] {
  if (list.some((known) => known.id === message.id)) return [...list];
  return [...list, message].sort((a, b) => a.created_at_ms - b.created_at_ms);
}

/** A human size: "512 B", "1.5 KB", "40.0 MB". */
export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  const units = ["KB", "MB", "GB", "TB"];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value.toFixed(1)} ${units[unit]}`;
}

export const kDirectKinds = ["dm_user", "dm_device", "dm_agent"] as const;

/** The call room label of a room id: only ASCII letters, digits, "-", "." and "_", at most 64. */
export function callRoomLabel(roomId: string): string {
  return (roomId.match(/[A-Za-z0-9._-]/g) ?? []).join("").slice(0, 64) || "talk-room";
}

/** The guest call page of a room on the service at `base`. */
export function callPageAddress(base: string, roomId: string): string {
  return `${base.replace(/\/+$/, "")}/call/${encodeURIComponent(callRoomLabel(roomId))}`;
}

/** Whether this web view can hold a call itself: Debian's WebKitGTK has no WebRTC, and the
 *  desktop window then opens the call in the user's browser instead. */
export function callRunsInPlace(scope: { RTCPeerConnection?: unknown } = globalThis): boolean {
  return typeof scope.RTCPeerConnection === "function";
}

/** A file as the data address the attachment upload takes. */
export function readBase64(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}
