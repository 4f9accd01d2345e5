// One step of an automation in the studio: its kind, the fields that kind takes, and moving or
// removing it.
import { Trash2 } from "lucide-react";
import { useI18n } from "../../i18n/I18nProvider";
import { stepText, stepTextKey, STEP_KINDS, TOKENS, withToken, type Draft } from "./automation-rules";
import type { Named } from "./AutomationStudio";
import { Select } from "../../components/Select";

interface StepFormProps {
  step: Draft["steps"][number];
  index: number;
  count: number;
  projects: Named[];
  agents: Named[];
  channels: Named[];
  defaultProject: string;
  defaultAgent: string;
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
  const telegramChannels = props.channels.filter((c) => c.provider === "telegram");
  return (
    <div className="ru-form" data-testid="ru-step-form">
      <div className="pj-row">
        <select
          className="pj-input pj-grow"
          data-testid="ru-step-kind"
          value={step.kind}
          onChange={(event) => props.onKind(event.target.value)}
        >
          {!STEP_KINDS.some((k) => k.kind === step.kind) && <option value={step.kind}>{step.kind}</option>}
          {STEP_KINDS.map((k) => (
            <option key={k.kind} value={k.kind}>
              {tr(k.label[0], k.label[1])}
            </option>
          ))}
        </select>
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
      <label>
        {tr("Ág neve", "Branch label")}
        <input
          className="pj-input"
          value={str("branch_label")}
          onChange={(event) => props.onConfig({ branch_label: event.target.value })}
        />
      </label>
      {(step.kind === "create_task" || step.kind === "agent_prompt") && props.projects.length > 0 && (
        <label>
          {tr("Projekt", "Project")}
          <Select
            className="pj-input"
            value={str("project_id") || props.defaultProject}
            onChange={(value) => props.onConfig({ project_id: value })}
            options={props.projects.map((p) => ({ value: p.id, label: p.name }))}
          />
        </label>
      )}
      {step.kind === "agent_prompt" && props.agents.length > 0 && (
        <label>
          {tr("Ügynök", "Agent")}
          <Select
            className="pj-input"
            testId="ru-step-agent"
            value={str("agent_id") || props.defaultAgent}
            onChange={(value) => props.onConfig({ agent_id: value })}
            options={props.agents.map((a) => ({ value: a.id, label: a.name }))}
          />
        </label>
      )}
      {(step.kind === "telegram_reply" || step.kind === "draevolinth_alert") && props.channels.length > 0 && (
        <label>
          {tr("Csatorna", "Channel")}
          <Select
            className="pj-input"
            value={str("channel_id")}
            onChange={(value) => props.onConfig({ channel_id: value })}
            options={[
              {
                value: "",
                label:
                  step.kind === "telegram_reply"
                    ? tr("Az indító csatorna", "The triggering channel")
                    : tr("Minden aktív csatorna", "All active channels"),
              },
              ...(step.kind === "telegram_reply" ? telegramChannels : props.channels).map((c) => ({
                value: c.id,
                label: c.name,
              })),
            ]}
          />
        </label>
      )}
      {step.kind === "telegram_reply" && (
        <label>
          Chat ID
          <input
            className="pj-input"
            placeholder={tr("Üres: ugyanabba a chatbe", "Empty: the same chat")}
            value={str("chat_id")}
            onChange={(event) => props.onConfig({ chat_id: event.target.value })}
          />
        </label>
      )}
      {step.kind === "terminate_app" && (
        <label>
          {tr("Alkalmazás neve", "Application name")}
          <input
            className="pj-input"
            value={str("app_name")}
            onChange={(event) => props.onConfig({ app_name: event.target.value })}
          />
        </label>
      )}
      {textKey && (
        <>
          <textarea
            className="pj-input ru-text"
            data-testid="ru-step-text"
            value={text}
            onChange={(event) => props.onConfig({ [textKey]: event.target.value })}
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
