// One step of an automation in the studio: its kind, the fields that kind takes, and moving or
// removing it.
import { Trash2 } from "lucide-react";
import { useI18n } from "../../i18n/I18nProvider";
import { stepText, stepTextKey, STEP_KINDS, TOKENS, withToken, type Draft } from "./automation-rules";
import type { StepChoices } from "./AutomationStudio";
import { Select } from "../../components/Select";
import { LabelledSelect } from "../../components/LabelledSelect";
import { LabelledTextInput } from "../../components/LabelledText";
import { TextArea } from "../../components/TextInput";
import { withGoneOption } from "../../components/select-options";
import { GONE_RECORD_TEXT } from "../../helpers/stale-record";

interface StepFormProps {
  step: Draft["steps"][number];
  index: number;
  count: number;
  choices: StepChoices;
  onKind: (kind: string) => void;
  onConfig: (patch: Record<string, unknown>) => void;
  onMove: (by: number) => void;
  onRemove: () => void;
}

export function StepForm(props: StepFormProps) {
  const { tr } = useI18n();
  const { step } = props;
  const textKey = stepTextKey(step.kind);
  const text = stepText(step);
  const config = step.config;
  const str = (key: string) => (typeof config[key] === "string" ? (config[key] as string) : "");
  const { projects, agents, channels, defaultProject, defaultAgent } = props.choices;
  const telegramChannels = channels.filter((c) => c.provider === "telegram");
  // A project, agent or channel chosen before and deleted since is named as gone, not left blank.
  const gone = tr(GONE_RECORD_TEXT.hu, GONE_RECORD_TEXT.en);
  const choicesOf = (value: string, records: typeof projects) =>
    withGoneOption(
      records.map((record) => ({ value: record.id, label: record.name })),
      value,
      gone,
    );
  return (
    <div className="ru-form" data-testid="ru-step-form">
      <div className="pj-row">
        <Select
          className="pj-input pj-grow"
          testId="ru-step-kind"
          value={step.kind}
          onChange={props.onKind}
          options={[
            ...(STEP_KINDS.some((k) => k.kind === step.kind) ? [] : [{ value: step.kind, label: step.kind }]),
            ...STEP_KINDS.map((k) => ({ value: k.kind, label: tr(k.label[0], k.label[1]) })),
          ]}
        />
        <button className="pj-btn small" disabled={props.index === 0} onClick={() => props.onMove(-1)}>
          ↑
        </button>
        <button className="pj-btn small" disabled={props.index === props.count - 1} onClick={() => props.onMove(1)}>
          ↓
        </button>
        <button
          className="pj-btn small danger"
          data-testid="ru-step-remove"
          disabled={props.count <= 1}
          onClick={props.onRemove}
        >
          <Trash2 size={12} />
        </button>
      </div>
      <ConfigText
        label={tr("Ág neve", "Branch label")}
        value={str("branch_label")}
        onValue={(branch_label) => props.onConfig({ branch_label })}
      />
      {(step.kind === "create_task" || step.kind === "agent_prompt") && projects.length > 0 && (
        <LabelledSelect
          label={tr("Projekt", "Project")}
          className="pj-input"
          value={str("project_id") || defaultProject}
          onChange={(value) => props.onConfig({ project_id: value })}
          options={choicesOf(str("project_id") || defaultProject, projects)}
        />
      )}
      {step.kind === "agent_prompt" && agents.length > 0 && (
        <LabelledSelect
          label={tr("Ügynök", "Agent")}
          className="pj-input"
          testId="ru-step-agent"
          value={str("agent_id") || defaultAgent}
          onChange={(value) => props.onConfig({ agent_id: value })}
          options={choicesOf(str("agent_id") || defaultAgent, agents)}
        />
      )}
      {(step.kind === "telegram_reply" || step.kind === "draevolinth_alert") && channels.length > 0 && (
        <LabelledSelect
          label={tr("Csatorna", "Channel")}
          className="pj-input"
          testId="ru-step-channel"
          value={str("channel_id")}
          onChange={(value) => props.onConfig({ channel_id: value })}
          options={withGoneOption(
            [
              {
                value: "",
                label:
                  step.kind === "telegram_reply"
                    ? tr("Az indító csatorna", "The triggering channel")
                    : tr("Minden aktív csatorna", "All active channels"),
              },
              ...(step.kind === "telegram_reply" ? telegramChannels : channels).map((c) => ({
                value: c.id,
                label: c.name,
              })),
            ],
            str("channel_id"),
            // A channel that is kept but not offered for this step (not a Telegram one) by its name.
            channels.find((c) => c.id === str("channel_id"))?.name ?? gone,
          )}
        />
      )}
      {step.kind === "telegram_reply" && (
        <ConfigText
          label="Chat ID"
          placeholder={tr("Üres: ugyanabba a chatbe", "Empty: the same chat")}
          value={str("chat_id")}
          onValue={(chat_id) => props.onConfig({ chat_id })}
        />
      )}
      {step.kind === "terminate_app" && (
        <ConfigText
          label={tr("Alkalmazás neve", "Application name")}
          value={str("app_name")}
          onValue={(app_name) => props.onConfig({ app_name })}
        />
      )}
      {textKey && (
        <>
          <TextArea
            className="pj-input ru-text"
            testId="ru-step-text"
            value={text}
            onValue={(value) => props.onConfig({ [textKey]: value })}
          />
          <div className="ru-tokens">
            {TOKENS.map((token) => (
              <button
                key={token}
                className="ru-token"
                onClick={() => props.onConfig({ [textKey]: withToken(text, token) })}
              >
                {token}
              </button>
            ))}
          </div>
        </>
      )}
    </div>
  );
}

/** A labelled one-line field of a step's settings. */
function ConfigText({
  label,
  value,
  placeholder,
  onValue,
}: {
  label: string;
  value: string;
  placeholder?: string;
  onValue: (value: string) => void;
}) {
  return (
    <LabelledTextInput label={label} className="pj-input" placeholder={placeholder} value={value} onValue={onValue} />
  );
}
