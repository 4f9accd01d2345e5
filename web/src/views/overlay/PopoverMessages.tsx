// The chat popover's messages: the shown room's last 60, one's own on the other side without a
// head, each with its sender's picture or initials, its time in the interface language, its text
// (translated when it was) and its attachments; a line says when the room has none yet.
import type { RefObject } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { avatarColor, initialsOf, shownTranslation } from "../../shell/chat-rules";
import { pageImageSource } from "../../shell/network-mode";
import type { TalkMessage } from "../chat/chat-rules";
import { PopoverAttachment } from "./PopoverAttachment";
import { isMine } from "./popover-rules";

export function PopoverMessages(props: {
  messages: TalkMessage[];
  ownNodeId: string;
  connection: { url: string; token: string } | null;
  /** Counts the attachments that became ready, so their links are asked for again. */
  version: number;
  say: (text: string) => void;
  onOpenCommander: () => void;
  /** The mark after the last message, scrolled into view. */
  endRef: RefObject<HTMLDivElement | null>;
}) {
  const { tr, bcp47 } = useI18n();
  const { messages } = props;
  return (
    <div className="talk-popover-messages" data-testid="talk-popover-messages">
      {messages.length === 0 && (
        <p className="talk-empty" data-testid="talk-popover-empty">
          {tr(
            "Még nincs üzenet ebben a szobában. Írj vagy húzz ide fájlokat lent!",
            "No messages here yet. Write or drag & drop files below!",
          )}
        </p>
      )}
      {messages.slice(-60).map((message) => {
        const mine = isMine(message, props.ownNodeId);
        return (
          <div
            key={message.id}
            className={`talk-popover-message${mine ? " mine" : ""}`}
            data-testid="talk-popover-message"
            data-mine={mine ? "1" : "0"}
          >
            {!mine &&
              (pageImageSource(message.sender_avatar_url) ? (
                <img className="talk-avatar small" src={message.sender_avatar_url} alt="" />
              ) : (
                <span className="talk-avatar small" style={{ background: avatarColor(message.sender) }}>
                  {initialsOf(message.sender)}
                </span>
              ))}
            <div className="talk-bubble-body">
              <small>
                {!mine && <strong>{message.sender} </strong>}
                {new Date(message.created_at_ms).toLocaleTimeString(bcp47, {
                  hour: "2-digit",
                  minute: "2-digit",
                })}
              </small>
              <div>{shownTranslation(message) || message.body}</div>
              {(message.attachments ?? []).map((attachment) => (
                <PopoverAttachment
                  key={attachment.id}
                  attachment={attachment}
                  connection={props.connection}
                  version={props.version}
                  say={props.say}
                  onOpenCommander={props.onOpenCommander}
                />
              ))}
              {(message.attachments ?? []).length === 0 && message.attachment_name && (
                <div className="talk-attachment">{message.attachment_name}</div>
              )}
            </div>
          </div>
        );
      })}
      <div ref={props.endRef} />
    </div>
  );
}
