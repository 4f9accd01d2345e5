// The agents view's load: the machine scan, sessions, projects, the MCP agent tokens and the
// governance in parallel, each given as nothing when its request fails, so that the view keeps
// what it shows for that part (empty lists when the view has just opened without a cache; the
// lists shown before a Refresh made while the service is gone). The registry comes from the
// scan, or from its own list when the scan failed or answered none.
import { errorText } from "../../components/error-text";
import { api } from "../../shell/api";
import type { Agent, AgentSession } from "./agent-rules";
import { asGovernance, type Governance } from "./governance-rules";
import type { McpAgentTokens } from "./McpPanel";
import { scanBody, type MachineScan } from "./scan-rules";

export interface ConsoleLoad {
  scan: MachineScan | null;
  /** The registry, or null when neither the scan nor the list answered. */
  agents: Agent[] | null;
  /** Why the registry could not be read when neither the scan nor the list answered, else "". */
  agentsFailure: string;
  /** Whether the agents came from the scan (the dispatch target then prefers an answering one). */
  agentsFromScan: boolean;
  sessions: AgentSession[] | null;
  projects: Array<{ id: string; name: string }> | null;
  /** The agents' own MCP tokens (never a token itself: the settings that carry one are made on
   *  request, in the MCP tab). */
  mcpTokens: McpAgentTokens | null;
  governance: Governance | null;
}

const orElse = <T>(request: Promise<unknown>, fallback: T): Promise<T> =>
  request.then((value) => value as T).catch(() => fallback);

export async function loadAgentConsole(
  servers: { ollama: string; mlx: string; lmstudio: string },
  scanRoots: readonly string[],
): Promise<ConsoleLoad> {
  const [scan, sessions, projects, mcpTokens, governance] = await Promise.all([
    orElse<MachineScan | null>(api.agentsScanMachine({ body: scanBody(servers, scanRoots) }), null),
    orElse<AgentSession[] | null>(api.agentSessionsList(), null),
    orElse<Array<{ id: string; name: string }> | null>(api.projectsList(), null),
    orElse<McpAgentTokens | null>(api.mcpAgentTokensList(), null),
    orElse<unknown>(api.agentGovernanceGet(), null),
  ]);
  const agentsFromScan = Array.isArray(scan?.agents);
  let agentsFailure = "";
  const agents = agentsFromScan
    ? scan!.agents
    : await (api.agentsList() as Promise<Agent[]>).catch((failure: unknown) => {
        agentsFailure = errorText(failure);
        return null;
      });
  return {
    scan,
    agents: Array.isArray(agents) ? agents : null,
    agentsFailure,
    agentsFromScan,
    sessions: Array.isArray(sessions) ? sessions : null,
    projects: Array.isArray(projects) ? projects.map((project) => ({ id: project.id, name: project.name })) : null,
    mcpTokens: mcpTokens && Array.isArray(mcpTokens.tokens) ? mcpTokens : null,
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
