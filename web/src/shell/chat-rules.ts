// Rules shared by everything that tells the user about a chat message outside the chat view:
// preferences, the notify decision, the notification text, avatar colours and initials, and the
// order of the bubble heads.
import type { TalkChannelDto, TalkMachineEntryDto, TalkMessageDto, TalkUserEntryDto } from "../generated/records";

export interface NotifyPrefs {
  notify_enabled: boolean;
  bubble_enabled: boolean;
  notify_scope: "all" | "direct_mentions" | "none";
  notify_preview: "sender_and_body" | "sender_only" | "hidden";
  notify_sound: boolean;
  notify_dnd: boolean;
  android_bg_service: boolean;
}

/** A chat message as the notifications see it: socket events may carry part of the record. */
export type ChatMessage = Partial<TalkMessageDto>;

export type ChatChannel = Pick<TalkChannelDto, "id"> & Partial<TalkChannelDto>;

const kBooleanDefaults = {
  notify_enabled: true,
  bubble_enabled: true,
  notify_sound: true,
  notify_dnd: false,
  android_bg_service: true,
} as const;

export function normalizeNotifyPrefs(record: unknown): NotifyPrefs {
  const source = (record && typeof record === "object" ? record : {}) as Record<string, unknown>;
  const scope = String(source.notify_scope ?? "")
    .trim()
    .toLowerCase();
  const preview = String(source.notify_preview ?? "")
    .trim()
    .toLowerCase();
  const flag = (key: keyof typeof kBooleanDefaults) =>
    typeof source[key] === "boolean" ? (source[key] as boolean) : kBooleanDefaults[key];
  return {
    notify_enabled: flag("notify_enabled"),
    bubble_enabled: flag("bubble_enabled"),
    notify_scope: ["direct_mentions", "mentions", "dm"].includes(scope)
      ? "direct_mentions"
      : ["none", "off"].includes(scope)
        ? "none"
        : "all",
    notify_preview: ["sender_only", "sender"].includes(preview)
      ? "sender_only"
      : ["hidden", "private", "zk"].includes(preview)
        ? "hidden"
        : "sender_and_body",
    notify_sound: flag("notify_sound"),
    notify_dnd: flag("notify_dnd"),
    android_bg_service: flag("android_bg_service"),
  };
}

export function isDirectChannel(channel: ChatChannel | undefined): boolean {
  if (!channel) return false;
  const type = String(channel.target_type || channel.kind || "").toLowerCase();
  return ["direct", "dm_device", "dm_user", "dm_agent"].includes(type);
}

export interface NotifyContext {
  channels: Map<string, ChatChannel>;
  displayName?: string;
  accountId?: string;
  localDeviceId?: string;
  seen: Set<string>;
  hasFocus: boolean;
  activeModule: string;
  activeChannelId?: string | null;
}

export function mentionsMe(
  message: ChatMessage,
  context: Pick<NotifyContext, "channels" | "displayName" | "accountId">,
): boolean {
  if (isDirectChannel(context.channels.get(message.channel_id ?? ""))) return true;
  const body = String(message.body ?? "").toLowerCase();
  if (body.includes("@all") || body.includes("@here")) return true;
  return [context.displayName, context.accountId].some((name) => {
    const handle = String(name ?? "")
      .trim()
      .toLowerCase();
    return handle.length >= 2 && body.includes(`@${handle}`);
  });
}

export function shouldNotify(message: ChatMessage, prefs: NotifyPrefs, context: NotifyContext): boolean {
  if (!prefs.notify_enabled || prefs.notify_dnd || prefs.notify_scope === "none") return false;
  if (!message.id || !message.channel_id || context.seen.has(message.id)) return false;
  const device = String(message.sender_device_id ?? "");
  if (device !== "" && device === String(context.localDeviceId ?? "")) return false;
  if (message.delivery_status === "local" && message.sender_type !== "agent") return false;
  if (context.hasFocus && context.activeModule === "murrowen" && context.activeChannelId === message.channel_id)
    return false;
  if (prefs.notify_scope === "direct_mentions") return mentionsMe(message, context);
  return true;
}

export function shortenText(text: string, limit: number): string {
  const squeezed = String(text ?? "")
    .replace(/\s+/g, " ")
    .trim();
  if (squeezed.length <= limit) return squeezed;
  return `${squeezed.slice(0, limit - 1).trimEnd()}…`;
}

export function formatChatNotification(
  message: ChatMessage,
  channelName: string | undefined,
  preview: NotifyPrefs["notify_preview"],
  tr: (hu: string, en: string) => string,
): { title: string; body: string } {
  if (preview === "hidden") {
    return {
      title: "Quendrial Murrowen",
      body: tr("Új titkosított üzenet érkezett", "New encrypted message received"),
    };
  }
  const sender = String(message.sender ?? "").trim() || "Murrowen";
  const title = shortenText(channelName ? `${sender} · #${channelName}` : sender, 80);
  if (preview === "sender_only") return { title, body: tr("Új üzenet a szobában", "New message in room") };
  const text = String(message.translated_body || message.body || "").trim();
  if (text) return { title, body: shortenText(text, 140) };
  if (message.attachment_name) return { title, body: `📎 ${shortenText(message.attachment_name, 140)}` };
  return { title, body: tr("Új üzenet", "New message") };
}

