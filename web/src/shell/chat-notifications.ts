// The main window's chat notification listener: the unread summary once, then the local event
// socket of every chat room; each incoming message is judged by the shared rules and, when it
// notifies, becomes an in-app head or a browser notification.
import { useEffect, useRef, useState } from "react";
import { api, hasRoute, hasSocket } from "./api";
import { subscribeTalkFrames } from "../views/chat/talk-frames";
import { serviceText } from "../helpers/service-texts";
import { isDesktopShell, callMobileHost, mobileHost } from "./bridge/detect";
import { getConnection, onReachability } from "./connection";
import {
  avatarColor,
  formatChatNotification,
  initialsOf,
  isDirectChannel,
  normalizeNotifyPrefs,
  shouldNotify,
  type ChatChannel,
  type ChatMessage,
  type NotifyPrefs,
} from "./chat-notify-rules";
import type { UnreadHead } from "./orb-rules";

export interface HeadToast {
  channelId: string;
  title: string;
  text: string;
  initials: string;
  color: string;
  avatar: string | null;
}

const kSeenLimit = 2000;
const kHeadToastMs = 9000;

/** A frame of the chat socket: the service says beside the record whether the message came from
 *  elsewhere (`incoming`) and names its room (`channel_name`). */
interface SignalEvent {
  type?: string;
  payload?: Record<string, unknown> & { id?: string };
  incoming?: boolean;
  channel_name?: string;
}

