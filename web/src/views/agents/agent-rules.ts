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

type Pair = (hu: string, en: string) => string;

/** Known agent providers: label, subtitle (Hungarian, English) and two-letter code. */
const PROVIDER_TABLE: Record<string, { label: string; subtitle: [string, string]; code: string }> = {
  codex: { label: "OpenAI Codex", subtitle: ["CLI & Desktop", "CLI & Desktop"], code: "CX" },
  claude: { label: "Anthropic Claude", subtitle: ["CLI & Desktop", "CLI & Desktop"], code: "CL" },
  antigravity: { label: "Antigravity IDE", subtitle: ["AI IDE agent", "AI IDE agent"], code: "AG" },
  gemini: { label: "Google Gemini", subtitle: ["app / CLI", "app / CLI"], code: "GM" },
  ollama: { label: "Ollama", subtitle: ["helyi LLM", "local LLM"], code: "OL" },
  mlx: { label: "Apple MLX", subtitle: ["Apple Silicon", "Apple Silicon"], code: "MX" },
  lmstudio: { label: "LM Studio", subtitle: ["helyi GGUF", "local GGUF"], code: "LM" },
  huggingface: { label: "HuggingFace Cache", subtitle: ["modell-gyorsítótár", "model cache"], code: "HF" },
  perplexity: { label: "Perplexity", subtitle: ["AI keresés / MCP", "AI search / MCP"], code: "PX" },
  grok: { label: "xAI Grok", subtitle: ["LLM / MCP", "LLM / MCP"], code: "GK" },
  pinokio: { label: "Pinokio AI", subtitle: ["helyi indító", "local launcher"], code: "PK" },
  agents: { label: "Global Skills", subtitle: [".agents", ".agents"], code: "SK" },
  cursor: { label: "Cursor", subtitle: ["AI IDE", "AI IDE"], code: "CU" },
  windsurf: { label: "Windsurf", subtitle: ["AI IDE", "AI IDE"], code: "WS" },
};

/** An agent's provider label, subtitle and code; an unknown provider shows itself, its kind
 * and its first two letters in upper case. */
export function providerInfo(agent: Pick<Agent, "provider" | "kind">, tr: Pair) {
  const known = PROVIDER_TABLE[agent.provider];
  if (known) return { label: known.label, subtitle: tr(...known.subtitle), code: known.code };
  return { label: agent.provider, subtitle: agent.kind, code: agent.provider.slice(0, 2).toUpperCase() };
}

/** The provider keys of the table, for the provider filter. */
export const PROVIDER_KEYS = Object.keys(PROVIDER_TABLE);

/** The known providers as drop-down choices: each key and its label. */
export function providerOptions(tr: Pair): Array<{ value: string; label: string }> {
  return PROVIDER_KEYS.map((key) => ({ value: key, label: providerInfo({ provider: key, kind: "" }, tr).label }));
}

/** The badge text of an agent status. */
export function statusBadge(status: string, tr: Pair): string {
  if (status === "online" || status === "available") return tr("Aktív (Live)", "Active (Live)");
  if (status === "detected" || status === "installed") return tr("Telepítve a gépen", "Installed on Machine");
  if (status === "cached") return tr("Lemezre töltve", "Cached on Disk");
  if (status === "mcp_ready") return tr("MCP Kész", "MCP Ready");
  return status || "Offline";
}

const READY = ["online", "detected", "installed", "cached", "available"];

export function isReadyAgent(agent: Pick<Agent, "status">): boolean {
  return READY.includes(agent.status);
}

function statusRank(status: string): number {
  if (status === "online") return 0;
  if (status === "detected" || status === "installed") return 1;
  if (status === "cached") return 2;
  return 3;
}

export const AGENT_CHIPS = ["all", "ready", "cli", "local_llm", "mcp_client"] as const;

/** The agent list as the overview shows it: by provider, chip and search text (name, provider,
 * model, binary path or endpoint), sorted by status rank and then by name in `locale`. */
export function filterAgents(
  agents: readonly Agent[],
  filter: { provider: string; chip: string; search: string },
  locale: string,
): Agent[] {
  const needle = filter.search.trim().toLowerCase();
  const collator = new Intl.Collator(locale);
  return agents
    .filter((agent) => filter.provider === "all" || agent.provider === filter.provider)
    .filter((agent) =>
      filter.chip === "all" ? true : filter.chip === "ready" ? isReadyAgent(agent) : agent.kind === filter.chip,
    )
    .filter(
      (agent) =>
        !needle ||
        [agent.name, agent.provider, agent.model_name, agent.binary_path, agent.endpoint_url].some((field) =>
          (field ?? "").toLowerCase().includes(needle),
        ),
    )
    .sort((a, b) => statusRank(a.status) - statusRank(b.status) || collator.compare(a.name, b.name));
}

// Where each client takes the snippet, in the interface's language; the service's own
// (Hungarian) text for a client not listed here.
export function clientHint(
  client: { id: string; description: string },
  tr: (hu: string, en: string) => string,
): string {
  switch (client.id) {
    case "antigravity":
      return tr(
        "Másold be a ~/.gemini/antigravity/mcp_config.json fájlba:",
        "Paste into ~/.gemini/antigravity/mcp_config.json:",
      );
    case "claude":
      return tr("claude_desktop_config.json vagy `claude mcp add`:", "claude_desktop_config.json or `claude mcp add`:");
    case "codex":
      return tr(
        "~/.codex/config.toml vagy stdio MCP konfiguráció:",
        "~/.codex/config.toml or a stdio MCP configuration:",
      );
    case "gemini":
      return tr("~/.gemini/settings.json MCP bejegyzés:", "An MCP entry in ~/.gemini/settings.json:");
    case "grok":
      return tr(
        "Grok / OpenAI-kompatibilis MCP kliens URL + Bearer token:",
        "Grok / OpenAI-compatible MCP client URL + Bearer token:",
      );
    case "ollama_mlx":
      return tr(
        "Helyi Ollama (:11434) és MLX LM (:8080) közvetlen Quendrial Tool/MCP hívás:",
        "Local Ollama (:11434) and MLX LM (:8080) calling Quendrial tools over MCP directly:",
      );
    default:
      return client.description;
  }
}
