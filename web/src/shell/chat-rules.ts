// Rules shared by everything that tells the user about a chat message outside the chat view:
// preferences, the notify decision, the notification text, avatar colours and initials, and the
// order of the bubble heads.

export interface NotifyPrefs {
  notify_enabled: boolean;
  bubble_enabled: boolean;
  notify_scope: "all" | "direct_mentions" | "none";
  notify_preview: "sender_and_body" | "sender_only" | "hidden";
  notify_sound: boolean;
  notify_dnd: boolean;
  android_bg_service: boolean;
}

export interface ChatMessage {
  id?: string;
  channel_id?: string;
  sender?: string;
  sender_type?: string;
  sender_device_id?: string;
  sender_avatar_url?: string;
  sender_verified?: boolean;
  sender_quendrial_id?: string;
  sender_email?: string;
  body?: string;
  translated_body?: string;
  attachment_name?: string;
  delivery_status?: string;
  created_at_ms?: number;
}

export interface ChatChannel {
  id: string;
  name?: string;
  target_label?: string;
  target_type?: string;
  target_id?: string;
  kind?: string;
  topic?: string;
  updated_at_ms?: number;
}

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

export interface DirectoryUser {
  id?: string;
  quendrial_id?: string;
  email?: string;
  display_name?: string;
  avatar_url?: string;
  verified?: boolean;
}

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

const same = (a: unknown, b: unknown) => {
  const left = String(a ?? "")
    .trim()
    .toLowerCase();
  return (
    left !== "" &&
    left ===
      String(b ?? "")
        .trim()
        .toLowerCase()
  );
};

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
      const user = users.find(
        (u) =>
          same(u.quendrial_id, message.sender_quendrial_id) ||
          same(u.email, message.sender_email) ||
          same(u.display_name, senderName),
      );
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
