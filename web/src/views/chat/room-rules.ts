// The chat view's rules for rooms and the directory: the sidebar's search and categories, who is
// in a room, the labels of machines and operating systems, the requests that open direct chats
// and create or change rooms, the conversation header, how a message is classified and shown,
// the live frames' effect on the lists, and the Markdown export of a room.
import type {
  TalkAttachment,
  TalkChannel,
  TalkDirectory,
  TalkDirectoryAgent,
  TalkDirectoryMachine,
  TalkDirectoryUser,
  TalkMessage,
} from "./chat-rules";
import { serviceText } from "../../helpers/service-texts";
import "../../helpers/service-text-tables/chat";
import { codeLabel } from "../../helpers/code-label";

export type Tr = (hu: string, en: string) => string;
export type Trf = (hu: string, en: string, args: string[]) => string;

export type SidebarCategory = "all" | "rooms" | "machines" | "users" | "agents";
export type FeedFilter = "all" | "humans" | "agents" | "files";

const lower = (value: unknown) =>
  String(value ?? "")
    .trim()
    .toLowerCase();

/** A channel that is a room (not a direct chat). */
export function isRoom(channel: Pick<TalkChannel, "target_type">): boolean {
  return !channel.target_type || channel.target_type === "room";
}

/** The channels newest first (by `updated_at_ms`). */
export function sortChannels<T extends Pick<TalkChannel, "updated_at_ms">>(list: readonly T[]): T[] {
  return [...list].sort((a, b) => (b.updated_at_ms ?? 0) - (a.updated_at_ms ?? 0));
}

/** The list with `channel` replacing the one with its id, else prepended; re-sorted. */
export function upsertChannel(list: readonly TalkChannel[], channel: TalkChannel): TalkChannel[] {
  const known = list.some((c) => c.id === channel.id);
  return sortChannels(known ? list.map((c) => (c.id === channel.id ? channel : c)) : [channel, ...list]);
}

/** The list with `channel` added when missing (an existing one stays as it is). */
export function addChannelIfMissing(list: readonly TalkChannel[], channel: TalkChannel): TalkChannel[] {
  return list.some((c) => c.id === channel.id) ? [...list] : [channel, ...list];
}

export interface SidebarSections {
  rooms: TalkChannel[];
  machines: TalkDirectoryMachine[];
  users: TalkDirectoryUser[];
  agents: TalkDirectoryAgent[];
}

const holds = (needle: string, ...texts: unknown[]) => !needle || texts.some((text) => lower(text).includes(needle));

/** What the sidebar lists for a search text: the trimmed, lower-cased text in the names. */
export function filterSidebar(
  channels: readonly TalkChannel[],
  directory: TalkDirectory | null,
  search: string,
): SidebarSections {
  const needle = lower(search);
  return {
    rooms: channels.filter((c) => isRoom(c) && holds(needle, c.name, c.topic)),
    machines: (directory?.machines ?? []).filter((m) => holds(needle, m.name, m.os, m.logged_in_user_name)),
    users: (directory?.users ?? []).filter((u) => holds(needle, u.display_name, u.email)),
    agents: (directory?.agents ?? []).filter((a) => holds(needle, a.name, a.provider, a.model_name)),
  };
}

/** Which sections a category shows. */
export function sectionsShown(category: SidebarCategory): Array<Exclude<SidebarCategory, "all">> {
  return category === "all" ? ["rooms", "machines", "users", "agents"] : [category];
}

const metaOf = (channel: Pick<TalkChannel, "target_meta">): Record<string, unknown> =>
  channel.target_meta && typeof channel.target_meta === "object" ? channel.target_meta : {};

/** The member ids kept in a room's `target_meta`. */
export function memberIdsOf(channel: Pick<TalkChannel, "target_meta">): string[] {
  const ids = metaOf(channel).member_ids;
  return Array.isArray(ids) ? ids.filter((id): id is string => typeof id === "string") : [];
}

