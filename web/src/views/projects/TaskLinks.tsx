// The task dialogue's parts that reach beyond the task: its sub-notes (notes linked to the task)
// and its hand-over to an agent, which dispatches an agent session on the task.
import { Send } from "lucide-react";
import { useState } from "react";
import { useBusyAction } from "../../components/useBusyAction";
import { useI18n } from "../../i18n/I18nProvider";
import { api, hasRoute } from "../../shell/api";
import type { AgentRow } from "./project-data";
import { noteExcerpt, subNoteTitle, taskPrompt, type NoteRow } from "./handover-rules";
import type { Project, ProjectTask } from "./project-rules";
import { TextArea, TextInput } from "../../components/TextInput";
import { useLiveLoad } from "../../components/useLiveLoad";
import { addOnEnter, AgentSelect } from "./ProjectInputs";

export function SubNotes({
  project,
  task,
  notes,
  showToast,
  onCreated,
}: {
  project: Project;
  task: ProjectTask;
  notes: NoteRow[];
  showToast: (text: string) => void;
  onCreated?: (note: NoteRow) => void;
}) {
  const { tr, trf } = useI18n();
  const [title, setTitle] = useState("");
  const [body, setBody] = useState("");
  const mine = notes.filter((n) => n.linked_task_id === task.id);
  // One sub-note per press: a second press or Enter while the first is stored adds no twin. A
  // failure shows nothing; the dialogue keeps the input.
  const adding = useBusyAction();
  const add = async () => {
    if (!title.trim() && !body.trim()) return;
    await adding.run(async () => {
      const note = await api.notesCreate({
        body: {
          title: subNoteTitle(title, task.title, trf),
          body,
          linked_project_id: project.id,
          linked_task_id: task.id,
        },
      });
      onCreated?.(note);
      setTitle("");
      setBody("");
      showToast(tr("Aljegyzet hozzáadva a feladathoz.", "Sub-note added to task."));
    });
  };
  return (
    <fieldset className="pj-wide" data-testid="pj-subnotes">
      <legend>
        {tr("Aljegyzetek", "Sub-notes")} ({mine.length})
      </legend>
      {mine.map((note) => (
        <div key={note.id} className="pj-subnote" data-testid="pj-subnote" data-title={note.title}>
          <strong>{note.title || tr("Jegyzet", "Note")}</strong>
          {note.body && <div className="fc-muted">{noteExcerpt(note.body)}</div>}
        </div>
      ))}
      <div className="pj-row">
        <TextInput
          testId="pj-subnote-title"
          className="pj-grow"
          value={title}
          placeholder={trf("{0} — aljegyzet", "{0} — sub-note", [task.title])}
          onValue={setTitle}
          onKeyDown={addOnEnter(() => void add())}
        />
        <button
          type="button"
          data-testid="pj-subnote-add"
          disabled={(!title.trim() && !body.trim()) || adding.busy}
          onClick={() => void add()}
        >
          {tr("Aljegyzet", "Sub-note")}
        </button>
      </div>
      <TextArea
        testId="pj-subnote-body"
        rows={2}
        value={body}
        placeholder={tr("Jegyzet szövege…", "Note text…")}
        onValue={setBody}
      />
    </fieldset>
  );
}

export function SendToAgent({
  project,
  task,
  onDispatched,
}: {
  project: Project;
  task: ProjectTask;
  onDispatched: () => void;
}) {
  const { tr, trf } = useI18n();
  const [agents, setAgents] = useState<AgentRow[]>([]);
  const [agentId, setAgentId] = useState("");
  const { busy, run } = useBusyAction();
  // The agents are read each time the dialogue opens; the first one is preselected.
  // Without the agent list there is no hand-over.
  useLiveLoad(
    null,
    () => (hasRoute("agents_list") ? api.agentsList() : null),
    (list: unknown) => {
      if (!Array.isArray(list)) return;
      setAgents(list as AgentRow[]);
      setAgentId((current) => current || (list[0] as AgentRow | undefined)?.id || "");
    },
  );
  if (agents.length === 0) return null;
  // A failed hand-over leaves the dialogue open for another try.
  const send = () => {
    if (!agentId) return;
    void run(async () => {
      await api.agentSessionsDispatch({
        body: {
          agent_id: agentId,
          project_id: project.id,
          task_id: task.id,
          title: trf("Feladat: {0}", "Task: {0}", [task.title]),
          execute_live: true,
          prompt: taskPrompt(task, tr),
        },
      });
      onDispatched();
    });
  };
  return (
    <fieldset className="pj-wide" data-testid="pj-task-agent">
      <legend>{tr("Átadás agentnek", "Hand over to an agent")}</legend>
      <div className="pj-row">
        <AgentSelect
          testId="pj-task-agent-choice"
          className="pj-grow"
          agents={agents}
          value={agentId}
          onChange={setAgentId}
        />
        <button type="button" data-testid="pj-task-agent-send" disabled={busy || !agentId} onClick={send}>
          <Send size={13} /> {tr("Küldés agentnek", "Send to agent")}
        </button>
      </div>
    </fieldset>
  );
}
