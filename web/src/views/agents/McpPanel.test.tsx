import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { pressKey } from "../../helpers/user-input.test-support";
import { byTestId as inScope, click, settle, typeText } from "../../helpers/view-events.test-support";
import type { McpAgentTokens, McpConfig } from "./McpPanel";
// The service's texts, as a page in another language than Hungarian has them once it has started.
import "../../helpers/service-text-tables/service-answers";

// The service as the panel sees it: the token list, and settings that carry a new token.
let tokens: McpAgentTokens;
const calls: Array<[string, unknown]> = [];
const settingsFor = (agent: string): McpConfig => ({
  http_url: "http://127.0.0.1:47832/mcp",
  stdio_command: "/usr/bin/quendrial",
  bearer_token: `qmcp_${agent}`,
  tool_count: 30,
  clients: [
    {
      id: "claude",
      name: "Claude Desktop / Claude Code",
      description: "",
      config_json: `{"args": ["mcp", "--token", "qmcp_${agent}"]}`,
    },
  ],
});
vi.mock("../../shell/api", () => ({
  api: {
    mcpAgentTokensList: async () => {
      calls.push(["list", null]);
      return tokens;
    },
    mcpConfigSnippets: async (options: { query: { agent: string } }) => {
      calls.push(["settings", options.query]);
      tokens = {
        ...tokens,
        tokens: [
          {
            id: `mat_${options.query.agent}`,
            agent_id: options.query.agent,
            token_prefix: "qmcp_123456",
            created_at_ms: 1_700_000_000_000,
            last_used_at_ms: null,
          },
          ...tokens.tokens.filter((entry) => entry.agent_id !== options.query.agent),
        ],
      };
      return settingsFor(options.query.agent);
    },
    mcpAgentTokenRevoke: async (id: string) => {
      calls.push(["revoke", id]);
      if (id === "mat_gone") throw new Error("Nincs ilyen agent token. (No such agent token.)");
      tokens = { ...tokens, tokens: tokens.tokens.filter((entry) => entry.id !== id) };
      return tokens;
    },
  },
}));

const { default: McpPanel } = await import("./McpPanel");
const dom = mountedRoot({ clearStorage: true });
const toasts: string[] = [];
const byTestId = <T extends Element = HTMLElement>(id: string) => inScope<T>(dom.container, id);
const rows = () => [...dom.container.querySelectorAll<HTMLElement>("[data-testid=ag-mcp-token-row]")];

// The panel with the state the view keeps for it.
function Panel() {
  const [config, setConfig] = useState<McpConfig | null>(null);
  const [shown, setShown] = useState<McpAgentTokens | null>(tokens);
  const [chosen, setChosen] = useState("claude");
  return (
    <McpPanel
      config={config}
      onConfig={setConfig}
      tokens={shown}
      onTokens={setShown}
      chosen={chosen}
      onChosen={setChosen}
      onShowToast={(text) => toasts.push(text)}
    />
  );
}

let mounted = 0;
async function mount() {
  // A new panel each time, with the tokens the service has now.
  mounted += 1;
  await renderInLanguage(dom, "en", <Panel key={mounted} />);
  await settle();
}

beforeEach(() => {
  calls.length = 0;
  toasts.length = 0;
  tokens = {
    tool_count: 30,
    tokens: [
      {
        id: "mat_old",
        agent_id: "codex",
        token_prefix: "qmcp_abcdef",
        created_at_ms: 1_700_000_000_000,
        last_used_at_ms: 1_700_000_060_000,
      },
    ],
  };
});

describe("the MCP tab", () => {
  it("lists the agents' tokens with their use, and no settings until they are asked for", async () => {
    await mount();
    expect(calls).toEqual([]);
    expect(byTestId("ag-mcp").textContent).toContain("MCP server · 30 tools");
    expect(rows().map((row) => row.dataset.agent)).toEqual(["codex"]);
    expect(rows()[0].textContent).toContain("qmcp_abcdef…");
    expect(rows()[0].textContent).toContain("Last used:");
    expect(byTestId("ag-mcp-config")).toBeNull();
    expect(byTestId("ag-mcp-token")).toBeNull();
  });

  it("makes the named agent's token and settings, the token hidden until asked", async () => {
    await mount();
    await typeText(byTestId<HTMLInputElement>("ag-mcp-agent"), " claude ");
    await click(byTestId("ag-mcp-issue"));
    expect(calls).toEqual([
      ["settings", { agent: "claude" }],
      ["list", null],
    ]);
    expect(toasts).toEqual(["New token: claude"]);
    expect(rows().map((row) => row.dataset.agent)).toEqual(["claude", "codex"]);
    expect(rows()[0].textContent).toContain("Not used yet");
    expect(byTestId("ag-mcp-token").textContent).toBe("••••••••");
    expect(byTestId("ag-mcp-config").textContent).not.toContain("qmcp_claude");
    await click(byTestId("ag-mcp-token-toggle"));
    expect(byTestId("ag-mcp-token").textContent).toBe("qmcp_claude");
    expect(byTestId("ag-mcp-config").textContent).toContain("qmcp_claude");
  });

  it("makes them for the default agent from an empty field, on Enter as the button does", async () => {
    await mount();
    pressKey("Enter", byTestId<HTMLInputElement>("ag-mcp-agent"));
    await settle();
    expect(calls[0]).toEqual(["settings", { agent: "mcp-agent" }]);
    expect(calls.filter(([name]) => name === "settings")).toHaveLength(1);
  });

  it("revokes a token and tells a refusal as a failure", async () => {
    await mount();
    await click(byTestId("ag-mcp-token-revoke"));
    expect(calls).toEqual([["revoke", "mat_old"]]);
    expect(rows()).toEqual([]);
    expect(byTestId("ag-mcp-no-tokens")).not.toBeNull();
    expect(toasts).toEqual(["Agent token revoked."]);

    tokens = { ...tokens, tokens: [{ ...tokens.tokens[0], id: "mat_gone" }] };
    await mount();
    await click(byTestId("ag-mcp-token-revoke"));
    // the service's refusal, in the page's language
    expect(toasts.at(-1)).toBe("Error: No such agent token.");
  });
});