/** A room is private when its visibility or the visibility in `target_meta` says so. */
export function isPrivateRoom(channel: Pick<TalkChannel, "visibility" | "target_meta">): boolean {
  return lower(channel.visibility) === "private" || lower(metaOf(channel).visibility) === "private";
}

/** Whether an item (its names and ids) belongs to the selected room. */
export function inRoom(channel: TalkChannel | null, values: readonly unknown[]): boolean {
  if (!channel) return false;
  const participants = channel.participants ?? [];
  if (isRoom(channel) && !isPrivateRoom(channel) && participants.length === 0) return true;
  const members = new Set(
    [...participants, ...memberIdsOf(channel), channel.target_label, channel.target_id].map(lower).filter(Boolean),
  );
  return values.some((value) => {
    const key = lower(value);
    return key !== "" && members.has(key);
  });
}

export const machineValues = (m: TalkDirectoryMachine) => [m.name, m.node_id, m.id];
export const userValues = (u: TalkDirectoryUser) => [u.display_name, u.email, u.quendrial_id, u.id];

/** Whether a directory item is the selected direct chat's other end. */
export function machineActive(channel: TalkChannel | null, machine: TalkDirectoryMachine): boolean {
  return channel?.target_type === "dm_device" && lower(channel.target_label) === lower(machine.name);
}
export function userActive(channel: TalkChannel | null, user: TalkDirectoryUser): boolean {
  return channel?.target_type === "dm_user" && lower(channel.target_label) === lower(user.display_name);
}
export function agentActive(channel: TalkChannel | null, agent: TalkDirectoryAgent): boolean {
  return channel?.target_type === "dm_agent" && channel.target_id === agent.id;
}

/** The label of a machine's transport. */
export function transportLabel(machine: Pick<TalkDirectoryMachine, "online" | "transport">, tr: Tr): string {
  const transport = lower(machine.transport);
  if (!machine.online || transport === "offline") return "Offline";
  if (transport === "lan") return "LAN P2P";
  if (transport === "quic") return "P2P (QUIC)";
  if (transport === "sync_mesh") return tr("Sync Háló", "Sync Mesh");
  if (transport === "local") return tr("Ez a gép", "This machine");
  return "P2P";
}

/** The label of a raw operating-system text. */
export function osLabel(raw: string | null | undefined): string {
  const text = String(raw ?? "").trim();
  const os = text.toLowerCase();
  if (!os) return "";
  if (os.includes("mac") || os.includes("darwin")) return "macOS";
  if (os.includes("win")) return "Windows";
  if (os.includes("android")) return "Android";
  if (os.includes("ios") || os.includes("iphone") || os.includes("ipad")) return "iOS";
  if (os.includes("linux")) return "Linux";
  return text;
}

export interface DirectRequest {
  target_type: "dm_device" | "dm_user" | "dm_agent";
  target_id: string;
  target_label: string;
  topic: string;
  target_meta: Record<string, unknown>;
}

/** The request that opens a direct chat with a machine. */
export function machineDirect(machine: TalkDirectoryMachine, trf: Trf): DirectRequest {
  return {
    target_type: "dm_device",
    target_id: machine.node_id || machine.id,
    target_label: machine.name,
    topic: trf("Közvetlen P2P gép kapcsolat · {0} ({1})", "Direct P2P machine connection · {0} ({1})", [
      machine.name,
      osLabel(machine.os),
    ]),
    target_meta: {
      os: machine.os ?? "",
      logged_in_user_name: machine.logged_in_user_name ?? "",
      logged_in_quendrial_id: machine.logged_in_quendrial_id ?? "",
      logged_in_verified: Boolean(machine.logged_in_verified),
    },
  };
}

