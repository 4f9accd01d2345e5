// Squads: agents grouped under a leader with a strategy and a shared memory, each card with a
// prompt that is dispatched to the group. A failed call changes nothing and is told in a toast
// (a failed list load leaves the list empty and says nothing).
import { Plus, Send, Users } from "lucide-react";
import { useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { serviceText } from "../../helpers/service-texts";
import { failureText } from "../../components/error-text";
import { api } from "../../shell/api";
import type { Agent } from "./agent-rules";
import {
  deleteQuietly,
  quietly,
  saveQuietly,
  SQUAD_STRATEGIES,
  squadLeader,
  squadMembers,
  toggleMember,
  type Squad,
} from "./workforce-rules";
import { Select } from "../../components/Select";
import { TextInput } from "../../components/TextInput";
import { EnterInput } from "../../components/EnterInput";
import { FormCard } from "./FormCard";
import { RecordCards } from "./RecordCard";
import { namedOptions } from "../../components/select-options";
import { labelledOptions, labelOf, STRATEGY_LABELS } from "./agent-code-labels";
import { useLoadedRecords } from "./useLoadedRecords";
import { useBusyAction } from "../../components/useBusyAction";
import { clearedIfSent } from "../../helpers/sent-fields";

export default function SquadsPanel(props: {
  agents: Agent[];
  /** The registry could not be read (the view says why): no "No agent yet." */
  agentsFailed?: boolean;
  onShowToast: (text: string) => void;
}) {
  const { tr, trf } = useI18n();
  const { onShowToast } = props;
  // The agents by the names the page shows: the ones the service registers are named in the page's language.
  const agents = props.agents.map((agent) => ({ ...agent, name: serviceText(agent.name, tr) }));
  // A refused request changes nothing and is told as "Error: " and the service's message.
  const told = (failure: unknown) => onShowToast(failureText(failure));
  const [squads, setSquads, squadsFailure] = useLoadedRecords<Squad>(() => api.agentSquadsList());
  const [name, setName] = useState("");
  const [leader, setLeader] = useState("");
  const [strategy, setStrategy] = useState<string>("supervisor");
  const [sharedMemory, setSharedMemory] = useState("");
  const [members, setMembers] = useState<string[]>([]);
  const [prompts, setPrompts] = useState<Record<string, string>>({});
  const leaderId = leader || agents[0]?.id || "";
  // One save at a time: a second press while the first runs would store the squad twice.
  const saving = useBusyAction(() => {});

  // A name or members chosen while the save ran are the next squad's: only what was sent is cleared.
  const save = () => {
    const sent = { name, members };
    return saving.run(() =>
      saveQuietly<Squad>(
        name,
        (trimmed) =>
          api.agentSquadsUpsert({
            body: {
              name: trimmed,
              description: "",
              leader_agent_id: leaderId,
              member_agent_ids: members,
              strategy,
              shared_memory: sharedMemory.trim(),
            },
          }),
        setSquads,
        (stored) => {
          setName(clearedIfSent(sent.name, ""));
          setMembers(clearedIfSent(sent.members, []));
          onShowToast(trf("Squad létrehozva: {0}", "Squad saved: {0}", [stored.name]));
        },
        told,
      ),
    );
  };

  // One dispatch at a time: a second press while the first is sent would hand the prompt twice.
  const dispatching = useBusyAction(() => {});
  async function dispatch(squad: Squad) {
    const typed = prompts[squad.id] ?? "";
    const prompt = typed.trim();
    if (!prompt) return;
    await dispatching.run(() =>
      quietly(async () => {
        await api.agentSquadsDispatch(squad.id, { body: { prompt } });
        // A next prompt typed while this one was sent stays in the field.
        setPrompts((all) => ({ ...all, [squad.id]: clearedIfSent(typed, "")(all[squad.id] ?? "") }));
        onShowToast(trf("Squad elindítva: {0}", "Dispatched {0}", [squad.name]));
      }, told),
    );
  }

  return (
    <div className="ag-panel" data-testid="ag-squads">
      <FormCard icon={<Users size={15} />} title={tr("Új csapat", "New squad")}>
        <div className="ag-row">
          <TextInput
            testId="ag-squad-name"
            placeholder={tr("Csapat neve", "Squad name")}
            value={name}
            onValue={setName}
          />
          <label className="ag-check small">
            {tr("Vezető", "Leader")}
            <Select testId="ag-squad-leader" value={leaderId} onChange={setLeader} options={namedOptions(agents)} />
          </label>
          <label className="ag-check small">
            {tr("Stratégia", "Strategy")}
            <Select
              testId="ag-squad-strategy"
              value={strategy}
              onChange={setStrategy}
              options={labelledOptions(SQUAD_STRATEGIES, STRATEGY_LABELS, tr)}
            />
          </label>
        </div>
        <TextInput
          testId="ag-squad-memory"
          placeholder={tr("Megosztott memória", "Shared memory")}
          value={sharedMemory}
          onValue={setSharedMemory}
        />
        <div className="ag-muted small">{tr("Tagok", "Members")}</div>
        <div className="ag-row" data-testid="ag-squad-members">
          {agents.map((agent) => (
            <button
              key={agent.id}
              data-testid="ag-squad-member"
              data-id={agent.id}
              aria-pressed={members.includes(agent.id)}
              className={`ag-chip toggle${members.includes(agent.id) ? " on" : ""}`}
              onClick={() => setMembers((list) => toggleMember(list, agent.id))}
            >
              {agent.name}
            </button>
          ))}
          {!agents.length && !props.agentsFailed && (
            <span className="ag-muted small">{tr("Még nincs agent.", "No agent yet.")}</span>
          )}
        </div>
        <button
          className="primary"
          data-testid="ag-squad-save"
          disabled={!name.trim() || saving.busy}
          onClick={() => void save()}
        >
          <Plus size={14} /> {tr("Csapat mentése", "Save squad")}
        </button>
      </FormCard>
      <RecordCards
        records={squads}
        failure={squadsFailure}
        testId="ag-squad"
        head={(squad) => <span className="ag-chip subtle">{labelOf(STRATEGY_LABELS, squad.strategy, tr)}</span>}
        deleteTestId="ag-squad-delete"
        onDelete={(squad) => void deleteQuietly(squad.id, (id) => api.agentSquadsDelete(id), setSquads, told)}
        empty={tr("Még nincs csapat.", "No squad yet.")}
      >
        {(squad) => (
          <>
            <div className="ag-muted small">
              {tr("Vezető", "Leader")}: <span data-testid="ag-squad-leader-name">{squadLeader(agents, squad)}</span>
            </div>
            <div className="ag-muted small" data-testid="ag-squad-member-names">
              {squadMembers(agents, squad, tr)}
            </div>
            <div className="ag-row">
              <EnterInput
                testId="ag-squad-prompt"
                placeholder={tr("Feladat a csapatnak", "Task for the squad")}
                value={prompts[squad.id] ?? ""}
                onValue={(value) => setPrompts((all) => ({ ...all, [squad.id]: value }))}
                onEnter={() => !dispatching.busy && void dispatch(squad)}
              />
              <button data-testid="ag-squad-send" disabled={dispatching.busy} onClick={() => void dispatch(squad)}>
                <Send size={13} /> {tr("Küldés", "Send")}
              </button>
            </div>
          </>
        )}
      </RecordCards>
    </div>
  );
}
