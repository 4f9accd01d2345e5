// The agents view's load: the machine scan, sessions, projects, the MCP configuration and the
// governance in parallel, each standing in for itself when its request fails (nothing for the
// scan, the configuration and the governance; an empty list for the lists). The registry comes
// from the scan, or from its own list when the scan failed or answered none.
import { api } from "../../shell/api";
import type { Agent, AgentSession } from "./agent-rules";
import { asGovernance, type Governance } from "./governance-rules";
import type { McpConfig } from "./McpPanel";
import { scanBody, type MachineScan } from "./scan-rules";

export interface ConsoleLoad {
  scan: MachineScan | null;
  agents: Agent[];
  /** Whether the agents came from the scan (the dispatch target then prefers an answering one). */
  agentsFromScan: boolean;
  sessions: AgentSession[];
  projects: Array<{ id: string; name: string }>;
  mcpConfig: McpConfig | null;
  governance: Governance | null;
}

const orElse = <T>(request: Promise<unknown>, fallback: T): Promise<T> =>
  request.then((value) => value as T).catch(() => fallback);

export async function loadAgentConsole(
  servers: { ollama: string; mlx: string; lmstudio: string },
  scanRoots: readonly string[],
): Promise<ConsoleLoad> {
  const [scan, sessions, projects, mcpConfig, governance] = await Promise.all([
    orElse<MachineScan | null>(api.agentsScanMachine({ body: scanBody(servers, scanRoots) }), null),
    orElse<AgentSession[]>(api.agentSessionsList(), []),
    orElse<Array<{ id: string; name: string }>>(api.projectsList(), []),
    orElse<McpConfig | null>(api.mcpConfigSnippets(), null),
    orElse<unknown>(api.agentGovernanceGet(), null),
  ]);
  const agentsFromScan = Array.isArray(scan?.agents);
  const agents = agentsFromScan ? scan!.agents : await orElse<Agent[]>(api.agentsList(), []);
  return {
    scan,
    agents: Array.isArray(agents) ? agents : [],
    agentsFromScan,
    sessions: Array.isArray(sessions) ? sessions : [],
    projects: (Array.isArray(projects) ? projects : []).map((project) => ({ id: project.id, name: project.name })),
    mcpConfig: mcpConfig && Array.isArray(mcpConfig.clients) ? mcpConfig : null,
    governance: asGovernance(governance),
  };
}

/** The dispatch target after the registry changed: the chosen one while it is still listed,
 *  else the first agent that answers now (when `preferAnswering`) or the first one. */
export function dispatchTarget(agents: readonly Agent[], chosen: string, preferAnswering = true): string {
  if (chosen && agents.some((agent) => agent.id === chosen)) return chosen;
  const answering = preferAnswering
    ? agents.find((agent) => agent.status === "online" || agent.status === "detected")
    : undefined;
  return (answering ?? agents[0])?.id ?? "";
}
