// The conversation header: the channel's name, badge and topic, a room's members strip, who is
// present, and the members, project, overlay and do-not-disturb buttons.
import { Users } from "lucide-react";
import { useI18n } from "../../i18n/I18nProvider";
import type { TalkChannel, TalkDirectory } from "./chat-rules";
import { IntentNetworkBadge, type ComposerAssist } from "./ComposerAssist";
import type { ChatSwitches } from "./chat-switches";
import { DndSwitch, OpenProjectButton, OverlaySwitch } from "./ChatButtons";
import { channelTitle, headerBadge, headerTopic, isPrivateRoom, isRoom, membersStrip } from "./room-rules";

export function ConversationHeader(props: {
  channel: TalkChannel;
  directory: TalkDirectory | null;
  present: string[];
  assist: ComposerAssist;
  switches: ChatSwitches;
  onMembers: () => void;
  onOpenProject?: (projectId: string) => void;
}) {
  const { tr } = useI18n();
  const { channel, switches } = props;
  const strip = isRoom(channel) ? membersStrip(channel, props.directory) : null;
  return (
    <header className="chat-header">
      <div className="chat-header-main">
        <div className="chat-title-row">
          <h2 className="two-lines" data-testid="chat-title">
            {channelTitle(channel, tr)}
          </h2>
          <span className="chat-badge" data-testid="chat-header-badge">
            {headerBadge(channel, tr)}
          </span>
        </div>
        <div className="chat-topic two-lines" data-testid="chat-topic">
          {headerTopic(channel, tr)}
        </div>
        {strip && (
          <div className="chat-members-strip" data-testid="chat-members-strip">
            <span className="chat-badge">
              {isPrivateRoom(channel) ? tr("Zárt szoba", "Private room") : tr("Nyílt szoba", "Public room")}
            </span>
            {strip.shown.map((member) => (
              <span key={member.name} className="chat-peer" data-testid="chat-member">
                <span className={`chat-dot${member.online ? " online" : ""}`} /> {member.name}
              </span>
            ))}
            {strip.more > 0 && <span className="chat-peer">+{strip.more}</span>}
          </div>
        )}
      </div>
      <IntentNetworkBadge assist={props.assist} />
      <div className="chat-presence" data-testid="chat-presence" data-peers={props.present.join(",")}>
        {props.present.map((peer) => (
          <span key={peer} className="chat-peer">
            ● {peer}
          </span>
        ))}
      </div>
      <div className="chat-form">
        {isRoom(channel) && (
          <button type="button" className="low" data-testid="chat-members-open" onClick={props.onMembers}>
            <Users size={14} /> {tr("Tagok", "Members")}
          </button>
        )}
        <OpenProjectButton channel={channel} onOpenProject={props.onOpenProject} testId="chat-header-project">
          {tr("Projekt", "Project")}
        </OpenProjectButton>
        <OverlaySwitch switches={switches} testId="chat-header-overlay" iconOnly />
        <DndSwitch switches={switches} iconOnly />
      </div>
    </header>
  );
}
