// Workflows and protocols: step pipelines edited row by row and run on demand (a run records
// itself and posts its summary in chat), and incident protocols of one action each. A failed
// call changes nothing and is told in a toast (a failed list load leaves the list empty and says
// nothing).
import { Play, Plus, Save, ShieldAlert, Workflow as WorkflowIcon, X } from "lucide-react";
import { useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { failureText } from "../../components/error-text";
import { api } from "../../shell/api";
import {
  appendWorkflowStep,
  deleteQuietly,
  editWorkflowStep,
  initialWorkflowSteps,
  PROTOCOL_ACTIONS,
  PROTOCOL_SEVERITIES,
  PROTOCOL_TRIGGERS,
  protocolActions,
  quietly,
  saveQuietly,
  withoutId,
  STEP_KINDS,
  workflowSummary,
  type Protocol,
  type Workflow,
  type WorkflowStep,
} from "./workforce-rules";
import { Select } from "../../components/Select";
import { TextInput } from "../../components/TextInput";
import { FormCard } from "./FormCard";
import { RecordCards } from "./RecordCard";
import { stateText } from "../../helpers/state-names";
import {
  ACTION_LABELS,
  labelledOptions,
  labelOf,
  SEVERITY_LABELS,
  STEP_KIND_LABELS,
  TRIGGER_LABELS,
} from "./agent-code-labels";
import type { LabelTable } from "../../helpers/code-label";
import { useLoadedRecords } from "./useLoadedRecords";
import { useBusyAction } from "../../components/useBusyAction";
import { clearedIfSent } from "../../helpers/sent-fields";

function Choice(props: {
  value: string;
  choices: readonly string[];
  labels: LabelTable;
  onChange: (v: string) => void;
  testId?: string;
}) {
  const { tr } = useI18n();
  return (
    <Select
      testId={props.testId}
      value={props.value}
      onChange={(value) => props.onChange(value)}
      options={labelledOptions(props.choices, props.labels, tr)}
    />
  );
}

export default function WorkflowsPanel(props: { onShowToast: (text: string) => void }) {
  const { tr, trf } = useI18n();
  const { onShowToast } = props;
  // A refused request changes nothing and is told as "Error: " and the service's message.
  const told = (failure: unknown) => onShowToast(failureText(failure));
  const [workflows, setWorkflows, workflowsFailure] = useLoadedRecords<Workflow>(() => api.agentWorkflowsList());
  const [protocols, setProtocols, protocolsFailure] = useLoadedRecords<Protocol>(() => api.agentProtocolsList());
  const [name, setName] = useState("");
  const [steps, setSteps] = useState<WorkflowStep[]>(() => initialWorkflowSteps(tr));
  const [protocolName, setProtocolName] = useState("");
  const [trigger, setTrigger] = useState("on_guardrail_trip");
  const [severity, setSeverity] = useState("high");
  const [action, setAction] = useState("escalate_human");
  const [target, setTarget] = useState("owner");

  // One save of each at a time: a second press while the first runs would store it twice.
  const savingWorkflow = useBusyAction(() => {});
  const savingProtocol = useBusyAction(() => {});

  // A name typed while a save ran is the next record's: only the name that was sent is cleared.
  const saveWorkflow = () => {
    const sent = name;
    return savingWorkflow.run(() =>
      saveQuietly<Workflow>(
        name,
        (trimmed) => api.agentWorkflowsUpsert({ body: { name: trimmed, steps } }),
        setWorkflows,
        (stored) => {
          setName(clearedIfSent(sent, ""));
          onShowToast(trf("Workflow mentve: {0}", "Workflow saved: {0}", [stored.name]));
        },
        told,
      ),
    );
  };

  // One run at a time: a second press while the first runs would run the workflow twice.
  const running = useBusyAction(() => {});
  async function run(workflow: Workflow) {
    await running.run(() =>
      quietly(async () => {
        const ran: Workflow = await api.agentWorkflowsRun(workflow.id, { body: {} });
        setWorkflows((list) => list.map((entry) => (entry.id === ran.id ? ran : entry)));
        onShowToast(trf("Workflow lefutott (+Murrowen): {0}", "Ran {0}", [ran.name]));
      }, told),
    );
  }

  const saveProtocol = () => {
    const sent = protocolName;
    return savingProtocol.run(() =>
      saveQuietly<Protocol>(
        protocolName,
        (trimmed) =>
          api.agentProtocolsUpsert({
            body: {
              name: trimmed,
              event_trigger: trigger,
              severity,
              actions: [{ kind: action, target: target.trim(), params: "" }],
            },
          }),
        setProtocols,
        (stored) => {
          setProtocolName(clearedIfSent(sent, ""));
          onShowToast(trf("Protokoll aktiválva: {0}", "Protocol saved: {0}", [stored.name]));
        },
        told,
      ),
    );
  };

  return (
    <div className="ag-panel" data-testid="ag-workflows">
      <FormCard icon={<WorkflowIcon size={15} />} title={tr("Új workflow", "New workflow")}>
        <TextInput
          testId="ag-workflow-name"
          placeholder={tr("Workflow neve", "Workflow name")}
          value={name}
          onValue={setName}
        />
        <ol className="ag-steps" data-testid="ag-workflow-steps">
          {steps.map((step, index) => (
            <li key={step.id} className="ag-row" data-testid="ag-step" data-id={step.id}>
              <span className="ag-step-number">{index + 1}.</span>
              <TextInput
                testId="ag-step-name"
                value={step.name}
                onValue={(value) => setSteps((list) => editWorkflowStep(list, step.id, { name: value }))}
              />
              <Choice
                testId="ag-step-kind"
                value={step.kind}
                choices={STEP_KINDS}
                labels={STEP_KIND_LABELS}
                onChange={(kind) => setSteps((list) => editWorkflowStep(list, step.id, { kind }))}
              />
              <button
                className="low"
                data-testid="ag-step-remove"
                title={tr("Lépés törlése", "Remove step")}
                onClick={() => setSteps(withoutId(step.id))}
              >
                <X size={13} />
              </button>
            </li>
          ))}
        </ol>
        <div className="ag-row">
          <button
            data-testid="ag-step-add"
            onClick={() => setSteps((list) => appendWorkflowStep(list, Date.now(), trf))}
          >
            <Plus size={13} /> {tr("Lépés", "Step")}
          </button>
          <button
            className="primary"
            data-testid="ag-workflow-save"
            disabled={!name.trim() || savingWorkflow.busy}
            onClick={() => void saveWorkflow()}
          >
            <Save size={13} /> {tr("Workflow mentése", "Save workflow")}
          </button>
        </div>
      </FormCard>
      <RecordCards
        records={workflows}
        failure={workflowsFailure}
        testId="ag-workflow"
        head={(workflow) => (
          <>
            <span className="ag-chip subtle" data-testid="ag-workflow-status" data-status={workflow.last_status}>
              {stateText(workflow.last_status, tr)}
            </span>
            <button
              className="ag-push"
              data-testid="ag-workflow-run"
              disabled={running.busy}
              onClick={() => void run(workflow)}
            >
              <Play size={13} /> {tr("Futtatás", "Run")}
            </button>
          </>
        )}
        pushDelete={false}
        deleteTestId="ag-workflow-delete"
        onDelete={(workflow) =>
          void deleteQuietly(workflow.id, (id) => api.agentWorkflowsDelete(id), setWorkflows, told)
        }
        empty={tr("Még nincs workflow.", "No workflow yet.")}
      >
        {(workflow) => (
          <div className="ag-muted small" data-testid="ag-workflow-summary">
            {workflowSummary(workflow.steps, tr)}
          </div>
        )}
      </RecordCards>
      <FormCard icon={<ShieldAlert size={15} />} title={tr("Új protokoll", "New protocol")}>
        <div className="ag-row">
          <TextInput
            testId="ag-protocol-name"
            placeholder={tr("Protokoll neve", "Protocol name")}
            value={protocolName}
            onValue={setProtocolName}
          />
          <Choice
            testId="ag-protocol-trigger"
            value={trigger}
            choices={PROTOCOL_TRIGGERS}
            labels={TRIGGER_LABELS}
            onChange={setTrigger}
          />
          <Choice value={severity} choices={PROTOCOL_SEVERITIES} labels={SEVERITY_LABELS} onChange={setSeverity} />
          <Choice value={action} choices={PROTOCOL_ACTIONS} labels={ACTION_LABELS} onChange={setAction} />
          <TextInput placeholder={tr("Cél", "Target")} value={target} onValue={setTarget} />
          <button
            className="primary"
            data-testid="ag-protocol-save"
            disabled={!protocolName.trim() || savingProtocol.busy}
            onClick={() => void saveProtocol()}
          >
            <Plus size={13} /> {tr("Protokoll", "Protocol")}
          </button>
        </div>
      </FormCard>
      <RecordCards
        records={protocols}
        failure={protocolsFailure}
        testId="ag-protocol"
        head={(protocol) => (
          <>
            <span className="ag-chip subtle">{labelOf(SEVERITY_LABELS, protocol.severity, tr)}</span>
            <span className="ag-chip subtle">{labelOf(TRIGGER_LABELS, protocol.event_trigger, tr)}</span>
          </>
        )}
        onDelete={(protocol) =>
          void deleteQuietly(protocol.id, (id) => api.agentProtocolsDelete(id), setProtocols, told)
        }
      >
        {(protocol) => <div className="ag-muted small">{protocolActions(protocol, tr)}</div>}
      </RecordCards>
    </div>
  );
}
