// The automation studio: the flow of trigger, conditions and steps drawn as nodes, and the form
// of the chosen node beside it.
import { Plus, Trash2 } from "lucide-react";
import { useEffect, useRef } from "react";
import { Modal } from "../../components/Modal";
import { TextInput } from "../../components/TextInput";
import { useI18n } from "../../i18n/I18nProvider";
import {
  branchName,
  conditionText,
  CONDITION_KINDS,
  EVENT_SOURCE_LABELS,
  COOLDOWN_PRESETS,
  INTERVAL_PRESETS,
  intervalMinutes,
  intervalText,
  newCondition,
  operatorChoices,
  scenarioSentence,
  stepLabel,
  TRIGGER_KINDS,
  TRIGGER_LABELS,
  withCondition,
  withWatchPath,
  type Draft,
  type TriggerKind,
} from "./automation-rules";
import { FlowNode } from "./FlowNode";

import { StepForm } from "./AutomationStepForm";
import { Select } from "../../components/Select";
import { LabelledSelect } from "../../components/LabelledSelect";

export interface Named {
  id: string;
  name: string;
  provider?: string;
}
/** What a step's settings choose from: the projects, agents and channels, and the first picks. */
export interface StepChoices {
  projects: Named[];
  agents: Named[];
  channels: Named[];
  defaultProject: string;
  defaultAgent: string;
}
export type NodeChoice = { kind: "trigger" } | { kind: "conditions" } | { kind: "step"; index: number } | null;
// What the folder picker fills: the watched folder, or the path of one condition row.
export type PickerTarget = { kind: "watch" } | { kind: "condition"; index: number } | null;

interface StudioProps {
  draft: Draft;
  node: NodeChoice;
  zoom: number;
  phone: boolean;
  choices: StepChoices;
  onChange: (patch: Partial<Draft>) => void;
  onNode: (node: NodeChoice) => void;
  onZoom: (zoom: number) => void;
  onSave: () => void;
  /** Whether a save runs: the save button waits for it. */
  saving: boolean;
  onClose: () => void;
  onPick: (target: PickerTarget) => void;
  /** Whether the folder picker is open over the studio: keys and clicks then belong to it. */
  picking: boolean;
}

