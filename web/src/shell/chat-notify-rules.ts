// The rules the frame's chat notification listener uses, shared with the chat's other notices:
// the preferences, the notify decision, the notification text, avatar colours and initials.
import type { TalkChannelDto, TalkMessageDto } from "../generated/records";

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

/** The translation a message shows under its body: none when the stored one only repeats the
 *  body, bare or after a subtitle prefix (messages sent before subtitles needed a translation). */
export function shownTranslation(message: { body?: string | null; translated_body?: string | null }): string {
  const translated = (message.translated_body ?? "").trim();
  const body = (message.body ?? "").trim();
  if (!translated || translated === body) return "";
  const echo = translated.match(/^\[[A-Z]{2,3}(?: [^\]]*)?\] ([\s\S]*)$/);
  if (echo && echo[1].trim() === body) return "";
  return message.translated_body ?? "";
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
  const text = String(shownTranslation(message) || message.body || "").trim();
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