/** The request that opens a direct chat with a person. */
export function userDirect(user: TalkDirectoryUser, trf: Trf): DirectRequest {
  const verified = Boolean(user.verified);
  return {
    target_type: "dm_user",
    target_id: user.quendrial_id || user.email || user.id,
    target_label: user.display_name,
    topic: verified
      ? trf("Hitelesített Quendrial ID beszélgetés · {0}", "Verified Quendrial ID chat · {0}", [
          user.email || user.display_name,
        ])
      : trf("Helyi névjegy beszélgetés · {0}", "Local contact chat · {0}", [user.display_name]),
    target_meta: { verified, email: user.email ?? "", quendrial_id: user.quendrial_id ?? "" },
  };
}

/** The request that opens a direct chat with an agent. */
export function agentDirect(agent: TalkDirectoryAgent, trf: Trf): DirectRequest {
  const model = agent.model_name ? ` (${agent.model_name})` : "";
  return {
    target_type: "dm_agent",
    target_id: agent.id,
    target_label: agent.name,
    topic: trf("AI Agent csatorna · {0}{1} · {2}", "AI Agent channel · {0}{1} · {2}", [
      (agent.provider ?? "").toUpperCase(),
      model,
      agent.machine_name ?? "",
    ]),
    target_meta: {
      provider: agent.provider ?? "",
      model_name: agent.model_name ?? "",
      machine_name: agent.machine_name ?? "",
    },
  };
}

/** Names and member ids chosen in the room or members dialog. */
export interface Invitation {
  names: string[];
  memberIds: string[];
}

const toggleIn = (list: readonly string[], value: string): string[] => {
  if (!value) return [...list];
  const key = lower(value);
  return list.some((item) => lower(item) === key) ? list.filter((item) => lower(item) !== key) : [...list, value];
};

/** A chip toggled: its name in the names and its id (when it has one) in the member ids. */
export function toggleInvitation(invitation: Invitation, name: string, id: string | null): Invitation {
  const had = invitation.names.some((item) => lower(item) === lower(name));
  const names = toggleIn(invitation.names, name);
  let memberIds = [...invitation.memberIds];
  if (id) {
    const key = lower(id);
    memberIds = memberIds.filter((item) => lower(item) !== key);
    if (!had) memberIds.push(id);
  }
  return { names, memberIds };
}

export const userChipId = (u: TalkDirectoryUser) => u.quendrial_id || u.email || u.display_name;
export const machineChipId = (m: TalkDirectoryMachine) => m.node_id || m.id;

/** Texts without empties and without duplicates (ignoring case), first occurrence kept. */
export function uniqueTexts(values: readonly string[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const value of values) {
    const text = String(value ?? "").trim();
    if (!text || seen.has(text.toLowerCase())) continue;
    seen.add(text.toLowerCase());
    out.push(text);
  }
  return out;
}

/** The body of the room creation. */
export function roomCreateBody(
  form: { name: string; topic: string; visibility: "public" | "private" },
  invitation: Invitation,
  userLabel: string,
) {
  return {
    name: form.name.trim(),
    topic: form.topic.trim(),
    visibility: form.visibility,
    participants: uniqueTexts([userLabel, ...invitation.names]),
    target_meta: { visibility: form.visibility, member_ids: uniqueTexts(invitation.memberIds) },
  };
}

/** Where the members dialog starts from. */
export function membersStart(channel: TalkChannel): { visibility: "public" | "private"; invitation: Invitation } {
  return {
    visibility: isPrivateRoom(channel) ? "private" : "public",
    invitation: { names: [...(channel.participants ?? [])], memberIds: memberIdsOf(channel) },
  };
}

/** The change the members dialog saves. */
export function membersUpdateBody(
  channel: TalkChannel,
  visibility: "public" | "private",
  invitation: Invitation,
  userLabel: string,
) {
  return {
    visibility,
    participants: uniqueTexts([userLabel, ...invitation.names]),
    target_meta: { ...metaOf(channel), visibility, member_ids: uniqueTexts(invitation.memberIds) },
  };
}

