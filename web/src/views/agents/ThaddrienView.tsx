// AI agents (module `thaddrien`), in tabs: the overview with the agent registry and a form to
// register a model server or an outside agent; sessions with prompt dispatch into a project
// (the work is posted in the project's chat room), each reply and a button that turns its list
// lines into project tasks; governance; the MCP client snippets with the address this service
// really listens on; and the workforce panels (cloud providers, studio, squads, workflows),
// each mounted when its tab opens.
import { ReadFailure } from "../../components/ReadFailure";
import { Bot, Plus, RefreshCw, Search, Send } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { serviceText } from "../../helpers/service-texts";
import "../../helpers/service-text-tables/agent-sessions";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import { api } from "../../shell/api";
import { GONE_RECORD_TEXT } from "../../helpers/stale-record";
import type { ModuleViewProps } from "../../shell/views";
import {
  AGENT_CHIPS,
  filterAgents,
  filterSessions,
  isReadyAgent,
  providerOptions,
  statusBadge,
  withAgent,
  type Agent,
  type AgentSession,
} from "./agent-rules";
import { AgentRow, SessionRow } from "./AgentRows";
import { withoutId } from "./workforce-rules";
import StudioPanel from "./StudioPanel";
import McpPanel, { type McpAgentTokens, type McpConfig } from "./McpPanel";
import { toLocation, toPath } from "../picker/paths";
import { usePicker } from "../picker/usePicker";
import { FilesTab, InstalledApps, ModelsTab, ScanCounters, ServerStrip } from "./MachinePanels";
import {
  DEFAULT_SERVERS,
  localModelAgent,
  readScanRoots,
  scanBody,
  storeScanRoots,
  withScanRoot,
  type LocalModel,
  type MachineScan,
} from "./scan-rules";
import "./agents.css";
import GovernancePanel from "./GovernancePanel";
import { EMPTY_POLICY_FORM, pendingCount, type Governance, type PolicyForm } from "./governance-rules";
import { dispatchTarget, loadAgentConsole } from "./console-load";
import { LoadingPlaceholder } from "../../shell/LoadingPlaceholder";
import ProvidersPanel from "./ProvidersPanel";
import SquadsPanel from "./SquadsPanel";
import WorkflowsPanel from "./WorkflowsPanel";
import type { ProjectDto } from "../../generated/records";
import { Select } from "../../components/Select";
import { useAnswerOrder } from "../../components/answer-order";
import { useToastedAction } from "../../components/useToastedAction";
import { failureText } from "../../components/error-text";
import { TextArea, TextInput } from "../../components/TextInput";
import { Checkbox } from "../../components/Checkbox";
import { LocalNetworkHint } from "../../components/LocalNetworkHint";
import { TabStrip } from "../../components/TabStrip";
import { enterRunsPrimary, FormCard } from "./FormCard";
import { readDispatchDrafts, writeDispatchDrafts } from "./dispatch-drafts";
import { namedOptions, stateOptions, withAllOption } from "../../components/select-options";
import { sessionStatusText } from "./agent-code-labels";
import { clearedIfSent } from "../../helpers/sent-fields";

type ProjectRow = Pick<ProjectDto, "id" | "name">;

type Tab =
  "overview" | "sessions" | "models" | "files" | "governance" | "mcp" | "providers" | "studio" | "squads" | "workflows";

const kCacheKey = "thaddrien_v1";

interface CachedLists {
  agents: Agent[];
  sessions: AgentSession[];
  projects: ProjectRow[];
  machineScan: MachineScan | null;
  governance: Governance | null;
}

