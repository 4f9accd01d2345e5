// The sender strip above the composer: who the message goes out as, and the AI agent that answers
// it (chosen here, by an @mention of an agent or by opening an agent's chat; "none" for no answer).
import { Bot } from "lucide-react";
import { useI18n } from "../../i18n/I18nProvider";
import { Select } from "../../components/Select";
import type { TalkDirectory } from "./chat-rules";

/** The reply agent's choices: none, the directory's agents, and a chosen agent it no longer lists. */
export function replyAgentOptions(
  agents: TalkDirectory["agents"],
  chosen: string,
  none: string,
): Array<{ value: string; label: string }> {
  const options = [{ value: "", label: none }, ...agents.map((agent) => ({ value: agent.id, label: agent.name }))];
  if (chosen && !agents.some((agent) => agent.id === chosen)) options.push({ value: chosen, label: chosen });
  return options;
}

export function SenderStrip(props: {
  userLabel: string;
  directory: TalkDirectory | null;
  replyAgent: string;
  onReplyAgent: (agentId: string) => void;
}) {
  const { tr } = useI18n();
  return (
    <div className="chat-form chat-sender-strip" data-testid="chat-sender-strip">
      <span className="chat-muted">{tr("Küldő:", "Sender:")}</span>
      <strong className="chat-room-name" data-testid="chat-sender">
        {props.userLabel}
      </strong>
      <Bot size={14} aria-hidden="true" />
      <Select
        testId="chat-reply-agent"
        aria-label={tr("Válaszoló AI agent", "Replying AI agent")}
        value={props.replyAgent}
        onChange={props.onReplyAgent}
        options={replyAgentOptions(
          props.directory?.agents ?? [],
          props.replyAgent,
          tr("Nincs AI válasz", "No AI reply"),
        )}
      />
    </div>
  );
}
