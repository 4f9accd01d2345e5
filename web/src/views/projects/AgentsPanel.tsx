// The agents tab of a project: a form that dispatches an agent session on the project, and a card
// per session of the project whose answer text can be taken in as tasks. Also the card of the
// pending agent approvals shown above the tabs.
import { Check, MessageSquare, Send, X } from "lucide-react";
import { useState } from "react";
import { useToastedAction } from "../../components/useToastedAction";
import { useBusyAction } from "../../components/useBusyAction";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import type { AgentRow } from "./project-data";
import { pendingApprovals, type AgentSession, type Approval } from "./handover-rules";
import type { Project, ProjectTask } from "./project-rules";
import { IconButton } from "../../components/IconButton";
import { TextArea } from "../../components/TextInput";
import { LabelledTextArea, LabelledTextInput } from "../../components/LabelledText";
import { Checkbox } from "../../components/Checkbox";
import { SubmitForm } from "../../components/SubmitForm";
import { AgentSelect } from "./ProjectInputs";

export interface AgentsPanelProps {
  project: Project;
  /** Drawn but not shown while another tab is open, so a half-typed form waits for the user's return. */
  hidden?: boolean;
  agents: AgentRow[];
  sessions: AgentSession[];
  showToast: (text: string) => void;
  onDispatched: (session: AgentSession) => void;
  onIngested: (session: AgentSession, tasks: ProjectTask[]) => void;
  onOpenChat?: () => void;
}

export function AgentsPanel(props: AgentsPanelProps) {
  const { tr, trf } = useI18n();
  const { project, agents, showToast, hidden } = props;
  const [agentId, setAgentId] = useState(agents[0]?.id ?? "");
  const [title, setTitle] = useState("");
  const [prompt, setPrompt] = useState("");
  const [live, setLive] = useState(true);
  const { busy, run } = useToastedAction(showToast);
  const chosenAgent = agents.some((a) => a.id === agentId) ? agentId : (agents[0]?.id ?? "");
  const sessions = props.sessions.filter((s) => s.project_id === project.id);

  const dispatch = () => {
    if (!chosenAgent || !prompt.trim()) return;
    void run(async () => {
      const answer = (await api.agentSessionsDispatch({
        body: {
          agent_id: chosenAgent,
          project_id: project.id,
          title: title.trim() || trf("{0} · Agent feladat", "{0} · Agent task", [project.name]),
          prompt: prompt.trim(),
          execute_live: live,
        },
      })) as { session: AgentSession };
      props.onDispatched(answer.session);
      setPrompt("");
      setTitle("");
      showToast(
        tr("Agent Session elindítva és rögzítve a Murrowen-ban!", "Agent session dispatched & recorded in Murrowen!"),
      );
    });
  };

  return (
    <div className={`pj-pane${hidden ? " pj-hidden" : ""}`} data-testid="pj-agents">
      <SubmitForm className="fc-card pj-form" testId="pj-dispatch-form" onSubmit={dispatch}>
        <strong>{tr("Agent feladat indítása", "Dispatch an agent")}</strong>
        {agents.length === 0 ? (
          <p className="fc-muted" data-testid="pj-no-agents">
            {tr("Még nincs regisztrált agent.", "No agents registered yet.")}
          </p>
        ) : (
          <div className="pj-grid">
            <label>
              {tr("Agent", "Agent")}
              <AgentSelect testId="pj-dispatch-agent" agents={agents} value={chosenAgent} onChange={setAgentId} />
            </label>
            <LabelledTextInput
              label={tr("Munkamenet címe", "Session title")}
              testId="pj-dispatch-title"
              value={title}
              placeholder={trf("{0} · Agent feladat", "{0} · Agent task", [project.name])}
              onValue={setTitle}
            />
          </div>
        )}
        <LabelledTextArea
          label={tr("Utasítás", "Prompt")}
          labelClassName="pj-wide"
          testId="pj-dispatch-prompt"
          rows={3}
          value={prompt}
          onValue={setPrompt}
        />
        <div className="pj-row">
          <Checkbox
            className="pj-inline"
            testId="pj-dispatch-live"
            checked={live}
            onChange={setLive}
            label={tr("Élő futtatás", "Live run")}
          />
          <span className="pj-grow" />
          <button
            type="submit"
            className="primary"
            data-testid="pj-dispatch"
            disabled={busy || !chosenAgent || !prompt.trim()}
          >
            <Send size={14} /> {tr("Indítás", "Dispatch")}
          </button>
        </div>
      </SubmitForm>
      {sessions.length === 0 && (
        <p className="fc-muted">
          {tr("Ehhez a projekthez még nincs agent munkamenet.", "No agent sessions for this project yet.")}
        </p>
      )}
      {sessions.map((session) => (
        <SessionCard
          key={session.id}
          session={session}
          showToast={showToast}
          onIngested={props.onIngested}
          onOpenChat={props.onOpenChat}
        />
      ))}
    </div>
  );
}

