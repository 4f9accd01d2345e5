// The chat popover's round heads above the messages: in the orb's quick sheet the online people
// and machines (and rooms with unread messages) first, then the first 12 rooms with the shown one
// marked and a button that opens the new-room form.
import { Plus } from "lucide-react";
import { useI18n } from "../../i18n/I18nProvider";
import { avatarColor, initialsOf, unreadBadge, type HubContact } from "../../shell/chat-rules";
import type { TalkChannel } from "../chat/chat-rules";
import { channelTitle } from "../chat/room-rules";

export function PopoverHeads(props: {
  /** The embedded sheet's online heads; empty in the popover window. */
  onlineHeads: HubContact[];
  channels: TalkChannel[];
  shownId: string;
  unread: Record<string, number>;
  onSelect: (channelId: string) => void;
  onOpenDirect: (targetType: string, targetId: string, label: string) => void;
  onNewRoom: () => void;
}) {
  const { tr } = useI18n();
  const { onlineHeads } = props;
  return (
    <>
      {onlineHeads.length > 0 && (
        <div className="talk-popover-pills" data-testid="talk-popover-online">
          {onlineHeads.map((head) => (
            <TalkPill
              key={head.id}
              testId="talk-popover-online-head"
              id={head.id}
              name={head.name}
              initials={head.initials}
              color={head.color}
              unread={head.unread}
              onClick={() =>
                head.channelId
                  ? props.onSelect(head.channelId)
                  : props.onOpenDirect(head.kind, head.targetId, head.name)
              }
            />
          ))}
        </div>
      )}
      <div className="talk-popover-pills" data-testid="talk-popover-pills">
        {props.channels.slice(0, 12).map((channel) => (
          <TalkPill
            key={channel.id}
            testId="talk-popover-pill"
            id={channel.id}
            on={channel.id === props.shownId}
            name={channelTitle(channel, tr)}
            initials={initialsOf(channel.name)}
            color={avatarColor(channel.id || channel.name)}
            unread={props.unread[channel.id] ?? 0}
            onClick={() => props.onSelect(channel.id)}
          />
        ))}
        <button type="button" className="talk-pill new" title={tr("Új szoba", "New room")} onClick={props.onNewRoom}>
          <Plus size={14} />
        </button>
      </div>
    </>
  );
}

/** A round room or contact head: its initials on its colour, and its unread count when above 0. */
function TalkPill(props: {
  testId: string;
  id: string;
  on?: boolean;
  name: string;
  initials: string;
  color: string;
  unread: number;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      className={`talk-pill${props.on ? " on" : ""}`}
      data-testid={props.testId}
      data-id={props.id}
      title={props.name}
      style={{ background: props.color }}
      onClick={props.onClick}
    >
      {props.initials}
      {props.unread > 0 && (
        <span className="talk-pill-badge" data-testid={`${props.testId}-badge`}>
          {unreadBadge(props.unread)}
        </span>
      )}
    </button>
  );
}
