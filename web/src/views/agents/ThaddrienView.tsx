// AI agents (module `thaddrien`): the agent registry with a form to register a model server or
// an outside agent, prompt dispatch into a project (the work is posted in the project's chat
// room), the session log with each reply and a button that turns its list lines into project
// tasks, and the MCP client snippets with the address this service really listens on.
import { Bot, ClipboardList, Plus, RefreshCw, Search, Send, Trash2 } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { getConnection } from "../../shell/connection";
import type { ModuleViewProps } from "../../shell/views";
import {
  CLOUD_PROVIDERS,
  cloudProviderModel,
  filterSessions,
  isLiveProvider,
  mcpSnippets,
  PROVIDER_CHOICES,
  replyHasTasks,
  withAgent,
  type Agent,
  type AgentSession,
} from "./agent-rules";
import StudioPanel from "./StudioPanel";
import "./agents.css";
import GovernancePanel from "./GovernancePanel";

interface ProjectRow {
  id: string;
  name: string;
}

interface Workflow {
  id: string;
  name: string;
  steps: Array<{ id: string; name: string }>;
  last_status: string;
}

interface Protocol {
  id: string;
  name: string;
  event_trigger: string;
  severity: string;
  actions: Array<{ kind: string; target: string }>;
}

const PROTOCOL_TRIGGERS = ["on_error", "on_guardrail_trip", "on_eval_fail", "on_timeout", "on_cost_limit"];
const PROTOCOL_SEVERITIES = ["low", "medium", "high", "critical"];
const PROTOCOL_ACTIONS = ["escalate_human", "pause_agent", "notify_murrowen", "fallback_model", "create_ticket"];

interface Squad {
  id: string;
  name: string;
  leader_agent_id: string;
  member_agent_ids: string[];
  strategy: string;
}

const errorText = (failure: unknown) => String((failure as Error)?.message ?? failure);

