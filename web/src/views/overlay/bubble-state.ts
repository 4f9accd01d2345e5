// The chat bubble's own bookkeeping, apart from the window: the unread counts per room (each
// message counted once, never one this machine sent), the latest message per room, the heads
// the user dismissed, the stack of heads, the window size it asks the shell for, and when a
// pointer press on the orb becomes a drag.
import {
  buildBubbleHeads,
  quickHubContacts,
  type ChatChannel,
  type ChatMessage,
  type DirectoryUser,
  type HubDirectory,
} from "../../shell/chat-rules";

export interface BubbleState {
  unread: Record<string, number>;
  latest: Record<string, ChatMessage>;
  counted: ReadonlySet<string>;
  dismissed: ReadonlySet<string>;
}

export const kEmptyBubble: BubbleState = { unread: {}, latest: {}, counted: new Set(), dismissed: new Set() };

export interface PendingNotice {
  id?: string;
  channel_id: string;
  sender?: string;
  body?: string;
  created_at_ms?: number;
}

/** A load: the recent messages become the rooms' latest (counted as seen), the shell's pending
 *  notifications count for their rooms; a room's count is the larger of the two. */
export function applyLoad(
  state: BubbleState,
  recent: readonly ChatMessage[],
  pending: readonly PendingNotice[],
  now: number,
): BubbleState {
  const counted = new Set(state.counted);
  const latest = { ...state.latest };
  for (const message of recent) {
    if (message.id) counted.add(message.id);
    const channel = message.channel_id ?? "";
    if (!channel) continue;
    const known = latest[channel];
    if (!known || (message.created_at_ms ?? 0) >= (known.created_at_ms ?? 0)) latest[channel] = message;
  }
  const pendingCounts: Record<string, number> = {};
  for (const notice of pending) {
    if (notice.id) counted.add(notice.id);
    pendingCounts[notice.channel_id] = (pendingCounts[notice.channel_id] ?? 0) + 1;
    latest[notice.channel_id] = {
      id: notice.id || `pend_${notice.channel_id}`,
      channel_id: notice.channel_id,
      sender: notice.sender,
      body: notice.body,
      created_at_ms: notice.created_at_ms || now,
    };
  }
  const unread = { ...state.unread };
  for (const [channel, count] of Object.entries(pendingCounts)) unread[channel] = Math.max(unread[channel] ?? 0, count);
  return { ...state, unread, latest, counted };
}

/** Only the rooms the service lists keep their counts and latest messages: a room deleted
 *  elsewhere is not counted on the orb after the next read. */
export function keepListedRooms(state: BubbleState, channelIds: readonly string[]): BubbleState {
  const listed = new Set(channelIds);
  const only = <T>(byRoom: Record<string, T>) =>
    Object.fromEntries(Object.entries(byRoom).filter(([channel]) => listed.has(channel)));
  return { ...state, unread: only(state.unread), latest: only(state.latest) };
}

/** An arriving message: always the room's latest; counted once when asked, when this machine
 *  did not send it, bringing a dismissed room's head back. */
export function recordIncoming(
  state: BubbleState,
  message: ChatMessage,
  count: boolean,
  ownNodeId: string,
): BubbleState {
  const channel = message.channel_id ?? "";
  if (!channel) return state;
  const latest = { ...state.latest, [channel]: message };
  const mine = ownNodeId !== "" && message.sender_device_id === ownNodeId;
  if (!count || mine || !message.id || state.counted.has(message.id)) return { ...state, latest };
  const counted = new Set(state.counted).add(message.id);
  const dismissed = new Set(state.dismissed);
  dismissed.delete(`c:${channel}`);
  dismissed.delete(channel);
  return { latest, counted, dismissed, unread: { ...state.unread, [channel]: (state.unread[channel] ?? 0) + 1 } };
}

export function clearChannel(state: BubbleState, channelId: string): BubbleState {
  if (!state.unread[channelId]) return state;
  return { ...state, unread: { ...state.unread, [channelId]: 0 } };
}

export function dismissHead(state: BubbleState, headId: string, channelId: string | null): BubbleState {
  const dismissed = new Set(state.dismissed).add(headId);
  if (channelId) dismissed.add(channelId);
  const next = { ...state, dismissed };
  return channelId ? clearChannel(next, channelId) : next;
}

export interface StackHead {
  id: string;
  kind: "channel" | "dm_user" | "dm_device";
  targetId: string;
  channelId: string | null;
  name: string;
  initials: string;
  avatarUrl: string | null;
  avatarColor: string;
  verified: boolean;
  online: boolean;
  unreadCount: number;
  subtitle: string;
}

/** The stack beside the orb: rooms with unread messages not dismissed, then, while the popover
 *  shows, online people and machines; at most six. */
export function stackHeads(
  state: BubbleState,
  channels: ChatChannel[],
  directory: (HubDirectory & { users?: DirectoryUser[] }) | null,
  popoverVisible: boolean,
): StackHead[] {
  const heads: StackHead[] = [];
  for (const head of buildBubbleHeads(state.unread, channels, state.latest, 6, directory?.users ?? [])) {
    if (head.unread <= 0) continue;
    const id = `c:${head.channelId}`;
    if (state.dismissed.has(id) || state.dismissed.has(head.channelId)) continue;
    heads.push({
      id,
      kind: "channel",
      targetId: head.channelId,
      channelId: head.channelId,
      name: head.direct ? head.senderName : head.channelName,
      initials: head.initials,
      avatarUrl: head.avatar,
      avatarColor: head.color,
      verified: head.verified,
      online: true,
      unreadCount: head.unread,
      subtitle: head.latestText || (head.direct ? "" : `#${head.channelName}`),
    });
  }
  if (popoverVisible) {
    const withHeads = new Set(heads.map((head) => head.channelId));
    for (const contact of quickHubContacts(directory, state.unread, channels, state.latest, 6)) {
      if (contact.kind === "channel") continue;
      if (state.dismissed.has(contact.id) || (contact.channelId && withHeads.has(contact.channelId))) continue;
      heads.push({
        id: contact.id,
        kind: contact.kind,
        targetId: contact.targetId,
        channelId: contact.channelId,
        name: contact.name,
        initials: contact.initials,
        avatarUrl: contact.avatar,
        avatarColor: contact.color,
        verified: contact.verified,
        online: true,
        unreadCount: contact.unread,
        subtitle: contact.subtitle,
      });
    }
  }
  return heads.slice(0, 6);
}

/** The window size the bubble asks for: the menu's, the heads' stack, or the orb alone. */
export function expandedSize(menuOpen: boolean, heads: number): [number, number, boolean] {
  if (menuOpen) return [136, 0, true];
  if (heads > 0) return [58 * heads + 12, heads, false];
  return [0, 0, false];
}

/** A press moves the bubble once either offset reaches 3 pixels. */
export function dragMoves(dx: number, dy: number): boolean {
  return Math.abs(dx) >= 3 || Math.abs(dy) >= 3;
}