/** The badge of the conversation header. */
export function headerBadge(channel: TalkChannel, tr: Tr): string {
  switch (channel.target_type) {
    case "dm_device":
      return tr("Közvetlen gép kapcsolat", "Direct device link");
    case "dm_user":
      return metaOf(channel).verified === true ? "Quendrial ID DM" : tr("Privát beszélgetés", "Private chat");
    case "dm_agent":
      return tr("AI Agent csatorna", "AI Agent channel");
    default:
      return isPrivateRoom(channel) ? tr("Zárt szoba", "Private room") : tr("Nyílt szoba", "Public room");
  }
}

const kAgentPrefixes = ["AI Agent csatorna · ", "AI Agent channel · "];

// A contact's role as the contacts module names it; the directory also tags people itself.
const kPersonTags: Record<string, [string, string]> = {
  owner: ["Tulajdonos", "Owner"],
  colleague: ["Munkatárs", "Colleague"],
  supplier: ["Beszállító", "Supplier"],
  client: ["Ügyfél", "Client"],
  partner: ["Partner", "Partner"],
};

/** A directory person's tag in the page's language: a contact's role code, or the tag the
 *  service writes itself ("Te", a connected machine's person, a teammate); others as they are. */
export function personTag(tag: string, tr: Tr): string {
  return serviceText(codeLabel(kPersonTags, tag, tr), tr);
}

/** A channel's name as shown: the default room's, which the service writes, in the page's language. */
export function channelTitle(channel: Pick<TalkChannel, "name">, tr: Tr): string {
  return serviceText(channel.name ?? "", tr);
}

/** The header's sub-line: the topic, an agent prefix in the current language, or the default;
 *  a topic the service wrote (the default room's, a direct chat's) in the page's language. */
export function headerTopic(channel: TalkChannel, tr: Tr): string {
  const topic = channel.topic ?? "";
  if (!topic.trim()) return tr("Murrowen P2P Csapatmunka", "Murrowen P2P Collaboration");
  if (channel.target_type === "dm_agent") {
    const prefix = kAgentPrefixes.find((p) => topic.startsWith(p));
    if (prefix) return `${tr("AI Agent csatorna · ", "AI Agent channel · ")}${topic.slice(prefix.length)}`;
  }
  return serviceText(topic, tr);
}

/** The members strip: the first six participants with their online state, and the rest's count. */
export function membersStrip(
  channel: TalkChannel,
  directory: TalkDirectory | null,
): { shown: Array<{ name: string; online: boolean }>; more: number } {
  const participants = channel.participants ?? [];
  const online = (name: string) =>
    (directory?.users ?? []).some((u) => u.online && u.display_name === name) ||
    (directory?.machines ?? []).some((m) => m.online && m.name === name);
  return {
    shown: participants.slice(0, 6).map((name) => ({ name, online: online(name) })),
    more: Math.max(0, participants.length - 6),
  };
}

export type MessageRole = "agent" | "device" | "system" | "user";

const kAgentMarks = ["🤖", "⏱", "⚙️", "📥"];
const kLeadingMarks = ["🤖", "⏱", "⚙️", "📥", "📤"];

/** The role of a message, for the feed filter and its look. */
export function messageRole(message: Partial<TalkMessage>): MessageRole {
  const sender = message.sender ?? "";
  const kind = message.kind || "text";
  if (
    message.sender_type === "agent" ||
    kind === "agent_response" ||
    kind === "agent_tasks_ingested" ||
    kAgentMarks.some((mark) => sender.startsWith(mark)) ||
    sender === "TensorFlow.js AI"
  )
    return "agent";
  if (message.sender_type === "device") return "device";
  if (message.sender_type === "system" || kind === "system" || kind === "agent_dispatch") return "system";
  return "user";
}

/** The initials of a sender: its first two words' first letters, "QV" for none. */
export function senderInitials(sender: string): string {
  let text = sender.trim();
  for (const mark of kLeadingMarks) if (text.startsWith(mark)) text = text.slice(mark.length).trim();
  const letters = text
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((word) => Array.from(word)[0] ?? "")
    .join("")
    .toUpperCase();
  return letters || "QV";
}

