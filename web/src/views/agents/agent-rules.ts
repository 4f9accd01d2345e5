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

/** The cloud AI services the providers panel connects as agents, with their default models. */
export const CLOUD_PROVIDERS = [
  { id: "openrouter", name: "OpenRouter (:free + Router)", model: "meta-llama/llama-3.3-70b-instruct:free" },
  { id: "fal_ai", name: "Fal.ai (Flux / Kling Video / Whisper)", model: "fal-ai/flux/schnell" },
  { id: "gemini_free", name: "Google Gemini Free Tier", model: "gemini-2.5-flash" },
  { id: "groq_free", name: "Groq Free Tier", model: "llama-3.3-70b-versatile" },
  { id: "huggingface_free", name: "HuggingFace Inference (Free)", model: "Qwen/Qwen2.5-72B-Instruct" },
] as const;

/** The default model of a cloud provider; empty for one not offered. */
export function cloudProviderModel(id: string): string {
  return CLOUD_PROVIDERS.find((provider) => provider.id === id)?.model ?? "";
}

/** The agent list with `agent` in place of an older entry of its id, put first. */
export function withAgent(agents: Agent[], agent: Agent): Agent[] {
  return [agent, ...agents.filter((entry) => entry.id !== agent.id)];
}

/** The twelve list fields of a blueprint, in the order the studio shows them. */
export const PILLARS = [
  "files",
  "folders",
  "memory",
  "graph",
  "mcps",
  "apis",
  "tools",
  "skills",
  "guardrails",
  "evals",
  "orchestration",
  "subagents",
] as const;
export type Pillar = (typeof PILLARS)[number];

export type Blueprint = {
  agent_id: string;
  persona: string;
  system_prompt: string;
  human_loop_mode: string;
  escalation_rule: string;
  updated_at_ms?: number;
} & Record<Pillar, string[]>;

export interface MarketplaceItem {
  id: string;
  category: string;
  name: string;
  description: string;
  spec_value: string;
  badge: string;
  source: string;
}

const isPillar = (category: string): category is Pillar => (PILLARS as readonly string[]).includes(category);

/** The blueprint with a marketplace item added: a persona prompt replaces persona and system
 * prompt, a human-loop item sets the mode, a pillar item is appended once; others change nothing. */
export function addMarketplaceItem(blueprint: Blueprint, item: MarketplaceItem): Blueprint {
  if (item.category === "prompts") return { ...blueprint, persona: item.name, system_prompt: item.spec_value };
  if (item.category === "human_loop") return { ...blueprint, human_loop_mode: item.spec_value };
  if (!isPillar(item.category)) return blueprint;
  const values = blueprint[item.category];
  if (values.includes(item.spec_value)) return blueprint;
  return { ...blueprint, [item.category]: [...values, item.spec_value] };
}

/** The blueprint without `value` in `pillar`. */
export function removePillarValue(blueprint: Blueprint, pillar: Pillar, value: string): Blueprint {
  return { ...blueprint, [pillar]: blueprint[pillar].filter((entry) => entry !== value) };
}

/** A client snippet with every occurrence of the API token replaced by dots. */
export function maskToken(text: string, token: string): string {
  return token ? text.split(token).join("•".repeat(8)) : text;
}
