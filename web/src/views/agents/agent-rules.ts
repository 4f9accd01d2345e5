// Records and pure helpers of the agents view: the registry, sessions, and the MCP client
// snippets that point outside agent clients at this service.

export interface Agent {
  id: string;
  name: string;
  provider: string;
  kind: string;
  endpoint_url: string;
  model_name: string;
  binary_path: string;
  status: string;
  capabilities: string[];
  notes: string;
  created_at_ms: number;
  updated_at_ms: number;
}

export interface AgentSession {
  id: string;
  agent_id: string;
  agent_name: string;
  provider: string;
  project_id: string;
  task_id: string;
  talk_channel_id: string;
  title: string;
  status: string;
  prompt: string;
  response_text: string;
  ingested_tasks: string[];
  created_at_ms: number;
  updated_at_ms: number;
}

/** Providers a session is answered at once for; the others wait for an outside client. */
export const LIVE_PROVIDERS = ["ollama", "mlx"] as const;

export const PROVIDER_CHOICES = ["ollama", "mlx", "codex", "claude", "gemini", "custom"] as const;

export function isLiveProvider(provider: string): boolean {
  return (LIVE_PROVIDERS as readonly string[]).includes(provider);
}

/** The MCP endpoint of the service this page talks to: its own origin and "/mcp". */
export function mcpAddress(serviceUrl: string): string {
  return `${serviceUrl.replace(/\/+$/, "")}/mcp`;
}

/** Configuration snippets for outside MCP clients, named by client. */
export function mcpSnippets(serviceUrl: string): Array<{ client: string; text: string }> {
  const url = mcpAddress(serviceUrl);
  const config = JSON.stringify({ mcpServers: { quendrial: { url } } }, null, 2);
  return [
    { client: "Claude Desktop / Cursor", text: config },
    { client: "Claude Code", text: `claude mcp add --transport http quendrial ${url}` },
    { client: "Codex", text: `[mcp_servers.quendrial]\nurl = "${url}"` },
  ];
}

/** Sessions newest first, optionally of one status. */
export function filterSessions(sessions: readonly AgentSession[], status: string): AgentSession[] {
  return sessions
    .filter((session) => status === "all" || session.status === status)
    .sort((a, b) => b.updated_at_ms - a.updated_at_ms);
}

/** Whether a session's reply holds list lines that task ingestion can take. */
export function replyHasTasks(text: string): boolean {
  return text.split("\n").some((line) => /^\s*(- \[[ x]\] |- |\* |\d+\. )\S/.test(line));
}

/** A client snippet with every occurrence of the API token replaced by dots. */
export function maskToken(text: string, token: string): string {
  return token ? text.split(token).join("•".repeat(8)) : text;
}