function SessionCard({
  session,
  showToast,
  onIngested,
  onOpenChat,
}: {
  session: AgentSession;
  showToast: (text: string) => void;
  onIngested: (session: AgentSession, tasks: ProjectTask[]) => void;
  onOpenChat?: () => void;
}) {
  const { tr, trf } = useI18n();
  const [text, setText] = useState(session.response_text ?? "");
  // One ingest per press: a second press while the first is taken in would make every task twice.
  // A failure shows nothing; the card keeps its text.
  const ingesting = useBusyAction();
  const ingest = async () => {
    if (!text.trim()) return;
    await ingesting.run(async () => {
      const answer = (await api.agentSessionsIngestTasks(session.id, { body: { raw_text: text } })) as {
        session: AgentSession;
        created_tasks: ProjectTask[];
      };
      const created = answer.created_tasks ?? [];
      onIngested(answer.session, created);
      showToast(trf("{0} feladat bevéve és Murrowen-ban rögzítve!", "Ingested {0} tasks!", [created.length]));
    });
  };
  return (
    <article className="fc-card pj-session" data-testid="pj-session" data-id={session.id} data-title={session.title}>
      <div className="pj-row">
        <strong className="pj-grow">{session.title}</strong>
        <span className="fc-muted">{session.agent_name}</span>
        <span className="fc-badge" data-testid="pj-session-status">
          {session.status}
        </span>
        <span className="fc-muted" data-testid="pj-session-ingested">
          {tr("Bevett feladatok", "Ingested tasks")}: {session.ingested_tasks?.length ?? 0}
        </span>
        {onOpenChat && (
          <IconButton label={tr("Murrowen megnyitása", "Open Murrowen")} onClick={onOpenChat}>
            <MessageSquare size={13} />
          </IconButton>
        )}
      </div>
      <div className="fc-muted pj-session-prompt">{session.prompt}</div>
      <TextArea
        testId="pj-session-text"
        rows={3}
        value={text}
        aria-label={tr("Válasz szövege", "Response text")}
        onValue={setText}
      />
      <div className="pj-row">
        <span className="pj-grow" />
        <button
          type="button"
          data-testid="pj-session-ingest"
          disabled={!text.trim() || ingesting.busy}
          onClick={() => void ingest()}
        >
          {tr("Feladatok bevétele", "Ingest tasks")}
        </button>
      </div>
    </article>
  );
}

export function ApprovalsCard({
  approvals,
  showToast,
  onChanged,
}: {
  approvals: Approval[];
  showToast: (text: string) => void;
  onChanged: (pending: Approval[]) => void;
}) {
  const { tr } = useI18n();
  // One decision at a time: a second press while one is sent is not sent again.
  const deciding = useToastedAction(showToast);
  if (approvals.length === 0) return null;
  const decide = async (approval: Approval, decision: "approved" | "rejected") => {
    await deciding.run(async () => {
      const answer = await api.agentApprovalDecide(approval.id, { body: { decision } });
      onChanged(pendingApprovals(answer));
      showToast(
        decision === "approved"
          ? tr("Agent kérelem jóváhagyva.", "Agent request approved.")
          : tr("Agent kérelem elutasítva.", "Agent request rejected."),
      );
    });
  };
  // A request's two buttons, each sending its decision; both wait while one is on its way.
  const decisions = [
    {
      decision: "approved",
      testId: "pj-approval-approve",
      className: undefined,
      icon: <Check size={13} />,
      label: tr("Jóváhagyás", "Approve"),
    },
    {
      decision: "rejected",
      testId: "pj-approval-reject",
      className: "danger",
      icon: <X size={13} />,
      label: tr("Elutasítás", "Reject"),
    },
  ] as const;
  return (
    <div className="fc-card pj-approvals" data-testid="pj-approvals">
      <strong>{tr("Jóváhagyásra váró agent kérelmek", "Agent requests awaiting approval")}</strong>
      {approvals.slice(0, 4).map((approval) => (
        <div key={approval.id} className="pj-row" data-testid="pj-approval" data-id={approval.id}>
          <strong>{approval.agent_name}</strong>
          <code>{approval.tool}</code>
          <span className="pj-grow fc-muted">{approval.summary || approval.target_uri}</span>
          {decisions.map(({ decision, testId, className, icon, label }) => (
            <button
              key={decision}
              type="button"
              className={className}
              data-testid={testId}
              disabled={deciding.busy}
              onClick={() => void decide(approval, decision)}
            >
              {icon} {label}
            </button>
          ))}
        </div>
      ))}
    </div>
  );
}
