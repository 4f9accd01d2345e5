// Buttons of the chat's bars: a low button that is pressed ("on") while its switch is on, the
// floating chat and do-not-disturb switches (with their words in the sidebar, as icons in the
// room's header), and the button that opens a room's project in the projects module (shown when
// the room has one).
import { Bell, BellOff, MessageSquare } from "lucide-react";
import type { ReactNode } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import type { TalkChannel } from "./chat-rules";
import type { ChatSwitches } from "./chat-switches";

export function SwitchButton(props: {
  on: boolean;
  testId?: string;
  title?: string;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className={`low${props.on ? " on" : ""}`}
      data-testid={props.testId}
      aria-pressed={props.on}
      title={props.title}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}

/** The floating chat switch: its words, or its icon with the words as the tooltip. */
export function OverlaySwitch(props: { switches: ChatSwitches; testId: string; iconOnly?: boolean }) {
  const { tr } = useI18n();
  const label = tr("Lebegő chat", "Floating chat");
  return (
    <SwitchButton
      on={props.switches.overlayOpen}
      testId={props.testId}
      title={props.iconOnly ? label : undefined}
      onClick={() => void props.switches.toggleOverlay()}
    >
      {props.iconOnly ? <MessageSquare size={14} /> : label}
    </SwitchButton>
  );
}

/** The do-not-disturb switch: the bell (crossed while it is on), and its words unless iconOnly. */
export function DndSwitch(props: { switches: ChatSwitches; testId?: string; iconOnly?: boolean }) {
  const { tr } = useI18n();
  const label = tr("Ne zavarj", "Do not disturb");
  return (
    <SwitchButton
      on={props.switches.dnd}
      testId={props.testId}
      title={label}
      onClick={() => void props.switches.toggleDnd()}
    >
      {props.switches.dnd ? <BellOff size={14} /> : <Bell size={14} />}
      {!props.iconOnly && ` ${label}`}
    </SwitchButton>
  );
}

export function OpenProjectButton(props: {
  channel: TalkChannel;
  onOpenProject?: (projectId: string) => void;
  testId: string;
  children: ReactNode;
}) {
  const { channel, onOpenProject } = props;
  if (!channel.project_id || !onOpenProject) return null;
  return (
    <button type="button" className="low" data-testid={props.testId} onClick={() => onOpenProject(channel.project_id)}>
      {props.children}
    </button>
  );
}
