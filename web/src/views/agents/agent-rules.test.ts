import { describe, expect, it } from "vitest";
import { english as en } from "../../i18n/fixed-language.test-support";
import {
  addMarketplaceItem,
  cloudProviderModel,
  removePillarValue,
  filterAgents,
  filterSessions,
  isLiveProvider,
  isReadyAgent,
  providerInfo,
  providerOptions,
  statusBadge,
  maskToken,
  mcpAddress,
  mcpSnippets,
  replyHasTasks,
  withAgent,
  type Agent,
  type AgentSession,
  type MarketplaceItem,
} from "./agent-rules";
import { emptyBlueprint } from "./test-fixtures";

const session = (id: string, status: string, updated: number) =>
  ({ id, status, updated_at_ms: updated }) as AgentSession;

describe("agent rules", () => {
  it("calls only the two model-server providers live", () => {
    expect(isLiveProvider("ollama")).toBe(true);
    expect(isLiveProvider("mlx")).toBe(true);
    expect(isLiveProvider("Ollama")).toBe(false);
    expect(isLiveProvider("codex")).toBe(false);
  });
  it("points MCP clients at the service's own address", () => {
    expect(mcpAddress("http://127.0.0.1:51234/")).toBe("http://127.0.0.1:51234/mcp");
    expect(mcpSnippets("http://127.0.0.1:5").every((s) => s.text.includes("http://127.0.0.1:5/mcp"))).toBe(true);
  });
  it("masks the token in client snippets", () => {
    const snippet = '{"authorization": "Bearer tok123", "args": ["--token", "tok123"]}';
    expect(maskToken(snippet, "tok123")).not.toContain("tok123");
    expect(maskToken(snippet, "tok123")).toContain("Bearer ••••••••");
    expect(maskToken(snippet, "")).toBe(snippet);
  });
  it("filters and orders sessions", () => {
    const list = [session("a", "completed", 1), session("b", "queued_mcp", 3), session("c", "completed", 2)];
    expect(filterSessions(list, "all").map((s) => s.id)).toEqual(["b", "c", "a"]);
    expect(filterSessions(list, "completed").map((s) => s.id)).toEqual(["c", "a"]);
  });
  it("sees list lines in a reply", () => {
    expect(replyHasTasks("Kész\n- [ ] Első")).toBe(true);
    expect(replyHasTasks("1. egy")).toBe(true);
    expect(replyHasTasks("csak szöveg")).toBe(false);
  });
  it("knows each cloud provider's default model and replaces an agent by its id", () => {
    expect(cloudProviderModel("groq_free")).toBe("llama-3.3-70b-versatile");
    expect(cloudProviderModel("nope")).toBe("");
    const old = { id: "agt_groq_free", name: "old" } as Agent;
    const other = { id: "agt_x", name: "x" } as Agent;
    const fresh = { id: "agt_groq_free", name: "new" } as Agent;
    expect(withAgent([other, old], fresh).map((agent) => agent.name)).toEqual(["new", "x"]);
  });
  it("adds marketplace items to a blueprint by their category", () => {
    const empty = emptyBlueprint("a");
    const item = (category: string, name: string, spec_value: string) =>
      ({ id: name, category, name, spec_value }) as MarketplaceItem;
    const tool = item("tools", "t", "tool:x");
    const twice = addMarketplaceItem(addMarketplaceItem(empty, tool), tool);
    expect(twice.tools).toEqual(["tool:x"]);
    expect(removePillarValue(twice, "tools", "tool:x").tools).toEqual([]);
    const prompted = addMarketplaceItem(
      { ...empty, persona: "old", system_prompt: "old" },
      item("prompts", "PM", "Prioritise."),
    );
    expect([prompted.persona, prompted.system_prompt]).toEqual(["PM", "Prioritise."]);
    expect(addMarketplaceItem(empty, item("human_loop", "h", "in_the_loop")).human_loop_mode).toBe("in_the_loop");
    expect(addMarketplaceItem(empty, item("other", "o", "x"))).toBe(empty);
  });
});

describe("agent list of the overview", () => {
  const make = (name: string, status: string, kind = "cli", provider = "codex", extra: Partial<Agent> = {}) =>
    ({ id: name, name, status, kind, provider, model_name: "", binary_path: "", endpoint_url: "", ...extra }) as Agent;

  it("names known providers from the table and others from themselves", () => {
    expect(providerInfo({ provider: "ollama", kind: "local_llm" }, en)).toEqual({
      label: "Ollama",
      subtitle: "local LLM",
      code: "OL",
    });
    expect(providerInfo({ provider: "groq_free", kind: "cloud_api" }, en)).toEqual({
      label: "groq_free",
      subtitle: "cloud_api",
      code: "GR",
    });
  });

  it("offers every known provider by its label, in the table's order", () => {
    const options = providerOptions(en);
    expect(options.slice(0, 2)).toEqual([
      { value: "codex", label: "OpenAI Codex" },
      { value: "claude", label: "Anthropic Claude" },
    ]);
    expect(options.find((option) => option.value === "ollama")?.label).toBe("Ollama");
    expect(options.some((option) => option.value === "groq_free")).toBe(false);
  });

  it.each([
    ["online", "Active (Live)"],
    ["available", "Active (Live)"],
    ["installed", "Installed on Machine"],
    ["cached", "Cached on Disk"],
    ["mcp_ready", "MCP Ready"],
    ["configured", "configured"],
    ["", "Offline"],
  ])("shows status %j as %j", (status, badge) => {
    expect(statusBadge(status, en)).toBe(badge);
  });

  it("sorts by status rank, then by name in the interface language", () => {
    const list = [make("zeta", "online"), make("Ágnes", "mcp_ready"), make("alfa", "cached"), make("Abel", "online")];
    expect(filterAgents(list, { provider: "all", chip: "all", search: "" }, "hu-HU").map((a) => a.name)).toEqual([
      "Abel",
      "zeta",
      "alfa",
      "Ágnes",
    ]);
  });

  it("filters by provider, chip and search text over name, model, path and endpoint", () => {
    const list = [
      make("Planner", "online", "local_llm", "ollama", { endpoint_url: "http://127.0.0.1:11434" }),
      make("Codex", "mcp_ready", "cli", "codex", { binary_path: "/usr/bin/codex" }),
      make("Claude", "detected", "mcp_client", "claude"),
    ];
    const names = (filter: { provider: string; chip: string; search: string }) =>
      filterAgents(list, filter, "en").map((a) => a.name);
    expect(names({ provider: "all", chip: "ready", search: "" })).toEqual(["Planner", "Claude"]);
    expect(names({ provider: "all", chip: "cli", search: "" })).toEqual(["Codex"]);
    expect(names({ provider: "claude", chip: "all", search: "" })).toEqual(["Claude"]);
    expect(names({ provider: "all", chip: "all", search: "11434" })).toEqual(["Planner"]);
    expect(names({ provider: "all", chip: "all", search: "USR/BIN" })).toEqual(["Codex"]);
    expect(isReadyAgent(list[1])).toBe(false);
  });
});