export function Studio(props: StudioProps) {
  const { tr, trf } = useI18n();
  const { draft, node, onChange, onNode } = props;
  const botEvent = draft.event_type === "telegram_message" || draft.event_type === "connect_message";
  const triggerTitle =
    draft.trigger_kind === "event" && botEvent
      ? tr("Telegram Bot Üzenet", "Telegram Bot Trigger")
      : tr(
          TRIGGER_LABELS[draft.trigger_kind as TriggerKind]?.[0] ?? draft.trigger_kind,
          TRIGGER_LABELS[draft.trigger_kind as TriggerKind]?.[1] ?? draft.trigger_kind,
        );
  const triggerSubtitle =
    draft.trigger_kind === "schedule"
      ? intervalText(intervalMinutes(draft.interval), tr)
      : draft.trigger_kind === "event"
        ? botEvent
          ? tr("Bejövő üzenet", "Incoming message")
          : tr("Átvitel kész", "Transfer complete")
        : draft.watch_path || "—";

  const setSteps = (steps: Draft["steps"]) => onChange({ steps });
  const addStep = () => {
    const n = draft.steps.length + 1;
    setSteps([
      ...draft.steps,
      {
        kind: "draevolinth_alert",
        config: {
          branch_label: trf("Ág #{0}", "Branch #{0}", [n]),
          message: tr("Kelvastrope riasztás: {{automation_name}}", "Kelvastrope alert: {{automation_name}}"),
        },
      },
    ]);
    onNode({ kind: "step", index: n - 1 });
  };
  const removeStep = (index: number) => {
    if (draft.steps.length <= 1) return;
    setSteps(draft.steps.filter((_, i) => i !== index));
    if (node?.kind === "step") {
      if (node.index === index) onNode(index > 0 ? { kind: "step", index: index - 1 } : null);
      else if (node.index > index) onNode({ kind: "step", index: node.index - 1 });
    }
  };
  const moveStep = (index: number, by: number) => {
    const target = index + by;
    if (target < 0 || target >= draft.steps.length) return;
    const steps = [...draft.steps];
    [steps[index], steps[target]] = [steps[target], steps[index]];
    setSteps(steps);
    if (node?.kind === "step" && node.index === index) onNode({ kind: "step", index: target });
    else if (node?.kind === "step" && node.index === target) onNode({ kind: "step", index });
  };
  // The popup's shortcuts to the other nodes.
  const jumps: Array<[string, NodeChoice]> = [
    [tr("Indító", "Trigger"), { kind: "trigger" }],
    [tr("Feltételek", "Conditions"), { kind: "conditions" }],
    [tr("Első lépés", "First step"), { kind: "step", index: 0 }],
  ];
  const setStepConfig = (index: number, patch: Record<string, unknown>) =>
    setSteps(draft.steps.map((s, i) => (i === index ? { ...s, config: { ...s.config, ...patch } } : s)));

  // A click outside the open node's settings closes them (a click on another node then opens its
  // own). It is heard as the click begins its way down to its target, not at the mouse press:
  // closing at the press would move the canvas under the pointer, and the click meant for the
  // add node or the save button would land elsewhere.
  const popup = useRef<HTMLDivElement | null>(null);
  const popupOpen = node !== null && !props.picking;
  useEffect(() => {
    if (!popupOpen) return;
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node | null;
      if (!target || !popup.current || popup.current.contains(target)) return;
      if (target instanceof Element && target.closest("[data-keeps-settings]")) return;
      onNode(null);
    };
    document.addEventListener("click", onPress, true);
    return () => document.removeEventListener("click", onPress, true);
  }, [popupOpen, onNode]);

  return (
    <Modal
      testId="ru-studio"
      wide
      // The close button and the backdrop drop the working copy; Escape closes the node's settings
      // first, then the studio, and leaves both to the folder picker while it is open. While a save
      // runs none of them closes it: a refused save leaves the working copy to try again with.
      busy={props.saving}
      onClose={props.onClose}
      onEscape={() => {
        if (props.picking) return;
        if (node) onNode(null);
        else props.onClose();
      }}
      title={
        <span className="ru-studio-head">
          <TextInput
            className="pj-input pj-grow"
            testId="ru-name"
            placeholder={tr("Automatizmus neve", "Automation name")}
            value={draft.name}
            onValue={(name) => onChange({ name })}
          />
          <TextInput
            className="pj-input pj-grow"
            placeholder={tr("Leírás", "Description")}
            value={draft.description}
            onValue={(description) => onChange({ description })}
          />
        </span>
      }
      footer={
        <>
          <button className="pj-btn" data-testid="ru-cancel" disabled={props.saving} onClick={props.onClose}>
            {tr("Mégse", "Cancel")}
          </button>
          <button
            className="pj-btn primary"
            data-testid="ru-save"
            disabled={!draft.name.trim() || props.saving}
            onClick={props.onSave}
          >
            {draft.id
              ? tr("Módosítások mentése", "Save Changes")
              : tr("Automatizmus aktiválása", "Activate Automation")}
          </button>
        </>
      }
    >
      <div className="ru-studio">
        <div className="ru-scenario" data-testid="ru-scenario">
          {scenarioSentence(draft, tr)}
        </div>
        <div className="pj-row ru-studio-tools">
          <button className="pj-btn small" data-testid="ru-tool-add" onClick={addStep}>
            <Plus size={13} /> {tr("Új ág", "New Branch")}
          </button>
          <span className="pj-grow" />
          {!props.phone && (
            <div className="ru-zoom">
              <button
                className="pj-btn small"
                onClick={() => props.onZoom(Math.max(0.7, Math.round((props.zoom - 0.1) * 10) / 10))}
              >
                −
              </button>
              <button className="pj-btn small" onClick={() => props.onZoom(1)}>
                {Math.round(props.zoom * 100)} %
              </button>
              <button
                className="pj-btn small"
                onClick={() => props.onZoom(Math.min(1.25, Math.round((props.zoom + 0.1) * 10) / 10))}
              >
                +
              </button>
            </div>
          )}
        </div>
        <div className="ru-canvas" data-testid="ru-canvas">
          <div className="ru-columns" style={{ transform: `scale(${props.zoom})` }}>
            <div className="ru-column">
              <div className="ru-column-title">{tr("HA TÖRTÉNIK", "WHEN")}</div>
              <FlowNode
                column="when"
                selected={node?.kind === "trigger"}
                testId="ru-node-trigger"
                badge={1}
                title={triggerTitle}
                subtitle={triggerSubtitle}
                onClick={() => onNode({ kind: "trigger" })}
              />
            </div>
            <div className="ru-wire" />
            <div className="ru-column">
              <div className="ru-column-title">{tr("HA", "IF")}</div>
              <FlowNode
                column="if"
                selected={node?.kind === "conditions"}
                testId="ru-node-conditions"
                badge={draft.conditions.length}
                title={
                  draft.condition_logic === "any" ? tr("VAGY Elágazó", "OR Router") : tr("ÉS Feltételkapu", "AND Gate")
                }
                subtitle={
                  draft.conditions[0] ? conditionText(draft.conditions[0], tr) : tr("Mindig áthalad", "Always pass")
                }
                onClick={() => onNode({ kind: "conditions" })}
              />
              <button
                className="pj-btn small"
                data-testid="ru-logic-toggle"
                onClick={() => onChange({ condition_logic: draft.condition_logic === "any" ? "all" : "any" })}
              >
                {draft.condition_logic === "any" ? "OR → AND" : "AND → OR"}
              </button>
            </div>
            <div className="ru-wire" />
            <div className="ru-column">
              <div className="ru-column-title">{tr("AKKOR", "THEN")}</div>
              {draft.steps.map((step, index) => (
                <div key={index} className="ru-step-node">
                  <FlowNode
                    column="then"
                    selected={node?.kind === "step" && node.index === index}
                    testId="ru-node-step"
                    index={index}
                    kind={step.kind}
                    badge={index + 1}
                    title={stepLabel(step.kind, tr)}
                    subtitle={branchName(step, index, tr)}
                    onClick={() => onNode({ kind: "step", index })}
                  />
                  {/* Reordering or removing a branch here keeps the open settings where they are. */}
                  <span className="ru-node-tools" data-keeps-settings="">
                    <button
                      className="pj-btn small"
                      data-testid="ru-node-up"
                      title={tr("Feljebb", "Move up")}
                      disabled={index === 0}
                      onClick={() => moveStep(index, -1)}
                    >
                      ↑
                    </button>
                    <button
                      className="pj-btn small"
                      data-testid="ru-node-down"
                      title={tr("Lejjebb", "Move down")}
                      disabled={index === draft.steps.length - 1}
                      onClick={() => moveStep(index, 1)}
                    >
                      ↓
                    </button>
                    <button
                      className="pj-btn small danger"
                      data-testid="ru-node-remove"
                      title={tr("Ág törlése", "Remove branch")}
                      disabled={draft.steps.length <= 1}
                      onClick={() => removeStep(index)}
                    >
                      <Trash2 size={12} />
                    </button>
                  </span>
                </div>
              ))}
              <button className="ru-node add" data-testid="ru-node-add" onClick={addStep}>
                <Plus size={14} /> {tr("Új ág", "New Branch")}
              </button>
            </div>
          </div>
        </div>

        {node && (
          <div className="ru-popup" data-testid="ru-popup" ref={popup}>
            {node.kind === "trigger" && (
              <div className="ru-form">
                <div className="ru-trigger-cards">
                  {TRIGGER_KINDS.map((kind) => (
                    <button
                      key={kind}
                      className={`panel-button ru-trigger-card${draft.trigger_kind === kind ? " active" : ""}`}
                      data-testid="ru-trigger"
                      data-kind={kind}
                      onClick={() =>
                        onChange({
                          trigger_kind: kind,
                          event_type:
                            kind === "event"
                              ? "transfer_completed"
                              : kind === "watch"
                                ? "folder_size_exceeds"
                                : draft.event_type,
                        })
                      }
                    >
                      {tr(TRIGGER_LABELS[kind][0], TRIGGER_LABELS[kind][1])}
                    </button>
                  ))}
                </div>
                {draft.trigger_kind === "watch" && (
                  <>
                    <label>
                      {tr("Figyelt mappa", "Watched folder")}
                      <TextInput
                        className="pj-input"
                        testId="ru-watch-path"
                        value={draft.watch_path}
                        onValue={(path) => onChange(withWatchPath(draft, path))}
                      />
                      <button
                        className="pj-btn small"
                        data-testid="ru-watch-pick"
                        onClick={() => props.onPick({ kind: "watch" })}
                      >
                        {tr("Tallózás…", "Browse…")}
                      </button>
                    </label>
                    <Presets
                      label={tr("Türelmi idő (perc)", "Cooldown (min)")}
                      presets={COOLDOWN_PRESETS}
                      min={1}
                      value={draft.cooldown}
                      onValue={(cooldown) => onChange({ cooldown })}
                    />
                  </>
                )}
                {draft.trigger_kind === "event" && (
                  <>
                    <LabelledSelect
                      label={tr("Esemény forrása", "Event source")}
                      className="pj-input"
                      testId="ru-event-type"
                      value={draft.event_type}
                      onChange={(value) =>
                        onChange({
                          event_type: value,
                          cooldown: value === "telegram_message" ? "0" : draft.cooldown,
                        })
                      }
                      options={[
                        ...Object.entries(EVENT_SOURCE_LABELS).map(([value, [hu, en]]) => ({
                          value,
                          label: tr(hu, en),
                        })),
                      ]}
                    />
                    {botEvent && (
                      <Presets
                        label={tr("Türelmi idő válaszok között (perc)", "Cooldown between replies (min)")}
                        presets={[0, 1, 5, 15]}
                        min={0}
                        value={draft.cooldown}
                        onValue={(cooldown) => onChange({ cooldown })}
                      />
                    )}
                  </>
                )}
                {draft.trigger_kind === "schedule" && (
                  <Presets
                    label={tr("Időköz", "Interval")}
                    presets={INTERVAL_PRESETS}
                    min={1}
                    value={draft.interval}
                    render={(m) => intervalText(m, tr)}
                    onValue={(interval) => onChange({ interval })}
                  />
                )}
              </div>
            )}
            {node.kind === "conditions" && (
              <div className="ru-form">
                {draft.conditions.map((condition, index) => {
                  const showPath =
                    !condition.kind.startsWith("monitor_") &&
                    !condition.kind.startsWith("telegram_") &&
                    condition.kind !== "transfer_completed";
                  const update = (patch: Partial<typeof condition>) => onChange(withCondition(draft, index, patch));
                  return (
                    <div key={index} className="ru-condition" data-testid="ru-condition">
                      <Select
                        className="pj-input"
                        value={condition.kind}
                        onChange={(value) => {
                          const fresh = newCondition(value, condition.path);
                          update({ kind: fresh.kind, operator: fresh.operator, value: fresh.value });
                        }}
                        options={CONDITION_KINDS.map((k) => ({ value: k.kind, label: tr(k.label[0], k.label[1]) }))}
                      />
                      {showPath && (
                        <>
                          <TextInput
                            className="pj-input"
                            placeholder={tr("Útvonal", "Path")}
                            value={condition.path}
                            onValue={(path) => update({ path })}
                          />
                          <button
                            className="pj-btn small"
                            title={tr("Tallózás…", "Browse…")}
                            onClick={() => props.onPick({ kind: "condition", index })}
                          >
                            …
                          </button>
                        </>
                      )}
                      <Select
                        className="pj-input"
                        value={condition.operator}
                        onChange={(value) => update({ operator: value })}
                        options={operatorChoices(tr)}
                      />
                      <TextInput
                        className="pj-input"
                        testId="ru-condition-value"
                        value={condition.value}
                        onValue={(value) => update({ value })}
                      />
                      <button
                        className="pj-btn small danger"
                        onClick={() => onChange({ conditions: draft.conditions.filter((_, i) => i !== index) })}
                      >
                        <Trash2 size={12} />
                      </button>
                    </div>
                  );
                })}
                <button
                  className="pj-btn small"
                  data-testid="ru-condition-add"
                  onClick={() =>
                    onChange({
                      conditions: [...draft.conditions, newCondition("folder_size_exceeds", draft.watch_path)],
                    })
                  }
                >
                  <Plus size={12} /> {tr("Feltétel hozzáadása", "Add Condition")}
                </button>
              </div>
            )}
            {node.kind === "step" && draft.steps[node.index] && (
              <StepForm
                step={draft.steps[node.index]}
                index={node.index}
                count={draft.steps.length}
                choices={props.choices}
                onKind={(kind) => setSteps(draft.steps.map((s, i) => (i === node.index ? { ...s, kind } : s)))}
                onConfig={(patch) => setStepConfig(node.index, patch)}
                onMove={(by) => moveStep(node.index, by)}
                onRemove={() => removeStep(node.index)}
              />
            )}
            <div className="pj-row ru-popup-foot">
              {jumps.map(([label, target]) => (
                <button key={label} className="pj-btn small" onClick={() => onNode(target)}>
                  {label}
                </button>
              ))}
              <button className="pj-btn small" data-testid="ru-popup-add" onClick={addStep}>
                <Plus size={12} /> {tr("Új ág", "New Branch")}
              </button>
              <span className="pj-grow" />
              <button className="pj-btn small" data-testid="ru-popup-close" onClick={() => onNode(null)}>
                {tr("Kész", "Done")}
              </button>
            </div>
          </div>
        )}
      </div>
    </Modal>
  );
}

function Presets(props: {
  label: string;
  presets: number[];
  /** The free field's least value (the save raises a smaller one to it). */
  min: number;
  value: string;
  render?: (m: number) => string;
  onValue: (value: string) => void;
}) {
  return (
    <label>
      {props.label}
      <div className="pj-row ru-presets">
        {props.presets.map((m) => (
          <button
            key={m}
            className={`ru-filter${props.value === String(m) ? " active" : ""}`}
            onClick={() => props.onValue(String(m))}
          >
            {props.render ? props.render(m) : m}
          </button>
        ))}
        <TextInput
          className="pj-input ru-number"
          type="number"
          min={props.min}
          value={props.value}
          onValue={props.onValue}
        />
      </div>
    </label>
  );
}
