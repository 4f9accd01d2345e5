import { useEffect, useState } from "react";
import { openSignalSocket } from "../../shell/addresses";
import { api } from "../../shell/api";
import { getPendingTalkBubbles, toggleTalkPopover } from "../../shell/bridge/commands";
import { useOverlayTheme } from "../../shell/theme";
import { avatarColor, initialsOf } from "../../shell/chat-rules";
import { bubbleHeads, type BubbleMessage } from "../chat/bubble-rules";
import "./overlay-chat.css";

/** The chat bubble window: one head per room with messages since it opened (and those the
 *  shell kept for it); a click opens the popover on that room. */
export default function TalkBubbleOverlay() {
  useOverlayTheme();
  const [messages, setMessages] = useState<BubbleMessage[]>([]);
  const [names, setNames] = useState<Record<string, string>>({});

  useEffect(() => {
    const opened = Date.now();
    let stopped = false;
    void getPendingTalkBubbles().then((pending) => !stopped && setMessages((list) => [...pending, ...list]));
    void api
      .talkUnreadSummary({ query: { since_ms: opened } })
      .then((summary: { channels?: Array<{ id: string; name: string }> }) => {
        if (stopped) return;
        setNames(Object.fromEntries((summary.channels ?? []).map((c) => [c.id, c.name])));
      })
      .catch(() => undefined);
    const socket = openSignalSocket("talk:__all__", null, (event) => {
      const frame = event as { type?: string; payload?: BubbleMessage; channel_name?: string };
      if (frame.type !== "talk_message" || !frame.payload?.id) return;
      const message = frame.payload;
      if (frame.channel_name) setNames((known) => ({ ...known, [message.channel_id]: frame.channel_name ?? "" }));
      setMessages((list) => (list.some((m) => m.id === message.id) ? list : [...list, message]));
    });
    return () => {
      stopped = true;
      socket.close();
    };
  }, []);

  const heads = bubbleHeads(messages);
  return (
    <div className="overlay overlay-bubble" data-testid="talk-bubble" data-heads={heads.length}>
      <div className="bubble-heads">
        {heads.map((head) => {
          const label = names[head.channelId] || head.sender;
          return (
            <button
              key={head.channelId}
              type="button"
              className="bubble-head"
              data-testid="talk-bubble-head"
              data-channel={head.channelId}
              title={`${label}: ${head.body}`}
              style={{ background: avatarColor(label) }}
              onClick={() => void toggleTalkPopover(head.channelId)}
            >
              {initialsOf(label)}
              <span className="bubble-count">{head.count}</span>
            </button>
          );
        })}
        {!heads.length && (
          <button type="button" className="bubble-head bubble-idle" onClick={() => void toggleTalkPopover(null)}>
            💬
          </button>
        )}
      </div>
    </div>
  );
}
