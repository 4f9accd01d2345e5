// Buttons of the chat's bars: a low button that is pressed ("on") while its switch is on, and the
// button that opens a room's project in the projects module (shown when the room has one).
import type { ReactNode } from "react";
import type { TalkChannel } from "./chat-rules";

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
