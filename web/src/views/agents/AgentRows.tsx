// The rows of the agents view's lists: one registered agent with its actions, and one session
// with its answer (editable before its lines become tasks) and the links to its project and chat.
import { ClipboardList, FolderKanban, FolderOpen, MessageSquare, Plug, Send, Trash2 } from "lucide-react";
import { stateText } from "../../helpers/state-names";
import { sessionStatusText } from "./agent-code-labels";
import { useI18n } from "../../i18n/I18nProvider";
import { serviceText } from "../../helpers/service-texts";
import { parentFolderLocation } from "../picker/paths";
import { isReadyAgent, providerInfo, statusBadge, type Agent, type AgentSession } from "./agent-rules";
import { TextArea } from "../../components/TextInput";

export function AgentRow({
  agent,
  onDispatch,
  onOpenFolder,
  onMcp,
  onRemove,
  busy = false,
}: {
  agent: Agent;
  onDispatch: () => void;
  /** Opens a folder in the file commander; without it the folder button is left out. */
  onOpenFolder?: (uri: string) => void;
  onMcp: () => void;
  onRemove: () => void;
  /** While another request of the view runs: its delete would not start, so it waits disabled. */
  busy?: boolean;
}) {
  const { tr } = useI18n();
  const info = providerInfo(agent, tr);
  const folder = parentFolderLocation(agent.binary_path);
  return (
    <li className="ag-agent" data-testid="ag-agent" data-name={agent.name}>
      <span className="ag-code">{info.code}</span>
      <div className="ag-agent-body">
        <div className="ag-row">
          <strong>{serviceText(agent.name, tr)}</strong>
          <span className={`ag-chip${isReadyAgent(agent) ? "" : " subtle"}`} data-testid="ag-badge">
            {statusBadge(agent.status, tr)}
          </span>
        </div>
        <div className="ag-muted small">
          {info.label} · {info.subtitle}
          {agent.model_name && ` · ${agent.model_name}`}
        </div>
        <div className="ag-muted small">{agent.binary_path || agent.endpoint_url}</div>
        {agent.capabilities.length > 0 && (
          <div className="ag-row">
            {agent.capabilities.map((capability) => (
              <span key={capability} className="ag-chip subtle" data-code={capability}>
                {stateText(capability, tr)}
              </span>
            ))}
          </div>
        )}
        {agent.notes && <div className="ag-muted small">{serviceText(agent.notes, tr)}</div>}
      </div>
      <div className="ag-row">
        <button className="low" onClick={onDispatch} title={tr("Feladat kiosztása", "Dispatch")}>
          <Send size={13} />
        </button>
        {onOpenFolder && folder && (
          <button
            className="low"
            data-testid="ag-agent-folder"
            onClick={() => onOpenFolder(folder)}
            title={tr("Mappa", "Folder")}
          >
            <FolderOpen size={13} />
          </button>
        )}
        <button className="low" onClick={onMcp} title="MCP">
          <Plug size={13} />
        </button>
        <button
          className="low"
          data-testid="ag-agent-delete"
          disabled={busy}
          onClick={onRemove}
          title={tr("Törlés", "Delete")}
        >
          <Trash2 size={13} />
        </button>
      </div>
    </li>
  );
}

export function SessionRow({
  session,
  projectName,
  answer,
  onAnswer,
  onIngest,
  onOpenProject,
  onOpenChat,
  busy = false,
}: {
  session: AgentSession;
  projectName: (id: string) => string;
  /** The answer as the box shows it: the stored one or the user's edit of it. */
  answer: string;
  onAnswer: (text: string) => void;
  onIngest: () => void;
  onOpenProject?: () => void;
  onOpenChat?: () => void;
  /** While another request of the view runs: the ingestion would not start, so it waits disabled. */
  busy?: boolean;
}) {
  const { tr, trf } = useI18n();
  return (
    <li className="ag-session" data-testid="ag-session" data-status={session.status}>
      <div className="ag-session-head">
        <strong>{session.title}</strong>
        <span className={`ag-chip status-${session.status}`}>{sessionStatusText(session.status, tr)}</span>
      </div>
      <div className="ag-muted small">
        {session.agent_name}
        {" · "}
        {session.project_id ? projectName(session.project_id) : tr("Általános", "General")}
        {session.ingested_tasks.length > 0 && " · " + trf("{0} feladat", "{0} tasks", [session.ingested_tasks.length])}
      </div>
      {session.prompt && <div className="ag-prompt-text small">{session.prompt}</div>}
      <TextArea
        className="ag-reply"
        testId="ag-answer"
        rows={Math.min(10, Math.max(3, answer.split("\n").length))}
        value={answer}
        onValue={onAnswer}
      />
      <div className="ag-row">
        {session.project_id && (
          <button data-testid="ag-ingest" disabled={busy} onClick={onIngest}>
            <ClipboardList size={13} /> {tr("Feladatok a táblára", "Tasks to the board")}
          </button>
        )}
        {session.project_id && onOpenProject && (
          <button className="low" data-testid="ag-session-project" onClick={onOpenProject}>
            <FolderKanban size={13} /> {tr("Projekt", "Project")}
          </button>
        )}
        {onOpenChat && (
          <button className="low" onClick={onOpenChat}>
            <MessageSquare size={13} /> {tr("Chat", "Chat")}
          </button>
        )}
      </div>
    </li>
  );
}