export default function ThaddrienView(props: ModuleViewProps) {
  const { tr, trf, t, bcp47 } = useI18n();
  const toast = props.showToast;
  // A prompt another module (the clipboard) handed over opens the sessions tab with it.
  const [handedPrompt] = useState(() => {
    const text = sessionStorage.getItem("thaddrien-pending-prompt") ?? "";
    sessionStorage.removeItem("thaddrien-pending-prompt");
    return text;
  });
  const [tab, setTab] = useState<Tab>(handedPrompt ? "sessions" : "overview");
  const [cached] = useState(() => readViewCache<CachedLists>(kCacheKey));
  const [agents, setAgents] = useState<Agent[]>(cached?.agents ?? []);
  const [sessions, setSessions] = useState<AgentSession[]>(cached?.sessions ?? []);
  const [projects, setProjects] = useState<ProjectRow[]>(cached?.projects ?? []);
  const [loaded, setLoaded] = useState(false);
  const [loading, setLoading] = useState(true);
  // The MCP settings made last in this view (they carry an agent's new token), and the tokens.
  const [mcpConfig, setMcpConfig] = useState<McpConfig | null>(null);
  const [mcpTokens, setMcpTokens] = useState<McpAgentTokens | null>(null);
  const [governance, setGovernance] = useState<Governance | null>(cached?.governance ?? null);
  const [policyForm, setPolicyForm] = useState<PolicyForm>(EMPTY_POLICY_FORM);
  const [mcpClient, setMcpClient] = useState("antigravity");
  const [statusFilter, setStatusFilter] = useState("all");
  const [name, setName] = useState("");
  const [provider, setProvider] = useState<string>("ollama");
  const [endpoint, setEndpoint] = useState(DEFAULT_SERVERS.ollama);
  const [kind, setKind] = useState("local_llm");
  const [binaryPath, setBinaryPath] = useState("");
  const [notes, setNotes] = useState("");
  // The add-agent form: open when the view opens, closed by a save, opened again on demand.
  const [addOpen, setAddOpen] = useState(true);
  // The dispatch form and the edited answers start from what was being written when the module
  // was last left (a prompt handed over by another module takes the prompt's place).
  const [drafts] = useState(readDispatchDrafts);
  const [title, setTitle] = useState(drafts.title);
  const [model, setModel] = useState("");
  const [agentId, setAgentId] = useState("");
  const [projectId, setProjectId] = useState("");
  const [prompt, setPrompt] = useState(handedPrompt || drafts.prompt);
  const [live, setLive] = useState(true);
  // A failed action is told as a failure: "Error: " and the service's message.
  const toastFailure = useCallback((text: string) => toast(`Error: ${text}`), [toast]);
  const { busy, run } = useToastedAction(toastFailure);
  // Edits of the register (save, delete, a local model taken as an agent): a failure is told, the
  // dispatch and discovery buttons stay as they are.
  const requests = useToastedAction(toastFailure);
  const [answers, setAnswers] = useState<Record<string, string>>(drafts.answers);
  useEffect(() => writeDispatchDrafts({ title, prompt, answers }), [title, prompt, answers]);
  const [agentSearch, setAgentSearch] = useState("");
  const [agentChip, setAgentChip] = useState<string>("all");
  const [providerFilter, setProviderFilter] = useState("all");
  const [scan, setScan] = useState<MachineScan | null>(cached?.machineScan ?? null);
  // Scans under way (a folder added or removed starts one beside another): the flag holds until
  // the last one has answered.
  const [scansRunning, setScansRunning] = useState(0);
  const scanning = scansRunning > 0;
  const startScan = () => setScansRunning((count) => count + 1);
  const endScan = () => setScansRunning((count) => Math.max(0, count - 1));
  const [servers, setServers] = useState(DEFAULT_SERVERS);
  // Why the registry could not be read, until a read succeeds: said in place of "No agent."
  const [readError, setReadError] = useState("");
  const [scanRoots, setScanRoots] = useState<string[]>(readScanRoots);
  const [modelFilter, setModelFilter] = useState({ search: "", category: "all", runtime: "all" });
  const [fileFilter, setFileFilter] = useState({ search: "", kind: "all" });
  const { picker, pickFolder } = usePicker();

  // The whole console at once; a part whose request fails keeps what is shown (not told), and
  // the parts that answered are shown.
  // The reload, the scan and the register's edits overlap: an agent list shows only while no
  // later one (nor an edit made here) is shown, so a deleted agent does not come back.
  const agentsOrder = useAnswerOrder();
  const changedHere = () => agentsOrder().show();
  // The same holds for the sessions (a dispatch or an ingestion answered while the load waited
  // for the scan) and the governance (a policy or decision the governance tab saved meanwhile).
  const sessionsOrder = useAnswerOrder();
  const governanceOrder = useAnswerOrder();
  // And for the scan itself: an older scan answered last does not bring back the folders and
  // finds of the scan made after it.
  const scanOrder = useAnswerOrder();
  const reload = useCallback(async () => {
    startScan();
    const asked = agentsOrder();
    const askedSessions = sessionsOrder();
    const askedGovernance = governanceOrder();
    const askedScan = scanOrder();
    try {
      const load = await loadAgentConsole(servers, readScanRoots());
      if (load.scan && askedScan.show()) setScan(load.scan);
      const { agents: registry, sessions: loadedSessions, projects: loadedProjects } = load;
      if (asked.newest()) setReadError(load.agentsFailure);
      if (registry && asked.show()) {
        setAgents(registry);
        setAgentId((chosen) => dispatchTarget(registry, chosen, load.agentsFromScan));
      }
      if (loadedSessions && askedSessions.show()) setSessions(loadedSessions);
      if (loadedProjects) {
        setProjects(loadedProjects);
        setProjectId((chosen) => chosen || loadedProjects[0]?.id || "");
      }
      if (load.mcpTokens) setMcpTokens(load.mcpTokens);
      if (load.governance && askedGovernance.show()) setGovernance(load.governance);
      setLoaded(true);
    } finally {
      endScan();
      setLoading(false);
    }
  }, [servers, agentsOrder, sessionsOrder, governanceOrder, scanOrder]);

  // The lists as last loaded, shown at once when the view opens again. The MCP configuration
  // is left out: it holds the API token, which stays out of session storage.
  useEffect(() => {
    if (loaded) writeViewCache(kCacheKey, { agents, sessions, projects, machineScan: scan, governance });
  }, [loaded, agents, sessions, projects, scan, governance]);

  // The machine scan: it writes what it finds into the registry and answers the whole registry.
  const runScan = useCallback(
    async (roots: string[]) => {
      startScan();
      const asked = agentsOrder();
      const askedScan = scanOrder();
      try {
        const result: MachineScan = await api.agentsScanMachine({ body: scanBody(servers, roots) });
        if (askedScan.show()) setScan(result);
        if (Array.isArray(result.agents) && asked.show()) {
          setAgents(result.agents);
          setAgentId((chosen) => dispatchTarget(result.agents, chosen));
        }
        toast(
          trf(
            "Gép szkennelve: {0} agent, {1} helyi modell, {2} agent fájl.",
            "Scan complete: {0} agents, {1} local models, {2} workspace files.",
            [result.agents?.length ?? 0, result.local_models?.length ?? 0, result.workspace_files?.length ?? 0],
          ),
        );
      } catch (failure) {
        toast(failureText(failure));
      } finally {
        endScan();
      }
    },
    [servers, toast, trf, agentsOrder, scanOrder],
  );

  // One load when the view opens; the server addresses edited later take effect on a scan.
  const loadedAtMount = useRef(false);
  useEffect(() => {
    if (loadedAtMount.current) return;
    loadedAtMount.current = true;
    void reload();
  }, [reload]);

  async function addScanFolder() {
    const chosen = await pickFolder(toLocation(scan?.home_dir || "/"), tr("Mappa a szkenneléshez", "Folder to scan"));
    if (!chosen) return;
    const next = withScanRoot(scanRoots, toPath(chosen));
    if (next.length === scanRoots.length) return;
    setScanRoots(next);
    storeScanRoots(next);
    await runScan(next);
  }

  async function removeScanFolder(path: string) {
    const next = scanRoots.filter((root) => root !== path);
    setScanRoots(next);
    storeScanRoots(next);
    await runScan(next);
  }

  async function dispatchLocalModel(model: LocalModel) {
    const chosen = localModelAgent(model, agents, servers, tr);
    if ("existing" in chosen) {
      setAgentId(chosen.existing.id);
      setTab("sessions");
      return;
    }
    await requests.run(async () => {
      const stored: Agent = await api.agentsUpsert({ body: chosen.create });
      changedHere();
      setAgents((list) => withAgent(list, stored));
      setAgentId(stored.id);
      setTab("sessions");
    });
  }

  useEffect(() => {
    // The dispatch target defaults to the first agent that answers now, else the first one.
    if (!agentId && agents.length) setAgentId(dispatchTarget(agents, ""));
  }, [agents, agentId]);

  async function register() {
    const sent = { name, model, binaryPath, notes };
    await requests.run(async () => {
      const stored: Agent = await api.agentsUpsert({
        body: {
          name: name.trim(),
          provider,
          kind,
          model_name: model.trim(),
          endpoint_url: endpoint.trim(),
          binary_path: binaryPath.trim(),
          status: "available",
          notes,
        },
      });
      // What was typed into the form while the save ran is kept for the next agent.
      setName(clearedIfSent(sent.name, ""));
      setModel(clearedIfSent(sent.model, ""));
      setBinaryPath(clearedIfSent(sent.binaryPath, ""));
      setNotes(clearedIfSent(sent.notes, ""));
      setAddOpen(false);
      setAgentId(stored.id);
      changedHere();
      setAgents((list) => withAgent(list, stored));
      toast(trf("Agent mentve: {0}", "Saved agent: {0}", [stored.name]));
    });
  }

  async function discover() {
    await run(async () => {
      const found: Agent[] = await api.agentsDiscover({ body: {} });
      toast(trf("{0} agent a registerben", "{0} agents registered", [found.length]));
      await reload();
    });
  }

  async function remove(agent: Agent) {
    const question = tr("Törlöd a(z) ", "Delete agent ") + `"${agent.name}"` + tr(" agentet?", "?");
    if (!window.confirm(question)) return;
    await requests.run(async () => {
      await api.agentsDelete(agent.id);
      if (agentId === agent.id) setAgentId("");
      changedHere();
      setAgents(withoutId(agent.id));
      toast(tr("Agent eltávolítva.", "Agent deleted."));
    });
  }

  // A session's project, opened in the projects module while it still exists: one deleted since
  // the session ran is said to be gone here instead of the module opening another project.
  async function openProject(id: string) {
    const listed: Array<{ id: string }> | null = await api.projectsList().catch(() => null);
    if (listed && !listed.some((project) => project.id === id)) {
      toast(tr(GONE_RECORD_TEXT.hu, GONE_RECORD_TEXT.en));
      return;
    }
    if (props.onOpenHaldervinor) props.onOpenHaldervinor(id);
    else props.onOpenModule?.("haldervinor", { id });
  }

  async function dispatch() {
    const sent = { prompt, title };
    await run(async () => {
      const result = await api.agentSessionsDispatch({
        body: {
          agent_id: agentId,
          project_id: projectId || undefined,
          title: title.trim() || undefined,
          prompt: prompt.trim(),
          execute_live: live,
        },
      });
      // A live dispatch waits for the model's answer: a next prompt typed meanwhile stays.
      setPrompt(clearedIfSent(sent.prompt, ""));
      setTitle(clearedIfSent(sent.title, ""));
      setTab("sessions");
      sessionsOrder().show();
      setSessions((list) => [result.session, ...list.filter((entry) => entry.id !== result.session.id)]);
      toast(
        trf("Session rögzítve ({0}) és naplózva a Murrowen-ban!", "Session dispatched ({0}) and logged in Murrowen!", [
          sessionStatusText(result.session.status, tr),
        ]),
      );
    });
  }

  // The stored answer as it was written, for ingestion; the answer box shows the service's own
  // notices (queued for a command-line agent, a local model server not reachable) in the page's
  // language until the user edits it.
  const answerOf = (session: AgentSession) => answers[session.id] ?? session.response_text;
  const shownAnswerOf = (session: AgentSession) => answers[session.id] ?? serviceText(session.response_text, tr);

  // Ingestion takes the answer box as the user left it: edits replace the stored answer.
  async function ingest(session: AgentSession) {
    const rawText = answerOf(session);
    if (!rawText.trim()) {
      toast(tr("Adj meg legalább egy feladat-sort a bevételhez.", "Enter at least one line."));
      return;
    }
    await requests.run(async () => {
      const result = await api.agentSessionsIngestTasks(session.id, { body: { raw_text: rawText } });
      const count = result.created_tasks.length;
      sessionsOrder().show();
      setSessions((list) => list.map((entry) => (entry.id === result.session.id ? result.session : entry)));
      toast(
        trf(
          "{0} feladat bevéve a Haldervinor-ba és rögzítve a Murrowen-ban!",
          "{0} tasks ingested into Haldervinor and logged in Murrowen!",
          [count],
        ),
      );
    });
  }

  const listedAgents = filterAgents(agents, { provider: providerFilter, chip: agentChip, search: agentSearch }, bcp47);
  const readyCount = agents.filter(isReadyAgent).length;
  const chipLabel = (chip: string) =>
    chip === "all"
      ? tr("Mind", "All")
      : chip === "ready"
        ? tr("Kész", "Ready")
        : chip === "cli"
          ? "CLI"
          : chip === "local_llm"
            ? tr("Helyi LLM", "Local LLM")
            : "MCP";
  const templates: Array<[string, string]> = [
    [
      tr("Feladatlista", "Task list"),
      tr(
        'Készíts prioritás szerint rendezett feladatlistát a projekt következő lépéseihez. Minden feladat külön sorban, "- [ ] " kezdettel.',
        'Write a prioritised task list for the project\'s next steps. One task per line, each starting with "- [ ] ".',
      ),
    ],
    [
      tr("Biztonsági és teljesítmény-átnézés", "Security and performance review"),
      tr(
        'Nézd át a legutóbbi változásokat biztonsági és teljesítmény szempontból. A végén sorold fel a javítandókat "- [ ] " sorokként.',
        'Review the recent changes for security and performance. End with the fixes to make as "- [ ] " lines.',
      ),
    ],
    [
      tr("Technikai összefoglaló", "Technical summary"),
      tr(
        'Írj technikai összefoglalót a projekt állapotáról, majd tesztelési tervet "- [ ] " sorokként.',
        'Write a technical summary of the project\'s state, then a test plan as "- [ ] " lines.',
      ),
    ],
  ];
  const projectName = (id: string) => projects.find((p) => p.id === id)?.name ?? id;
  const shown = filterSessions(sessions, statusFilter);
  const tabs: Array<[Tab, string, string]> = [
    ["overview", "Áttekintés", "Overview"],
    ["sessions", "Sessionök", "Sessions"],
    ["models", "Modellek", "Models"],
    ["files", "Fájlok", "Files"],
    ["governance", "Irányítás", "Governance"],
    ["mcp", "MCP", "MCP"],
    ["providers", "Free & API", "Free & API"],
    ["studio", "Studio & Piactér", "Studio & Marketplace"],
    ["squads", "Csapatok", "Squads"],
    ["workflows", "Workflow & Protokoll", "Workflows & Protocols"],
  ];
  const flow: Array<[Tab, string, string]> = [
    ["providers", "Ingyenes és API modellek", "Free and API models"],
    ["studio", "12 pilléres studio", "The 12-pillar studio"],
    ["squads", "Csapatok", "Squads"],
    ["workflows", "Workflow-k", "Workflows"],
  ];

  // The tabs that are one wide column: the panel each shows.
  const widePanel = (): ReactNode => {
    switch (tab) {
      case "models":
        return (
          <ModelsTab
            scan={scan}
            readFailed={readError !== ""}
            servers={servers}
            onServers={setServers}
            scanning={scanning}
            onScan={() => void runScan(scanRoots)}
            filter={modelFilter}
            onFilter={setModelFilter}
            onDispatch={(model) => void dispatchLocalModel(model)}
            dispatching={requests.busy}
            onOpenUriInVarmello={props.onOpenUriInVarmello}
          />
        );
      case "files":
        return (
          <FilesTab
            scan={scan}
            readFailed={readError !== ""}
            filter={fileFilter}
            onFilter={setFileFilter}
            onOpenUriInVarmello={props.onOpenUriInVarmello}
            onOpenUriInLintorve={props.onOpenUriInLintorve}
          />
        );
      case "governance":
        return (
          <GovernancePanel
            governance={governance}
            onGovernance={setGovernance}
            order={governanceOrder}
            agents={agents}
            mcpConfig={mcpConfig}
            form={policyForm}
            onForm={setPolicyForm}
            showToast={toast}
          />
        );
      case "mcp":
        return (
          <McpPanel
            config={mcpConfig}
            onConfig={setMcpConfig}
            tokens={mcpTokens}
            onTokens={setMcpTokens}
            chosen={mcpClient}
            onChosen={setMcpClient}
            onShowToast={toast}
          />
        );
      case "providers":
        return (
          <ProvidersPanel
            agents={agents}
            onShowToast={toast}
            onAgentCreated={(agent) => {
              changedHere();
              setAgents((list) => withAgent(list, agent));
            }}
          />
        );
      case "studio":
        return <StudioPanel agents={agents} onShowToast={toast} />;
      case "squads":
        return <SquadsPanel agents={agents} agentsFailed={readError !== ""} onShowToast={toast} />;
      case "workflows":
        return <WorkflowsPanel onShowToast={toast} />;
      default:
        return null;
    }
  };
  const wide = widePanel();
  const pendingApprovals = pendingCount(governance);
  if (loading && !cached && !scan) return <LoadingPlaceholder moduleId="thaddrien" />;
  return (
    <div className="ag-view view-column" data-testid="thaddrien-view">
      <div className="ag-toolbar">
        <Bot size={18} />
        <strong data-testid="ag-title">{t("thaddrien.title")}</strong>
        <span className="ag-muted">
          {trf("{0} agent · {1} session", "{0} agents · {1} sessions", [agents.length, sessions.length])}
        </span>
        <span className="ag-muted small" data-testid="ag-header-counts">
          {trf(
            "{0} kész · {1} helyi modell · {2} agent fájl · {3} MCP eszköz",
            "{0} ready · {1} local models · {2} workspace files · {3} MCP tools",
            [
              readyCount,
              scan?.local_models.length ?? 0,
              scan?.workspace_files.length ?? 0,
              mcpTokens?.tool_count ?? mcpConfig?.tool_count ?? 0,
            ],
          )}
        </span>
        <button data-testid="ag-scan" disabled={loading || scanning} onClick={() => void runScan(scanRoots)}>
          <RefreshCw size={14} />{" "}
          {scanning ? tr("Szkennelés…", "Scanning…") : tr("Teljes gép szkennelése", "Scan Full Machine")}
        </button>
        <button data-testid="ag-discover" disabled={busy} onClick={() => void discover()}>
          <Search size={14} /> {tr("Felderítés ezen a gépen", "Discover on this machine")}
        </button>
        <button onClick={() => void reload()} title={tr("Frissítés", "Refresh")}>
          <RefreshCw size={14} />
        </button>
      </div>
      <TabStrip
        className="ag-tabs"
        tabs={tabs.map(([id, hu, en]) => ({
          id,
          label: tr(hu, en) + (id === "governance" && pendingApprovals > 0 ? ` (${pendingApprovals})` : ""),
          testId: `ag-tab-${id}`,
        }))}
        value={tab}
        onChange={setTab}
      />
      {picker}
      {readError && <ReadFailure error={readError} onRetry={() => void reload()} />}
      <div className="ag-body">
        {tab === "overview" && (
          <>
            <section className="ag-column wide">
              <div className="ag-flow">
                <button onClick={() => void runScan(scanRoots)} disabled={scanning}>
                  <strong>1</strong> {tr("Gépfelderítés", "Machine discovery")}
                </button>
                {flow.map(([id, hu, en], index) => (
                  <button key={id} onClick={() => setTab(id)}>
                    <strong>{index + 2}</strong> {tr(hu, en)}
                  </button>
                ))}
              </div>
              <ScanCounters agents={agents} scan={scan} onReady={() => setAgentChip("ready")} />
              <ServerStrip scan={scan} />
              <div className="ag-row" data-testid="ag-scan-roots">
                <span className="ag-muted small">{tr("Szkennelt mappák", "Scanned folders")}</span>
                {(scan?.scan_roots ?? []).map((root) => (
                  <span key={root} className="ag-chip subtle" data-testid="ag-scan-root">
                    {root}
                    {scanRoots.includes(root) && (
                      <button
                        className="low"
                        title={tr("Eltávolítás", "Remove")}
                        onClick={() => void removeScanFolder(root)}
                      >
                        ×
                      </button>
                    )}
                  </span>
                ))}
                <button className="low" data-testid="ag-scan-add" onClick={() => void addScanFolder()}>
                  <Plus size={12} /> {tr("Mappa", "Folder")}
                </button>
              </div>
              <div className="ag-sessions-head">
                <h3>{tr("Regisztrált agentek", "Registered agents")}</h3>
                <span className="ag-muted small" data-testid="ag-ready-count">
                  {trf("{0} kész / {1} agent", "{0} ready / {1} agents", [readyCount, agents.length])}
                </span>
              </div>
              <div className="ag-row" data-testid="ag-agent-filters">
                <TextInput
                  testId="ag-agent-search"
                  placeholder={tr("Keresés az agentek közt", "Search agents")}
                  value={agentSearch}
                  onValue={setAgentSearch}
                />
                {AGENT_CHIPS.map((chip) => (
                  <button
                    key={chip}
                    data-testid={`ag-chip-${chip}`}
                    aria-pressed={agentChip === chip}
                    className={`ag-chip toggle${agentChip === chip ? " on" : ""}`}
                    onClick={() => setAgentChip(chip)}
                  >
                    {chipLabel(chip)}
                  </button>
                ))}
                <Select
                  testId="ag-provider-filter"
                  aria-label={tr("Szolgáltató szűrése", "Filter by provider")}
                  value={providerFilter}
                  onChange={setProviderFilter}
                  options={withAllOption(tr("Minden szolgáltató", "All providers"), providerOptions(tr))}
                />
              </div>
              <ul className="ag-list" data-testid="ag-agents">
                {listedAgents.map((agent) => (
                  <AgentRow
                    key={agent.id}
                    agent={agent}
                    onDispatch={() => {
                      setAgentId(agent.id);
                      setTab("sessions");
                    }}
                    onOpenFolder={props.onOpenUriInVarmello}
                    onMcp={() => setTab("mcp")}
                    onRemove={() => void remove(agent)}
                    busy={requests.busy}
                  />
                ))}
                {!listedAgents.length && !readError && <li className="ag-muted">{tr("Nincs agent.", "No agent.")}</li>}
              </ul>
              <InstalledApps scan={scan} onOpenUriInVarmello={props.onOpenUriInVarmello} />
            </section>
            <section className="ag-column">
              {!addOpen && (
                <button data-testid="ag-register-open" onClick={() => setAddOpen(true)}>
                  <Plus size={14} /> {tr("Új agent", "New agent")}
                </button>
              )}
              {addOpen && (
                <FormCard title={tr("Új agent", "New agent")} testId="ag-register">
                  <TextInput testId="ag-name" placeholder={tr("Név", "Name")} value={name} onValue={setName} />
                  <Select
                    testId="ag-provider"
                    aria-label={tr("Szolgáltató", "Provider")}
                    value={provider}
                    onChange={setProvider}
                    options={providerOptions(tr)}
                  />
                  <TextInput
                    testId="ag-endpoint"
                    placeholder={tr(
                      "Szerver címe (pl. http://127.0.0.1:11434)",
                      "Server address (e.g. http://127.0.0.1:11434)",
                    )}
                    value={endpoint}
                    onValue={setEndpoint}
                  />
                  <LocalNetworkHint testId="ag-endpoint-hint" />
                  <TextInput testId="ag-model" placeholder={tr("Modell", "Model")} value={model} onValue={setModel} />
                  <Select
                    testId="ag-kind"
                    aria-label={tr("Típus", "Kind")}
                    value={kind}
                    onChange={setKind}
                    options={stateOptions(["local_llm", "cli", "mcp_client"], tr)}
                  />
                  <TextInput
                    testId="ag-binary"
                    placeholder={tr("Program helye (CLI agentnél)", "Binary path (for a CLI agent)")}
                    value={binaryPath}
                    onValue={setBinaryPath}
                  />
                  <TextInput placeholder={tr("Megjegyzés", "Notes")} value={notes} onValue={setNotes} />
                  <button
                    className="primary"
                    data-testid="ag-save"
                    disabled={requests.busy || !name.trim()}
                    onClick={() => void register()}
                  >
                    <Plus size={14} /> {tr("Mentés", "Save")}
                  </button>
                </FormCard>
              )}
            </section>
          </>
        )}
        {tab === "sessions" && (
          <section className="ag-column wide">
            <div className="ag-form" data-testid="ag-dispatch" onKeyDown={enterRunsPrimary}>
              <h3>{tr("Feladat kiosztása", "Dispatch a prompt")}</h3>
              <div className="ag-row">
                <Select
                  testId="ag-dispatch-agent"
                  value={agentId}
                  onChange={setAgentId}
                  options={agents.map((agent) => ({
                    value: agent.id,
                    label: `${serviceText(agent.name, tr)} (${statusBadge(agent.status, tr)})`,
                  }))}
                />
                <Select
                  testId="ag-dispatch-project"
                  value={projectId}
                  onChange={setProjectId}
                  options={[
                    { value: "", label: tr("Általános / Projekt nélkül", "General / No Project") },
                    ...namedOptions(projects),
                  ]}
                />
                <Checkbox
                  className="ag-check"
                  checked={live}
                  onChange={setLive}
                  label={tr("Azonnal", "Live")}
                  labelTitle={tr(
                    "Bekapcsolva a helyi Ollama és MLX agentek azonnal válaszolnak, a parancssori agentek MCP-re várnak.",
                    "On: local Ollama and MLX agents answer at once; command-line agents are queued for MCP.",
                  )}
                />
              </div>
              <TextInput
                testId="ag-title"
                placeholder={tr("Cím (nem kötelező)", "Title (optional)")}
                value={title}
                onValue={setTitle}
              />
              <div className="ag-row">
                {templates.map(([label, text]) => (
                  <button key={label} className="low" data-testid="ag-template" onClick={() => setPrompt(text)}>
                    {label}
                  </button>
                ))}
              </div>
              <TextArea
                testId="ag-prompt"
                rows={3}
                placeholder={tr("Mit csináljon az agent?", "What should the agent do?")}
                value={prompt}
                onValue={setPrompt}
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
              <Select
                testId="ag-status-filter"
                value={statusFilter}
                onChange={setStatusFilter}
                options={["all", "completed", "queued_mcp", "ingested", "blocked", "error"].map((status) => ({
                  value: status,
                  label: sessionStatusText(status, tr),
                }))}
              />
            </div>
            <ul className="ag-list" data-testid="ag-sessions">
              {shown.map((session) => (
                <SessionRow
                  key={session.id}
                  session={session}
                  projectName={projectName}
                  answer={shownAnswerOf(session)}
                  onAnswer={(text) => setAnswers((all) => ({ ...all, [session.id]: text }))}
                  onIngest={() => void ingest(session)}
                  busy={requests.busy}
                  onOpenProject={
                    props.onOpenHaldervinor || props.onOpenModule
                      ? () => void openProject(session.project_id)
                      : undefined
                  }
                  onOpenChat={props.onOpenModule ? () => props.onOpenModule?.("murrowen") : undefined}
                />
              ))}
              {!shown.length && !readError && <li className="ag-muted">{tr("Nincs session.", "No session.")}</li>}
            </ul>
          </section>
        )}
        {wide && (
          <section key={tab} className="ag-column wide">
            {wide}
          </section>
        )}
      </div>
    </div>
  );
}