export const AVATAR_PALETTE = [
  "#2563eb",
  "#0f766e",
  "#7c3aed",
  "#db2777",
  "#ea580c",
  "#059669",
  "#4f46e5",
  "#0284c7",
] as const;

export function avatarColor(text: string): string {
  let hash = 0;
  for (let i = 0; i < text.length; i += 1) hash = (Math.imul(hash, 31) + text.charCodeAt(i)) >>> 0;
  return AVATAR_PALETTE[hash % AVATAR_PALETTE.length];
}

export function initialsOf(name: string): string {
  const text = String(name ?? "")
    .replace(/^[#@]+/, "")
    .trim();
  if (text === "") return "MW";
  const parts = text.split(/[\s._-]+/).filter(Boolean);
  const letters = parts.length >= 2 ? parts[0][0] + parts[1][0] : text.slice(0, 2);
  return letters.toUpperCase();
}

export type DirectoryUser = Partial<TalkUserEntryDto>;

export interface BubbleHead {
  channelId: string;
  channelName: string;
  senderName: string;
  initials: string;
  color: string;
  avatar: string | null;
  verified: boolean;
  unread: number;
  latestText: string;
  latestAt: number;
  direct: boolean;
}

const lower = (value: unknown) =>
  String(value ?? "")
    .trim()
    .toLowerCase();

const same = (a: unknown, b: unknown) => lower(a) !== "" && lower(a) === lower(b);

/** The directory person a message's sender may be shown as: only a message whose sender was
 *  verified is taken for a listed person. An unverified message may carry any account id, e-mail
 *  or name, so it borrows no one's picture or verified mark and is shown as it came. The account
 *  id picks the person, else the e-mail; the name only when the message carries neither (and
 *  only where `senderName` is given). */
export function verifiedSenderOf(
  message: ChatMessage,
  users: DirectoryUser[],
  senderName?: string,
): DirectoryUser | undefined {
  if (!message.sender_verified) return undefined;
  if (lower(message.sender_quendrial_id) !== "")
    return users.find((u) => same(u.quendrial_id, message.sender_quendrial_id));
  if (lower(message.sender_email) !== "") return users.find((u) => same(u.email, message.sender_email));
  return senderName === undefined ? undefined : users.find((u) => same(u.display_name, senderName));
}

export function buildBubbleHeads(
  unread: Record<string, number>,
  channels: ChatChannel[],
  latest: Record<string, ChatMessage>,
  maximum = 4,
  users: DirectoryUser[] = [],
): BubbleHead[] {
  const byId = new Map(channels.map((channel) => [channel.id, channel]));
  const candidates: string[] = [];
  for (const id of Object.keys(unread)) if ((unread[id] ?? 0) > 0 && !candidates.includes(id)) candidates.push(id);
  for (const channel of channels.slice(0, maximum)) if (!candidates.includes(channel.id)) candidates.push(channel.id);
  const heads: BubbleHead[] = [];
  for (const id of candidates) {
    const channel = byId.get(id);
    const message = latest[id];
    if (!channel && !message) continue;
    const channelName = channel?.name || channel?.target_label || id;
    const senderName = message?.sender || channelName;
    const direct = isDirectChannel(channel);
    const shown = direct ? senderName : channelName;
    let avatar = message?.sender_avatar_url || null;
    let verified = Boolean(message?.sender_verified);
    if (!avatar && users.length > 0 && message) {
      const user = verifiedSenderOf(message, users, senderName);
      if (user) {
        avatar = user.avatar_url || null;
        verified = Boolean(user.verified);
      }
    }
    heads.push({
      channelId: id,
      channelName,
      senderName,
      initials: initialsOf(shown),
      color: avatarColor(id || shown),
      avatar,
      verified,
      unread: unread[id] ?? 0,
      latestText: shortenText(message?.translated_body || message?.body || channel?.topic || "", 80),
      latestAt: message?.created_at_ms || channel?.updated_at_ms || 0,
      direct,
    });
  }
  heads.sort((a, b) => Number(b.unread > 0) - Number(a.unread > 0) || b.latestAt - a.latestAt);
  return heads.slice(0, Math.max(1, maximum));
}

export type DirectoryMachine = Partial<TalkMachineEntryDto>;

export interface HubDirectory {
  users?: DirectoryUser[];
  machines?: DirectoryMachine[];
}

export interface HubContact {
  id: string;
  kind: "dm_user" | "dm_device" | "channel";
  targetId: string;
  channelId: string | null;
  name: string;
  initials: string;
  color: string;
  avatar: string | null;
  verified: boolean;
  unread: number;
  subtitle: string;
}

const kContactPrefix: Record<HubContact["kind"], string> = { dm_user: "u", dm_device: "m", channel: "c" };

/** A contact of the quick hub: its id, initials and colour follow from its kind, key and name. */
function hubContact(
  kind: HubContact["kind"],
  key: string,
  name: string,
  rest: Pick<HubContact, "channelId" | "avatar" | "verified" | "unread" | "subtitle">,
): HubContact {
  return {
    id: `${kContactPrefix[kind]}:${key}`,
    kind,
    targetId: key,
    name,
    initials: initialsOf(name),
    color: avatarColor(key || name),
    ...rest,
  };
}

/** The quick hub's contacts: online people, then online machines whose user is not listed,
 *  then rooms with unread messages, ordered by unread and kind. */
export function quickHubContacts(
  directory: HubDirectory | null,
  unread: Record<string, number>,
  channels: ChatChannel[],
  latest: Record<string, ChatMessage>,
  maximum = 5,
): HubContact[] {
  const contacts: HubContact[] = [];
  const seen = new Set<string>();
  const covered = new Set<string>();
  const users = directory?.users ?? [];
  const directOf = (types: string[], ids: unknown[]) =>
    channels.find(
      (channel) =>
        types.includes(channel.target_type ?? "") &&
        ids.some((id) => lower(id) !== "" && lower(id) === lower(channel.target_id)),
    );
  for (const user of users) {
    if (user.is_self || !user.online) continue;
    const keys = [lower(user.quendrial_id), lower(user.email)].filter(Boolean);
    if (keys.some((key) => seen.has(key))) continue;
    keys.forEach((key) => seen.add(key));
    const key = user.quendrial_id || user.email || user.id || "";
    const channel = directOf(["dm_user", "direct"], [user.quendrial_id, user.email, user.id]);
    if (channel) covered.add(channel.id);
    const name = user.display_name || user.email || user.quendrial_id || user.id || "";
    contacts.push(
      hubContact("dm_user", key, name, {
        channelId: channel?.id ?? null,
        avatar: user.avatar_url || null,
        verified: Boolean(user.verified),
        unread: channel ? (unread[channel.id] ?? 0) : 0,
        subtitle: user.email || user.active_devices?.[0] || "",
      }),
    );
  }
  for (const machine of directory?.machines ?? []) {
    if (machine.is_self || !machine.online) continue;
    const loginKeys = [lower(machine.logged_in_quendrial_id), lower(machine.logged_in_email)].filter(Boolean);
    if (loginKeys.some((key) => seen.has(key))) continue;
    const nodeId = machine.node_id || machine.id || "";
    const channel = directOf(["dm_device"], [machine.node_id, machine.id]);
    if (channel) covered.add(channel.id);
    // A machine names its own login; only a verified login is taken for a listed person.
    const user =
      loginKeys.length && machine.logged_in_verified
        ? users.find(
            (u) => same(u.quendrial_id, machine.logged_in_quendrial_id) || same(u.email, machine.logged_in_email),
          )
        : undefined;
    const name = machine.logged_in_user_name || machine.name || machine.node_id || machine.id || "";
    contacts.push(
      hubContact("dm_device", nodeId, name, {
        channelId: channel?.id ?? null,
        avatar: user?.avatar_url || null,
        verified: Boolean(machine.logged_in_verified),
        unread: channel ? (unread[channel.id] ?? 0) : 0,
        subtitle: machine.name || machine.os || "",
      }),
    );
  }
  const byId = new Map(channels.map((channel) => [channel.id, channel]));
  for (const [channelId, count] of Object.entries(unread)) {
    if (count <= 0 || covered.has(channelId)) continue;
    const channel = byId.get(channelId);
    const message = latest[channelId];
    const name = message?.sender || channel?.name || channel?.target_label || channelId;
    let avatar = message?.sender_avatar_url || null;
    if (!avatar && message) avatar = verifiedSenderOf(message, users)?.avatar_url || null;
    contacts.push(
      hubContact("channel", channelId, name, {
        channelId,
        avatar,
        verified: Boolean(message?.sender_verified),
        unread: count,
        subtitle: `#${channel?.name || channelId}`,
      }),
    );
  }
  const score = (contact: HubContact) =>
    (contact.unread > 0 ? 100 : 0) + (contact.kind === "dm_user" ? 20 : contact.kind === "dm_device" ? 10 : 5);
  return contacts
    .map((contact, index) => ({ contact, index }))
    .sort((a, b) => score(b.contact) - score(a.contact) || b.contact.unread - a.contact.unread || a.index - b.index)
    .map(({ contact }) => contact)
    .slice(0, Math.max(1, maximum));
}

/** An unread count as a badge shows it: "99+" above 99. */
export function unreadBadge(count: number): string {
  return count > 99 ? "99+" : String(count);
}