/** An agent message's badge: provider and model, else either, else "AI Agent". */
export function agentBadge(message: Partial<TalkMessage>): string {
  const provider = (message.sender_agent_provider ?? "").trim().toUpperCase();
  const model = (message.sender_agent_model ?? "").trim();
  if (provider && model) return `${provider} · ${model}`;
  return provider || model || "AI Agent";
}

export function hasFiles(message: Partial<TalkMessage>): boolean {
  return Boolean(message.attachment_uri) || (message.attachments?.length ?? 0) > 0;
}

/** Whether a message passes the feed filter. */
export function passesFeedFilter(message: Partial<TalkMessage>, filter: FeedFilter): boolean {
  const role = messageRole(message);
  if (filter === "humans") return role === "user" || role === "device";
  if (filter === "agents") return role === "agent" || role === "system";
  if (filter === "files") return hasFiles(message);
  return true;
}

/** The delivery mark of a message, with its tooltip. */
export function deliveryLabel(
  message: Pick<TalkMessage, "delivery_status" | "delivered_peers">,
  trf: Trf,
  tr: Tr,
): { text: string; title: string } | null {
  const peers = message.delivered_peers ?? [];
  switch (message.delivery_status) {
    case "p2p_delivered":
      return { text: `P2P (${peers.length})`, title: trf("Kézbesítve: {0}", "Delivered to: {0}", [peers.join(", ")]) };
    case "received_p2p":
      return { text: tr("P2P érkezett", "Received P2P"), title: "" };
    case "mesh_synced":
      return { text: "Sync", title: "" };
    default:
      return null;
  }
}

const kImageMimes = ["image/png", "image/jpeg", "image/webp", "image/gif"];

export function isImage(attachment: Pick<TalkAttachment, "mime" | "name">): boolean {
  return kImageMimes.includes(lower(attachment.mime)) || /\.(png|jpe?g|webp|gif)$/i.test(attachment.name ?? "");
}

/** The inline preview of an attachment as a data address ("" without one). */
export function inlinePreview(attachment: Pick<TalkAttachment, "mime" | "inline_preview_b64">): string {
  if (!attachment.inline_preview_b64) return "";
  return `data:${attachment.mime || "image/jpeg"};base64,${attachment.inline_preview_b64}`;
}

/** The Markdown export of a room: its notes and one line per message. */
export function roomMarkdown(channel: TalkChannel | null, notes: string, messages: readonly TalkMessage[], tr: Tr) {
  const lines = [
    `# ${channel?.name ?? ""}`,
    "",
    notes,
    "",
    `## ${tr("Átirat & Üzenetek", "Transcript & Messages")}`,
    ...messages.map((m) => {
      const device = m.sender_device_name ? ` · ${m.sender_device_name}` : "";
      return `- **${m.sender}** [${m.kind || "text"}${device}]: ${m.body}`;
    }),
  ];
  return `${lines.join("\n")}\n`;
}

/** The export's file name: the room name with whitespace runs as "_" and ".md". */
export function markdownFileName(channel: Pick<TalkChannel, "name"> | null): string {
  const name = (channel?.name ?? "").trim();
  return `${name ? name.replace(/\s+/g, "_") : "murrowen"}.md`;
}

/** The speaker log's line of a message. */
export function speakerLine(message: TalkMessage): string {
  const device = message.sender_device_name ? ` (${message.sender_device_name})` : "";
  return `${message.sender}${device}: ${message.body}`;
}

/** The sidebar's network pill. */
export function networkPill(status: { authorized_peers?: number; cloud_synced?: boolean } | undefined, tr: Tr): string {
  const peers = status?.authorized_peers ?? 0;
  const cloud = Boolean(status?.cloud_synced);
  if (peers > 0 && cloud) return `${peers} ${tr("P2P + Felhő", "P2P + Cloud")}`;
  if (peers > 0) return `${peers} ${tr("gép P2P", "peers P2P")}`;
  if (cloud) return tr("Felhő szinkron", "Cloud sync");
  return tr("P2P kész", "P2P ready");
}

