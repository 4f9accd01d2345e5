import { useCallback, useEffect, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { openSignalSocket } from "../../shell/addresses";
import { api } from "../../shell/api";
import { markChannelRead, openTalkChannelInMain } from "../../shell/bridge/commands";
import { parsePageAddress } from "../../shell/modes";
import { useOverlayTheme } from "../../shell/theme";
import { mergeMessage, type TalkChannel, type TalkMessage } from "../chat/chat-rules";
import "./overlay-chat.css";

/** The chat popover window: the rooms, the latest messages of one and a quick reply. */
export default function TalkMiniPopover() {
  useOverlayTheme();
  return (
    <TalkPopoverBody
      initialChannelId={parsePageAddress(window.location.search).channel ?? ""}
      onOpenChannel={(id) => void openTalkChannelInMain(id)}
    />
  );
}

/** The popover's content: in its own window, or embedded in the page as the orb's quick sheet,
 *  where opening the channel hands it to the page's frame. */
export function TalkPopoverBody(props: {
  initialChannelId: string;
  onOpenChannel: (channelId: string | null) => void;
}) {
  const { tr } = useI18n();
  const [channels, setChannels] = useState<TalkChannel[]>([]);
  const [selectedId, setSelectedId] = useState(props.initialChannelId);
  const [messages, setMessages] = useState<TalkMessage[]>([]);
  const [draft, setDraft] = useState("");

  // A failed load leaves the list as it was: the connection banner already says the service
  // cannot be reached.
  useEffect(() => {
    void api.talkChannelsList().then(
      (list: TalkChannel[]) => {
        setChannels(list);
        setSelectedId((current) => (current && list.some((c) => c.id === current) ? current : list[0]?.id || ""));
      },
      () => undefined,
    );
  }, []);
  useEffect(() => {
    if (!selectedId) return;
    void api.talkMessagesList(selectedId).then(
      (list: TalkMessage[]) => setMessages(list.slice(-30)),
      () => undefined,
    );
    void markChannelRead(selectedId);
    const socket = openSignalSocket("talk:__all__", null, (event) => {
      const frame = event as { type?: string; payload?: TalkMessage };
      if (frame.type === "talk_message" && frame.payload?.channel_id === selectedId)
        setMessages((list) => mergeMessage(list, frame.payload as TalkMessage));
    });
    return () => socket.close();
  }, [selectedId]);

  const send = useCallback(async () => {
    if (!selectedId || !draft.trim()) return;
    // a reply that could not be sent stays in the field, to be sent again
    const message: TalkMessage | null = await api
      .talkMessagesCreate(selectedId, { body: { sender: "", body: draft } })
      .catch(() => null);
    if (!message) return;
    setMessages((list) => mergeMessage(list, message));
    setDraft("");
  }, [selectedId, draft]);

  return (
    <div className="overlay overlay-popover talk-popover" data-testid="talk-popover">
      <header className="talk-popover-head">
        <select
          value={selectedId}
          data-testid="talk-popover-room"
          onChange={(event) => setSelectedId(event.target.value)}
        >
          {channels.map((channel) => (
            <option key={channel.id} value={channel.id}>
              {channel.name}
            </option>
          ))}
        </select>
        <button type="button" data-testid="talk-popover-open" onClick={() => props.onOpenChannel(selectedId || null)}>
          {tr("Megnyitás", "Open")}
        </button>
      </header>
      <div className="talk-popover-messages">
        {messages.map((message) => (
          <div key={message.id} className="talk-popover-message" data-testid="talk-popover-message">
            <strong>{message.sender}</strong> {message.body || message.attachments.map((a) => a.name).join(", ")}
          </div>
        ))}
      </div>
      <div className="talk-popover-composer">
        <input
          value={draft}
          data-testid="talk-popover-draft"
          placeholder={tr("Válasz…", "Reply…")}
          onChange={(event) => setDraft(event.target.value)}
          onKeyDown={(event) => event.key === "Enter" && void send()}
        />
        <button type="button" onClick={() => void send()}>
          {tr("Küldés", "Send")}
        </button>
      </div>
    </div>
  );
}