export function useChatNotifications(options: {
  enabled: boolean;
  activeModule: string;
  activeChannelId: string | null;
  tr: (hu: string, en: string) => string;
  /** Opens the chat on a channel (a click on a browser notification). */
  onOpenChat?: (channelId: string) => void;
}) {
  const latest = useRef(options);
  latest.current = options;
  const [head, setHead] = useState<HeadToast | null>(null);
  // The unread heads, the channel with the latest message first, and the orb's latest message.
  const [heads, setHeads] = useState<UnreadHead[]>([]);
  const [orbLatest, setOrbLatest] = useState<{ channelId: string; count: number } | null>(null);

  useEffect(() => {
    if (!options.enabled || !hasRoute("talk_unread_summary") || !hasSocket("/ws/signal")) return;
    let stopped = false;
    let stopFrames: (() => void) | null = null;
    let headTimer: ReturnType<typeof setTimeout> | null = null;
    const state = {
      prefs: normalizeNotifyPrefs({}) as NotifyPrefs,
      channels: new Map<string, ChatChannel>(),
      seen: new Set<string>(),
      localNode: "",
      displayName: "",
    };

    // A mobile host receives the service's chat pushes itself while the notifications, its
    // background service and not-disturbing allow them.
    const registerPush = async () => {
      if (!mobileHost()) return;
      const { url, token } = await getConnection();
      const enabled = state.prefs.notify_enabled && state.prefs.android_bg_service && !state.prefs.notify_dnd;
      callMobileHost("registerDaemonForTalkPush", url, token, enabled);
    };

    const onEvent = (event: SignalEvent) => {
      const payload = event.payload;
      if (!payload) return;
      if (event.type === "talk_notification_prefs_updated") {
        state.prefs = normalizeNotifyPrefs(payload);
        void registerPush().catch(() => {});
      } else if (event.type === "talk_channel_updated" && typeof payload.id === "string")
        state.channels.set(payload.id, payload as unknown as ChatChannel);
      else if (event.type === "talk_message" && typeof payload.id === "string" && event.incoming === true) {
        const message = payload as unknown as ChatMessage;
        const { activeModule, activeChannelId, tr } = latest.current;
        const hasFocus = document.hasFocus();
        const notify = shouldNotify(message, state.prefs, {
          channels: state.channels,
          displayName: state.displayName,
          localDeviceId: state.localNode,
          seen: state.seen,
          hasFocus,
          activeModule,
          activeChannelId: activeModule === "murrowen" ? activeChannelId : null,
        });
        if (state.seen.size >= kSeenLimit) state.seen.clear();
        state.seen.add(payload.id);
        if (!notify) return;
        const channelId = String(message.channel_id);
        const channel = state.channels.get(channelId);
        // The default room's name, which the service writes, in the page's language.
        const channelName = serviceText(event.channel_name || channel?.name || "Murrowen", tr);
        const { title, body } = formatChatNotification(message, channelName, state.prefs.notify_preview, tr);
        if (hasFocus) {
          const shown = isDirectChannel(channel) ? String(message.sender ?? channelName) : channelName;
          setHeads((list) => {
            const previous = list.find((h) => h.channelId === channelId);
            const next: UnreadHead = {
              channelId,
              name: shown,
              initials: initialsOf(shown),
              color: avatarColor(channelId || shown),
              avatar: message.sender_avatar_url ?? previous?.avatar ?? null,
              count: (previous?.count ?? 0) + 1,
            };
            return [next, ...list.filter((h) => h.channelId !== channelId)];
          });
          setOrbLatest((orb) => ({ channelId, count: (orb?.count ?? 0) + 1 }));
          setHead({
            channelId,
            title,
            text: body,
            initials: initialsOf(shown),
            color: avatarColor(channelId || shown),
            avatar: message.sender_avatar_url ?? null,
          });
          if (headTimer) clearTimeout(headTimer);
          headTimer = setTimeout(() => setHead(null), kHeadToastMs);
        }
        if (mobileHost()) {
          callMobileHost(
            "showTalkNotification",
            JSON.stringify({
              channelId,
              channelName,
              senderName: state.prefs.notify_preview === "hidden" ? "Quendrial Murrowen" : title,
              body,
              messageId: payload.id,
              bubbleEnabled: state.prefs.bubble_enabled,
              soundEnabled: state.prefs.notify_sound,
              isDirect: isDirectChannel(channel),
            }),
          );
        } else if (
          !isDesktopShell() &&
          !hasFocus &&
          typeof Notification !== "undefined" &&
          Notification.permission === "granted"
        ) {
          const note = new Notification(title, { body, tag: `murrowen-${channelId}` });
          note.onclick = () => {
            window.focus();
            latest.current.onOpenChat?.(channelId);
          };
        }
      }
    };

    // The summary: this machine, the user's name, the preferences, the rooms and the messages
    // already seen. Read at start and again whenever the service answers after it could not be
    // reached, so a restarted service's preferences and rooms apply (not those of before, or
    // the defaults of a summary that could not be read).
    const readSummary = async () => {
      try {
        await getConnection();
        const summary = await api.talkUnreadSummary({ query: { since_ms: 0 } });
        if (stopped) return;
        state.localNode = String(summary?.local_node_id ?? "");
        state.displayName = String(summary?.self_display_name ?? "");
        state.prefs = normalizeNotifyPrefs(summary?.prefs);
        for (const channel of Array.isArray(summary?.channels) ? summary.channels : [])
          state.channels.set(channel.id, channel);
        for (const message of Array.isArray(summary?.recent_messages) ? summary.recent_messages : [])
          if (message?.id) state.seen.add(message.id);
      } catch {
        // a failed summary counts as none
      }
    };
    const start = async () => {
      await readSummary();
      await registerPush().catch(() => {});
      if (!stopped) stopFrames = subscribeTalkFrames((message) => onEvent(message as SignalEvent));
    };
    void start();
    const stopReachability = onReachability((reachable) => {
      if (reachable && !stopped) void readSummary().then(() => registerPush().catch(() => {}));
    });
    const onRead = (event: Event) => {
      const id = (event as CustomEvent<{ channelId?: string }>).detail?.channelId;
      if (id) setHeads((list) => list.filter((h) => h.channelId !== id));
    };
    window.addEventListener("talk-channel-read", onRead);
    return () => {
      stopped = true;
      stopFrames?.();
      stopReachability();
      if (headTimer) clearTimeout(headTimer);
      window.removeEventListener("talk-channel-read", onRead);
    };
  }, [options.enabled]);

  return { head, dismissHead: () => setHead(null), heads, latest: orbLatest, clearLatest: () => setOrbLatest(null) };
}