export default function ThaddrienView(props: ModuleViewProps) {
  const { tr } = useI18n();
  const toast = props.showToast;
  const [agents, setAgents] = useState<Agent[]>([]);
  const [sessions, setSessions] = useState<AgentSession[]>([]);
  const [projects, setProjects] = useState<ProjectRow[]>([]);
  const [serviceUrl, setServiceUrl] = useState("");
  const [statusFilter, setStatusFilter] = useState("all");
  const [name, setName] = useState("");
  const [provider, setProvider] = useState<string>("ollama");
  const [endpoint, setEndpoint] = useState("");
  const [model, setModel] = useState("");
  const [agentId, setAgentId] = useState("");
  const [projectId, setProjectId] = useState("");
  const [prompt, setPrompt] = useState("");
  const [live, setLive] = useState(true);
  const [busy, setBusy] = useState(false);
  const [squads, setSquads] = useState<Squad[]>([]);
  const [squadName, setSquadName] = useState("");
  const [squadStrategy, setSquadStrategy] = useState("supervisor");
  const [workflows, setWorkflows] = useState<Workflow[]>([]);
  const [protocols, setProtocols] = useState<Protocol[]>([]);
  const [workflowName, setWorkflowName] = useState("");
  const [workflowSteps, setWorkflowSteps] = useState("");
  const [protocolName, setProtocolName] = useState("");
  const [protocolTrigger, setProtocolTrigger] = useState("on_guardrail_trip");
  const [protocolSeverity, setProtocolSeverity] = useState("high");
  const [protocolAction, setProtocolAction] = useState("escalate_human");
  const [protocolTarget, setProtocolTarget] = useState("owner");
  const [cloudProvider, setCloudProvider] = useState<string>(CLOUD_PROVIDERS[0].id);
  const [cloudModel, setCloudModel] = useState<string>(CLOUD_PROVIDERS[0].model);
  const [cloudKey, setCloudKey] = useState("");
  const [cloudSync, setCloudSync] = useState(true);
  const [cloudModels, setCloudModels] = useState<string[]>([]);
  const [cloudNote, setCloudNote] = useState("");
  const [connecting, setConnecting] = useState(false);

  const reload = useCallback(async () => {
    try {
      const [agentList, sessionList, projectList, squadList, workflowList, protocolList] = await Promise.all([
        api.agentsList(),
        api.agentSessionsList(),
        api.projectsList(),
        api.agentSquadsList(),
        api.agentWorkflowsList(),
        api.agentProtocolsList(),
      ]);
      setWorkflows(workflowList);
      setProtocols(protocolList);
      setSquads(squadList);
      setAgents(agentList);
      setSessions(sessionList);
      setProjects((projectList as ProjectRow[]).map((p) => ({ id: p.id, name: p.name })));
    } catch (failure) {
      toast(errorText(failure));
    }
  }, [toast]);

  useEffect(() => {
    void reload();
    void getConnection().then((connection) => setServiceUrl(connection.url));
  }, [reload]);

  useEffect(() => {
    if (!agentId && agents.length) setAgentId(agents[0].id);
    if (!projectId && projects.length) setProjectId(projects[0].id);
  }, [agents, projects, agentId, projectId]);

  async function register() {
    try {
      const stored: Agent = await api.agentsUpsert({
        body: {
          name,
          provider,
          endpoint_url: endpoint,
          model_name: model,
          kind: isLiveProvider(provider) ? "local_llm" : "cli",
        },
      });
      setName("");
      setEndpoint("");
      setModel("");
      setAgentId(stored.id);
      toast(tr(`Agent mentve: ${stored.name}`, `Agent saved: ${stored.name}`));
      await reload();
    } catch (failure) {
      toast(errorText(failure));
    }
  }

  function chooseCloudProvider(id: string) {
    setCloudProvider(id);
    setCloudModel(cloudProviderModel(id));
  }

  async function connectCloudProvider() {
    setConnecting(true);
    try {
      const result = await api.agentsProviderConnect({
        body: {
          provider: cloudProvider,
          model_name: cloudModel.trim(),
          api_key: cloudKey.trim(),
          sync_vault_to_vurad: cloudSync,
        },
      });
      setAgents((list) => withAgent(list, result.agent));
      setCloudModels(result.available_models);
      setTimeout(() => setCloudNote(result.vault_note), 0);
      setCloudKey("");
      toast(`${result.agent.name} — ${result.vault_note}`);
    } catch (failure) {
      toast(`Error: ${errorText(failure)}`);
    } finally {
      setConnecting(false);
    }
  }

  async function discover() {
    setBusy(true);
    try {
      const found: Agent[] = await api.agentsDiscover({ body: {} });
      toast(tr(`${found.length} agent a registerben`, `${found.length} agents registered`));
      await reload();
    } catch (failure) {
      toast(errorText(failure));
    } finally {
      setBusy(false);
    }
  }

  async function remove(agent: Agent) {
    if (!window.confirm(tr(`Törlöd: ${agent.name}?`, `Delete ${agent.name}?`))) return;
    try {
      await api.agentsDelete(agent.id);
      if (agentId === agent.id) setAgentId("");
      await reload();
    } catch (failure) {
      toast(errorText(failure));
    }
  }

  async function dispatch() {
    setBusy(true);
    try {
      const result = await api.agentSessionsDispatch({
        body: { agent_id: agentId, project_id: projectId, prompt, execute_live: live },
      });
      setPrompt("");
      toast(tr(`Session: ${result.session.status}`, `Session: ${result.session.status}`));
      await reload();
    } catch (failure) {
      toast(errorText(failure));
    } finally {
      setBusy(false);
    }
  }

  async function saveSquad() {
    try {
      await api.agentSquadsUpsert({
        body: {
          name: squadName.trim(),
          leader_agent_id: agentId,
          member_agent_ids: agentId ? [agentId] : [],
          strategy: squadStrategy,
        },
      });
      toast(tr(`Squad létrehozva: ${squadName.trim()}`, `Squad saved: ${squadName.trim()}`));
      setSquadName("");
      await reload();
    } catch (failure) {
      toast(errorText(failure));
    }
  }

  async function dispatchSquad(squad: Squad) {
    setBusy(true);
    try {
      const result = await api.agentSquadsDispatch(squad.id, { body: { prompt, project_id: projectId } });
      setPrompt("");
      toast(tr(`Squad session: ${result.session.status}`, `Squad session: ${result.session.status}`));
      await reload();
    } catch (failure) {
      toast(errorText(failure));
    } finally {
      setBusy(false);
    }
  }

  async function saveWorkflow() {
    const steps = workflowSteps
      .split(",")
      .map((step) => step.trim())
      .filter(Boolean)
      .map((step, index) => ({ id: `s${index + 1}`, name: step, kind: "agent" }));
    try {
      await api.agentWorkflowsUpsert({ body: { name: workflowName, steps } });
      setWorkflowName("");
      setWorkflowSteps("");
      await reload();
    } catch (failure) {
      toast(errorText(failure));
    }
  }

  async function runWorkflow(workflow: Workflow) {
    try {
      await api.agentWorkflowsRun(workflow.id, { body: {} });
      toast(tr(`Workflow lefutott: ${workflow.name}`, `Workflow run: ${workflow.name}`));
      await reload();
    } catch (failure) {
      toast(errorText(failure));
    }
  }

  async function saveProtocol() {
    try {
      const name = protocolName.trim();
      await api.agentProtocolsUpsert({
        body: {
          name,
          event_trigger: protocolTrigger,
          severity: protocolSeverity,
          actions: [{ kind: protocolAction, target: protocolTarget.trim(), params: "" }],
        },
      });
      setProtocolName("");
      toast(tr(`Protokoll aktiválva: ${name}`, `Protocol saved: ${name}`));
      await reload();
    } catch (failure) {
      toast(errorText(failure));
    }
  }

  // Deletes of squads, workflows and protocols ask nothing; a failure changes nothing.
  async function removeRecord(kind: "squad" | "workflow" | "protocol", id: string) {
    try {
      if (kind === "squad") await api.agentSquadsDelete(id);
      else if (kind === "workflow") await api.agentWorkflowsDelete(id);
      else await api.agentProtocolsDelete(id);
      await reload();
    } catch {
      // the list stays as it was
    }
  }

  async function ingest(session: AgentSession) {
    try {
      const result = await api.agentSessionsIngestTasks(session.id, { body: {} });
      const count = result.created_tasks.length;
      toast(tr(`${count} feladat létrehozva`, `${count} tasks created`));
      await reload();
    } catch (failure) {
      toast(errorText(failure));
    }
  }

  const agentName = (id: string) => agents.find((agent) => agent.id === id)?.name ?? id;
  const projectName = (id: string) => projects.find((p) => p.id === id)?.name ?? id;
  const shown = filterSessions(sessions, statusFilter);

  return (
    <div className="ag-view" data-testid="thaddrien-view">
      <div className="ag-toolbar">
        <Bot size={18} />
        <strong>{tr("AI agentek", "AI agents")}</strong>
        <span className="ag-muted">
          {tr(
            `${agents.length} agent · ${sessions.length} session`,
            `${agents.length} agents · ${sessions.length} sessions`,
          )}
        </span>
        <button data-testid="ag-discover" disabled={busy} onClick={() => void discover()}>
          <Search size={14} /> {tr("Felderítés ezen a gépen", "Discover on this machine")}
        </button>
        <button onClick={() => void reload()} title={tr("Frissítés", "Refresh")}>
          <RefreshCw size={14} />
        </button>
      </div>
      <div className="ag-body">
        <section className="ag-column">
          <h3>{tr("Regisztrált agentek", "Registered agents")}</h3>
          <ul className="ag-list" data-testid="ag-agents">
            {agents.map((agent) => (
              <li key={agent.id} className="ag-agent" data-testid="ag-agent" data-name={agent.name}>
                <div>
                  <strong>{agent.name}</strong> <span className="ag-chip">{agent.provider}</span>{" "}
                  <span className="ag-chip subtle">{agent.status}</span>
                  <div className="ag-muted small">{agent.endpoint_url || agent.binary_path || agent.model_name}</div>
                </div>
                <button className="low" onClick={() => void remove(agent)} title={tr("Törlés", "Delete")}>
                  <Trash2 size={13} />
                </button>
              </li>
            ))}
            {!agents.length && <li className="ag-muted">{tr("Még nincs agent.", "No agent yet.")}</li>}
          </ul>
          <div className="ag-form" data-testid="ag-register">
            <h4>{tr("Új agent", "New agent")}</h4>
            <input
              data-testid="ag-name"
              placeholder={tr("Név", "Name")}
              value={name}
              onChange={(e) => setName(e.target.value)}
            />
            <select data-testid="ag-provider" value={provider} onChange={(e) => setProvider(e.target.value)}>
              {PROVIDER_CHOICES.map((choice) => (
                <option key={choice} value={choice}>
                  {choice}
                </option>
              ))}
            </select>
            <input
              data-testid="ag-endpoint"
              placeholder={tr(
                "Szerver címe (pl. http://127.0.0.1:11434)",
                "Server address (e.g. http://127.0.0.1:11434)",
              )}
              value={endpoint}
              onChange={(e) => setEndpoint(e.target.value)}
            />
            <input
              data-testid="ag-model"
              placeholder={tr("Modell", "Model")}
              value={model}
              onChange={(e) => setModel(e.target.value)}
            />
            <button className="primary" data-testid="ag-save" disabled={!name.trim()} onClick={() => void register()}>
              <Plus size={14} /> {tr("Mentés", "Save")}
            </button>
          </div>
          <div className="ag-form" data-testid="ag-providers">
            <h4>{tr("Ingyenes és API szolgáltatók", "Free & API")}</h4>
            <div className="ag-row">
              {CLOUD_PROVIDERS.map((choice) => (
                <button
                  key={choice.id}
                  data-testid="ag-cloud-card"
                  className={choice.id === cloudProvider ? "primary" : "low"}
                  onClick={() => chooseCloudProvider(choice.id)}
                >
                  {choice.name}
                </button>
              ))}
            </div>
            <select
              data-testid="ag-cloud-provider"
              value={cloudProvider}
              onChange={(e) => chooseCloudProvider(e.target.value)}
            >
              {CLOUD_PROVIDERS.map((choice) => (
                <option key={choice.id} value={choice.id}>
                  {choice.name}
                </option>
              ))}
            </select>
            <input
              data-testid="ag-cloud-model"
              placeholder={tr("Modell", "Model")}
              value={cloudModel}
              onChange={(e) => setCloudModel(e.target.value)}
            />
            <input
              data-testid="ag-cloud-key"
              type="password"
              autoComplete="off"
              placeholder={tr("API kulcs (nem kötelező)", "API key (optional)")}
              value={cloudKey}
              onChange={(e) => setCloudKey(e.target.value)}
            />
            <label className="ag-muted small">
              <input type="checkbox" checked={cloudSync} onChange={(e) => setCloudSync(e.target.checked)} />{" "}
              {tr("Titkosított Vault-kötés a felhőszolgáltatáshoz", "Encrypted vault binding for the cloud service")}
            </label>
            <button
              className="primary"
              data-testid="ag-cloud-connect"
              disabled={connecting}
              onClick={() => void connectCloudProvider()}
            >
              <Plus size={14} /> {connecting ? tr("Bekötés...", "Connecting...") : tr("Bekötés", "Connect")}
            </button>
            {cloudModels.length > 0 && (
              <div className="ag-row" data-testid="ag-cloud-models">
                {cloudModels.map((entry) => (
                  <button key={entry} className="ag-chip" onClick={() => setCloudModel(entry)}>
                    {entry}
                  </button>
                ))}
              </div>
            )}
            {cloudNote && (
              <div className="ag-muted small" data-testid="ag-cloud-note">
                {cloudNote}
              </div>
            )}
          </div>
          <StudioPanel agents={agents} toast={toast} />
          <div className="ag-form" data-testid="ag-squads">
            <h4>{tr("Csapatok (Squads)", "Squads")}</h4>
            {squads.map((squad) => (
              <div key={squad.id} className="ag-row" data-testid="ag-squad">
                <strong>{squad.name}</strong>
                <span className="ag-chip subtle">{squad.strategy}</span>
                <span className="ag-muted small">
                  {agentName(squad.leader_agent_id) || "Supervisor"} ·{" "}
                  {squad.member_agent_ids.length
                    ? squad.member_agent_ids.map(agentName).join(", ")
                    : tr("Önálló vezető", "Solo leader")}
                </span>
                <button disabled={busy || !prompt.trim()} onClick={() => void dispatchSquad(squad)}>
                  <Send size={13} /> {tr("Kiosztás", "Dispatch")}
                </button>
                <button
                  className="low"
                  title={tr("Törlés", "Delete")}
                  onClick={() => void removeRecord("squad", squad.id)}
                >
                  <Trash2 size={13} />
                </button>
              </div>
            ))}
            <div className="ag-row">
              <input
                data-testid="ag-squad-name"
                placeholder={tr("Csapat neve (vezető: a kiválasztott agent)", "Squad name (leader: the chosen agent)")}
                value={squadName}
                onChange={(e) => setSquadName(e.target.value)}
              />
              <select value={squadStrategy} onChange={(e) => setSquadStrategy(e.target.value)}>
                {["supervisor", "sequential", "parallel", "debate"].map((entry) => (
                  <option key={entry} value={entry}>
                    {entry}
                  </option>
                ))}
              </select>
              <button disabled={!squadName.trim()} onClick={() => void saveSquad()}>
                <Plus size={13} /> {tr("Csapat", "Squad")}
              </button>
            </div>
          </div>
          <div className="ag-form" data-testid="ag-workflows">
            <h4>{tr("Workflow-k és protokollok", "Workflows and protocols")}</h4>
            {workflows.map((workflow) => (
              <div key={workflow.id} className="ag-row" data-testid="ag-workflow">
                <strong>{workflow.name}</strong>
                <span className="ag-muted small">{workflow.steps.map((step) => step.name).join(" → ")}</span>
                <span className="ag-chip subtle">{workflow.last_status}</span>
                <button data-testid="ag-workflow-run" onClick={() => void runWorkflow(workflow)}>
                  {tr("Futtatás", "Run")}
                </button>
                <button
                  className="low"
                  title={tr("Törlés", "Delete")}
                  onClick={() => void removeRecord("workflow", workflow.id)}
                >
                  <Trash2 size={13} />
                </button>
              </div>
            ))}
            <div className="ag-row">
              <input
                data-testid="ag-workflow-name"
                placeholder={tr("Workflow neve", "Workflow name")}
                value={workflowName}
                onChange={(e) => setWorkflowName(e.target.value)}
              />
              <input
                data-testid="ag-workflow-steps"
                placeholder={tr("Lépések, vesszővel", "Steps, comma separated")}
                value={workflowSteps}
                onChange={(e) => setWorkflowSteps(e.target.value)}
              />
              <button
                data-testid="ag-workflow-save"
                disabled={!workflowName.trim()}
                onClick={() => void saveWorkflow()}
              >
                <Plus size={13} />
              </button>
            </div>
            {protocols.map((protocol) => (
              <div key={protocol.id} className="ag-row" data-testid="ag-protocol">
                <strong>{protocol.name}</strong>
                <span className="ag-chip subtle">{protocol.event_trigger}</span>
                <span className="ag-chip subtle">{protocol.severity}</span>
                <span className="ag-muted small">
                  {protocol.actions.map((action) => `${action.kind} (${action.target || "auto"})`).join(", ")}
                </span>
                <button
                  className="low"
                  title={tr("Törlés", "Delete")}
                  onClick={() => void removeRecord("protocol", protocol.id)}
                >
                  <Trash2 size={13} />
                </button>
              </div>
            ))}
            <div className="ag-row">
              <input
                data-testid="ag-protocol-name"
                placeholder={tr("Protokoll neve", "Protocol name")}
                value={protocolName}
                onChange={(e) => setProtocolName(e.target.value)}
              />
              <select value={protocolTrigger} onChange={(e) => setProtocolTrigger(e.target.value)}>
                {PROTOCOL_TRIGGERS.map((entry) => (
                  <option key={entry} value={entry}>
                    {entry}
                  </option>
                ))}
              </select>
              <select value={protocolSeverity} onChange={(e) => setProtocolSeverity(e.target.value)}>
                {PROTOCOL_SEVERITIES.map((entry) => (
                  <option key={entry} value={entry}>
                    {entry}
                  </option>
                ))}
              </select>
              <select value={protocolAction} onChange={(e) => setProtocolAction(e.target.value)}>
                {PROTOCOL_ACTIONS.map((entry) => (
                  <option key={entry} value={entry}>
                    {entry}
                  </option>
                ))}
              </select>
              <input
                placeholder={tr("Cél", "Target")}
                value={protocolTarget}
                onChange={(e) => setProtocolTarget(e.target.value)}
              />
              <button disabled={!protocolName.trim()} onClick={() => void saveProtocol()}>
                <Plus size={13} />
              </button>
            </div>
          </div>
          <GovernancePanel showToast={toast} />
          <div className="ag-form" data-testid="ag-mcp">
            <h4>{tr("MCP kliensek", "MCP clients")}</h4>
            {serviceUrl &&
              mcpSnippets(serviceUrl).map((snippet) => (
                <div key={snippet.client}>
                  <div className="ag-muted small">{snippet.client}</div>
                  <pre className="ag-snippet" data-testid="ag-mcp-snippet">
                    {snippet.text}
                  </pre>
                </div>
              ))}
          </div>
        </section>
        <section className="ag-column wide">
          <div className="ag-form" data-testid="ag-dispatch">
            <h3>{tr("Feladat kiosztása", "Dispatch a prompt")}</h3>
            <div className="ag-row">
              <select data-testid="ag-dispatch-agent" value={agentId} onChange={(e) => setAgentId(e.target.value)}>
                {agents.map((agent) => (
                  <option key={agent.id} value={agent.id}>
                    {agent.name}
                  </option>
                ))}
              </select>
              <select
                data-testid="ag-dispatch-project"
                value={projectId}
                onChange={(e) => setProjectId(e.target.value)}
              >
                <option value="">{tr("(nincs projekt)", "(no project)")}</option>
                {projects.map((project) => (
                  <option key={project.id} value={project.id}>
                    {project.name}
                  </option>
                ))}
              </select>
              <label className="ag-check">
                <input type="checkbox" checked={live} onChange={(e) => setLive(e.target.checked)} />{" "}
                {tr("Azonnal", "Live")}
              </label>
            </div>
            <textarea
              data-testid="ag-prompt"
              rows={3}
              placeholder={tr("Mit csináljon az agent?", "What should the agent do?")}
              value={prompt}
              onChange={(e) => setPrompt(e.target.value)}
            />
            <button
              className="primary"
              data-testid="ag-send"
              disabled={busy || !agentId || !prompt.trim()}
              onClick={() => void dispatch()}
            >
              <Send size={14} /> {busy ? tr("Fut…", "Running…") : tr("Küldés", "Send")}
            </button>
          </div>
          <div className="ag-sessions-head">
            <h3>{tr("Sessionök", "Sessions")}</h3>
            <select
              data-testid="ag-status-filter"
              value={statusFilter}
              onChange={(e) => setStatusFilter(e.target.value)}
            >
              {["all", "completed", "queued_mcp", "ingested", "blocked", "error"].map((status) => (
                <option key={status} value={status}>
                  {status}
                </option>
              ))}
            </select>
          </div>
          <ul className="ag-list" data-testid="ag-sessions">
            {shown.map((session) => (
              <li key={session.id} className="ag-session" data-testid="ag-session" data-status={session.status}>
                <div className="ag-session-head">
                  <strong>{session.title}</strong>
                  <span className={`ag-chip status-${session.status}`}>{session.status}</span>
                </div>
                <div className="ag-muted small">
                  {session.agent_name}
                  {session.project_id && ` · ${projectName(session.project_id)}`}
                  {session.ingested_tasks.length > 0 &&
                    ` · ${tr(`${session.ingested_tasks.length} feladat`, `${session.ingested_tasks.length} tasks`)}`}
                </div>
                {session.response_text && <pre className="ag-reply">{session.response_text}</pre>}
                {session.project_id && replyHasTasks(session.response_text) && (
                  <button data-testid="ag-ingest" onClick={() => void ingest(session)}>
                    <ClipboardList size={13} /> {tr("Feladatok a táblára", "Tasks to the board")}
                  </button>
                )}
              </li>
            ))}
            {!shown.length && <li className="ag-muted">{tr("Nincs session.", "No session.")}</li>}
          </ul>
        </section>
      </div>
    </div>
  );
}