export function meshOnline(status: { authorized_peers?: number; cloud_synced?: boolean } | undefined): boolean {
  return (status?.authorized_peers ?? 0) > 0 || Boolean(status?.cloud_synced);
}

export const isOptimisticId = (id: string) => id.startsWith("temp-") || id.startsWith("opt_");

/** A live message merged into the shown feed: kept once, replacing an optimistic twin. */
export function mergeLiveMessage(feed: readonly TalkMessage[], message: TalkMessage): TalkMessage[] {
  if (feed.some((m) => m.id === message.id)) return [...feed];
  const twin = feed.findIndex((m) => isOptimisticId(m.id) && m.body === message.body && m.sender === message.sender);
  if (twin >= 0) return feed.map((m, index) => (index === twin ? message : m));
  return [...feed, message];
}

/** The unread counts after a new live message of another channel. */
export function countUnread(
  unread: Readonly<Record<string, number>>,
  message: Pick<TalkMessage, "channel_id" | "sender_device_id" | "delivery_status">,
  ownDeviceId: string,
): Record<string, number> {
  if ((ownDeviceId && message.sender_device_id === ownDeviceId) || message.delivery_status === "local")
    return { ...unread };
  return { ...unread, [message.channel_id]: (unread[message.channel_id] ?? 0) + 1 };
}

/** The channels after a live message: its channel's time moves forward, the list re-sorted. */
export function touchChannel(
  list: readonly TalkChannel[],
  message: Pick<TalkMessage, "channel_id" | "created_at_ms">,
): TalkChannel[] {
  return sortChannels(
    list.map((c) =>
      c.id === message.channel_id
        ? { ...c, updated_at_ms: Math.max(c.updated_at_ms ?? 0, message.created_at_ms ?? 0) }
        : c,
    ),
  );
}

/** The feed after a delivery update. */
export function applyDeliveryUpdate(
  feed: readonly TalkMessage[],
  update: { id?: string; delivery_status?: string; delivered_peers?: string[] },
): TalkMessage[] {
  return feed.map((m) =>
    m.id === update.id
      ? {
          ...m,
          delivery_status: update.delivery_status ?? m.delivery_status,
          delivered_peers: update.delivered_peers ?? [],
        }
      : m,
  );
}

/** The set of seen message ids with `id` added: emptied first once it passed 2,000 ids. */
export function rememberSeen(seen: Set<string>, id: string): boolean {
  if (seen.has(id)) return false;
  if (seen.size > 2000) seen.clear();
  seen.add(id);
  return true;
}

/** The feed read again: the stored messages, then the ones still being sent (their copies stay
 *  until the service answers them). */
export function refreshedFeed(stored: readonly TalkMessage[], current: readonly TalkMessage[]): TalkMessage[] {
  return dedupeById([...stored, ...current.filter((m) => isOptimisticId(m.id))]);
}

/** The feed de-duplicated by id, first occurrence kept. */
export function dedupeById<T extends { id: string }>(list: readonly T[]): T[] {
  const seen = new Set<string>();
  return list.filter((item) => (seen.has(item.id) ? false : (seen.add(item.id), true)));
}

/** The agent a room answers with when a reply agent is chosen or not. */
export function replyAgentAfterSelect(
  current: string,
  channel: Pick<TalkChannel, "target_type" | "target_id">,
): string {
  if (channel.target_type === "dm_agent" && channel.target_id) return channel.target_id;
  if (channel.target_type) return "";
  return current;
}

/** A random id of a message shown before the service has it. */
export function tempMessageId(now: number, random: () => number = Math.random): string {
  const tail = Array.from({ length: 4 }, () => Math.floor(random() * 36).toString(36)).join("");
  return `temp-${now}-${tail}`;
}
