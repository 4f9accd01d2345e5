// Rules shared by everything that tells the user about a chat message outside the chat view: the
// notification rules (with the frame's listener, in chat-notify-rules) and the bubble heads, the
// verified sender and the quick hub's contacts.
import type { TalkMachineEntryDto, TalkUserEntryDto } from "../generated/records";
import {
  avatarColor,
  initialsOf,
  isDirectChannel,
  shortenText,
  type ChatChannel,
  type ChatMessage,
} from "./chat-notify-rules";

export * from "./chat-notify-rules";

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
