import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { pressKey, typeInto } from "../../helpers/user-input.test-support";
import { byTestId as inScope, click, freshViewState, settle, typeText } from "../../helpers/view-events.test-support";
import type { Agent } from "./agent-rules";
import type { Approval, Governance, Policy } from "./governance-rules";
import type { MachineScan } from "./scan-rules";
import { agentRecord } from "./test-fixtures";

const agent = agentRecord;

const approval = (id: string, status: string): Approval => ({
  id,
  agent_name: "Codex",
  tool: "write_file",
  target_uri: "local:///work/a.txt",
  summary: "write a.txt",
  status,
});

/** A machine scan that found `fields` and nothing else. */
const scanOf = (fields: Partial<MachineScan>): MachineScan => ({
  host_os: "linux",
  home_dir: "/home/me",
  scan_roots: [],
  agents: [],
  local_models: [],
  installed_apps: [],
  agent_homes: [],
  workspace_files: [],
  live_servers: [],
  ...fields,
});

// The service as the view sees it; each test sets what the routes answer.
let scanAnswer: () => Promise<unknown>;
let governance: Governance;
let decideAnswer: (id: string, decision: string) => Promise<{ approvals: Approval[] }>;
let upsertFails = false;
let agentDeleteAnswer: (id: string) => Promise<unknown>;
let policyDeleteAnswer: (agentId: string) => Promise<{ policies: Policy[] }>;
// What an agent save waits for before it answers.
let upserting: Promise<void> = Promise.resolve();
// What a dispatch and a policy save answer (each may wait for the test to release it).
let dispatchAnswer: (body: { prompt: string }) => Promise<unknown>;
let policySaving: Promise<void> = Promise.resolve();
const calls: Array<[string, unknown]> = [];
// Whether the service is gone: the list reads then fail as a request that never reached it.
let gone = false;
const unreachable = () => {
  if (gone) throw new Error("The local service cannot be reached.");
};
vi.mock("../../shell/api", () => ({
  api: {
    agentsScanMachine: (options: { body: unknown }) => {
      calls.push(["scan", options.body]);
      return scanAnswer();
    },
    agentsList: async () => {
      calls.push(["list", null]);
      unreachable();
      return [agent("plain_a", "configured", "Plain A"), agent("plain_b", "online", "Plain B")];
    },
    agentSessionsList: async () => {
      unreachable();
      return [];
    },
    projectsList: async () => {
      unreachable();
      return [{ id: "p1", name: "Owl", extra: true }];
    },
    mcpAgentTokensList: async () => ({ tool_count: 9, tokens: [] }),
    mcpConfigSnippets: async () => {
      calls.push(["mcp-config", null]);
      return {
        http_url: "http://127.0.0.1:7000/mcp",
        stdio_command: "/usr/bin/quendrial",
        bearer_token: "secret",
        tool_count: 9,
        clients: [],
      };
    },
    agentGovernanceGet: async () => {
      unreachable();
      return governance;
    },
    agentApprovalDecide: (id: string, options: { body: { decision: string } }) => {
      calls.push(["decide", { id, ...options.body }]);
      return decideAnswer(id, options.body.decision);
    },
    agentsUpsert: async (options: { body: Partial<Agent> }) => {
      calls.push(["upsert", options.body]);
      await upserting;
      if (upsertFails) throw new Error("name taken");
      return { ...agent("agent_new", "available"), ...options.body };
    },
    agentsDelete: (id: string) => {
      calls.push(["agent-delete", id]);
      return agentDeleteAnswer(id);
    },
    agentPolicyDelete: (agentId: string) => {
      calls.push(["policy-delete", agentId]);
      return policyDeleteAnswer(agentId);
    },
    agentsProviderConnect: async () => ({
      agent: agent("agt_groq", "online", "Groq Cloud"),
      available_models: ["llama-3.3-70b-versatile"],
      vault_note: "kept in the vault",
    }),
    agentSessionsDispatch: (options: { body: { prompt: string } }) => {
      calls.push(["dispatch", options.body]);
      return dispatchAnswer(options.body);
    },
    agentPolicyUpsert: async (options: { body: Policy }) => {
      calls.push(["policy", options.body]);
      await policySaving;
      governance = { ...governance, policies: [options.body] };
      return { ok: true, policy: options.body, policies: [options.body] };
    },
  },
}));

const { default: ThaddrienView } = await import("./ThaddrienView");
const dom = mountedRoot({ clearStorage: true });
const toasts: string[] = [];

const byTestId = <T extends Element = HTMLElement>(id: string) => inScope<T>(dom.container, id);
const allByTestId = (id: string) => [...dom.container.querySelectorAll<HTMLElement>(`[data-testid="${id}"]`)];

async function mount(extra: Record<string, unknown> = {}) {
  const props = { moduleId: "thaddrien", onHome: () => {}, showToast: (text: string) => toasts.push(text), ...extra };
  await renderInLanguage(dom, "en", <ThaddrienView {...props} phone={false} popout={false} />);
  await settle();
}

beforeEach(() => {
  freshViewState(calls, toasts);
  upsertFails = false;
  gone = false;
  upserting = Promise.resolve();
  policySaving = Promise.resolve();
  dispatchAnswer = async (body) => ({
    session: {
      id: `s_${calls.length}`,
      agent_name: "Plain A",
      project_id: "p1",
      title: "",
      status: "completed",
      prompt: body.prompt,
      response_text: "- [ ] ship it",
      ingested_tasks: [],
    },
  });
  scanAnswer = async () => {
    throw new Error("scan refused");
  };
  governance = { policies: [], approvals: [], effective_sandbox_roots: [], blocked_patterns: [] };
  agentDeleteAnswer = async () => ({ ok: true });
  policyDeleteAnswer = async (agentId) => ({
    policies: governance.policies.filter((entry) => entry.agent_id !== agentId),
  });
  decideAnswer = async (id, decision) => ({
    approvals: governance.approvals.map((entry) => (entry.id === id ? { ...entry, status: decision } : entry)),
  });
});

describe("the agents view's load", () => {
  it("tests and scans with a server address on Enter in it, as Test & Scan does", async () => {
    await mount();
    await click(byTestId("ag-tab-models"));
    const ollama = byTestId<HTMLInputElement>("ag-server-ollama");
    typeInto(ollama, "http://10.0.0.5:11434");
    pressKey("Enter", ollama);
    await settle();
    expect(calls.filter(([name]) => name === "scan").at(-1)).toEqual([
      "scan",
      expect.objectContaining({ ollama_url: "http://10.0.0.5:11434" }),
    ]);
  });

  it("falls back to the plain agent list when the scan fails, without telling, and takes its first agent", async () => {
    await mount();
    expect(calls.slice(0, 2)).toEqual([
      [
        "scan",
        {
          scan_roots: [],
          ollama_url: "http://127.0.0.1:11434",
          mlx_url: "http://127.0.0.1:8080",
          lmstudio_url: "http://127.0.0.1:1234",
        },
      ],
      ["list", null],
    ]);
    expect(toasts).toEqual([]);
    expect(byTestId("ag-title").textContent).toBe("Thaddrien AI agents");
    expect(byTestId("ag-counter-models").textContent).toBe("0 · 0 B");
    expect(byTestId("ag-counter-files").textContent).toBe("0");
    expect(byTestId("ag-header-counts").textContent).toBe("1 ready · 0 local models · 0 workspace files · 9 MCP tools");
    // The settings carry an agent's new token: they are made only when asked for, in the MCP tab.
    expect(calls.map(([name]) => name)).not.toContain("mcp-config");
    await click(byTestId("ag-tab-sessions"));
    const target = byTestId<HTMLSelectElement>("ag-dispatch-agent");
    expect(target.value).toBe("plain_a");
    expect([...target.options].map((option) => option.text)).toEqual([
      "Plain A (configured)",
      "Plain B (Active (Live))",
    ]);
  });

  it("takes the scan's agents, with the first answering one as the dispatch target", async () => {
    scanAnswer = async () => scanOf({ agents: [agent("cached", "cached"), agent("found", "detected")] });
    await mount();
    expect(calls.map(([name]) => name)).not.toContain("list");
    await click(byTestId("ag-tab-sessions"));
    expect(byTestId<HTMLSelectElement>("ag-dispatch-agent").value).toBe("found");
  });
});

describe("the add-agent form", () => {
  it("saves on Enter in a one-line field once a name is typed, as Save does", async () => {
    await mount();
    pressKey("Enter", byTestId<HTMLInputElement>("ag-model"));
    await settle();
    expect(calls.filter(([name]) => name === "upsert")).toHaveLength(0);
    typeInto(byTestId<HTMLInputElement>("ag-name"), "Planner");
    pressKey("Enter", byTestId<HTMLInputElement>("ag-model"));
    await settle();
    expect(calls.filter(([name]) => name === "upsert")).toHaveLength(1);
  });

  it("saves a named agent as available, puts it first, then closes and opens again cleared", async () => {
    await mount();
    expect(byTestId<HTMLButtonElement>("ag-save").disabled).toBe(true);
    typeInto(byTestId<HTMLInputElement>("ag-name"), "Planner");
    typeInto(byTestId<HTMLInputElement>("ag-model"), " llama3 ");
    await click(byTestId("ag-save"));
    expect(calls.filter(([name]) => name === "upsert")).toEqual([
      [
        "upsert",
        {
          name: "Planner",
          provider: "ollama",
          kind: "local_llm",
          model_name: "llama3",
          endpoint_url: "http://127.0.0.1:11434",
          binary_path: "",
          status: "available",
          notes: "",
        },
      ],
    ]);
    expect(toasts).toEqual(["Saved agent: Planner"]);
    expect(byTestId("ag-register")).toBeNull();
    await click(byTestId("ag-register-open"));
    expect(byTestId<HTMLInputElement>("ag-name").value).toBe("");
    expect(byTestId<HTMLInputElement>("ag-model").value).toBe("");
  });

  it("saves once however often Save is pressed while the save runs", async () => {
    await mount();
    let answer = () => {};
    upserting = new Promise<void>((resolve) => (answer = resolve));
    typeInto(byTestId<HTMLInputElement>("ag-name"), "Planner");
    await click(byTestId("ag-save"));
    expect(byTestId<HTMLButtonElement>("ag-save").disabled).toBe(true);
    await click(byTestId("ag-save"));
    answer();
    await settle();
    expect(calls.filter(([name]) => name === "upsert")).toHaveLength(1);
    expect(toasts).toEqual(["Saved agent: Planner"]);
  });

  it("keeps the next agent's name typed while a slow save ran", async () => {
    await mount();
    let answer = () => {};
    upserting = new Promise<void>((resolve) => (answer = resolve));
    typeInto(byTestId<HTMLInputElement>("ag-name"), "Planner");
    typeInto(byTestId<HTMLInputElement>("ag-model"), "llama3");
    await click(byTestId("ag-save"));
    typeInto(byTestId<HTMLInputElement>("ag-name"), "Reviewer");
    await act(async () => answer());
    await settle();
    expect(toasts).toEqual(["Saved agent: Planner"]);
    await click(byTestId("ag-register-open"));
    expect(byTestId<HTMLInputElement>("ag-name").value).toBe("Reviewer");
    expect(byTestId<HTMLInputElement>("ag-model").value).toBe("");
  });

  it("tells a refused save and a failed scan as failures, keeping the form as it was", async () => {
    await mount();
    upsertFails = true;
    typeInto(byTestId<HTMLInputElement>("ag-name"), "Planner");
    await click(byTestId("ag-save"));
    await click(byTestId("ag-scan"));
    await settle();
    expect(toasts).toEqual(["Error: name taken", "Error: scan refused"]);
    expect(byTestId<HTMLInputElement>("ag-name").value).toBe("Planner");
  });
});

describe("the overview's scan results", () => {
  const scanned = (roots: string[]) =>
    scanOf({
      scan_roots: roots,
      installed_apps: [{ name: "Claude", provider: "claude", path: "/opt/Claude/claude", category: "desktop" }],
      agent_homes: [
        {
          name: ".codex",
          provider: "codex",
          path: "/home/me/.codex",
          entry_count: 4,
          skills_count: 2,
          sessions_count: 3,
          mcp_servers: ["quendrial"],
          config_files: ["config.toml"],
        },
      ],
    });

  it("gives only the user's own scan folders a remove button, which stores the rest and rescans", async () => {
    localStorage.setItem("quendrial.thaddrien.scanRoots", JSON.stringify(["/data/models"]));
    scanAnswer = async () => scanned(["/home/me", "/data/models"]);
    await mount();
    const chips = allByTestId("ag-scan-root");
    expect(chips.map((chip) => chip.querySelector("button") !== null)).toEqual([false, true]);
    await click(chips[1].querySelector("button")!);
    await settle();
    expect(
      calls.filter(([name]) => name === "scan").map(([, body]) => (body as { scan_roots: string[] }).scan_roots),
    ).toEqual([["/data/models"], []]);
    expect(localStorage.getItem("quendrial.thaddrien.scanRoots")).toBe("[]");
  });

  it("shows the folders of the last scan asked when two folder removals answer in reverse order", async () => {
    localStorage.setItem("quendrial.thaddrien.scanRoots", JSON.stringify(["/data/a", "/data/b"]));
    scanAnswer = async () => scanned(["/home/me", "/data/a", "/data/b"]);
    await mount();
    const answers: Array<() => void> = [];
    scanAnswer = () =>
      new Promise((resolve) => {
        const roots = (calls.at(-1)![1] as { scan_roots: string[] }).scan_roots;
        answers.push(() => resolve(scanned(["/home/me", ...roots])));
      });
    const removeOf = (root: string) =>
      allByTestId("ag-scan-root")
        .find((chip) => chip.textContent?.startsWith(root))!
        .querySelector("button")!;
    await click(removeOf("/data/a"));
    await click(removeOf("/data/b"));
    await act(async () => answers[1]());
    await settle();
    expect(byTestId("ag-scan").textContent).toContain("Scanning…");
    await act(async () => answers[0]());
    await settle();
    expect(allByTestId("ag-scan-root").map((chip) => chip.textContent)).toEqual(["/home/me"]);
    expect(byTestId("ag-scan").textContent).toContain("Scan Full Machine");
  });

  it("opens a desktop app's parent folder and an agent folder itself in the commander", async () => {
    scanAnswer = async () => scanned(["/home/me"]);
    const opened: string[] = [];
    await mount({ onOpenUriInVarmello: (uri: string) => opened.push(uri) });
    expect(byTestId("ag-home").textContent).toContain("4 entries · 2 skills · 3 sessions");
    await click(byTestId("ag-app-folder"));
    await click(byTestId("ag-home-folder"));
    expect(opened).toEqual(["local:///opt/Claude", "local:///home/me/.codex"]);
  });
});

describe("dispatching a prompt", () => {
  const promptBox = () => byTestId<HTMLTextAreaElement>("ag-prompt");
  // The title box shares its test id with the view's heading: it is the one in the dispatch form.
  const titleBox = () => inScope<HTMLInputElement>(byTestId("ag-dispatch"), "ag-title");

  it("keeps a next prompt typed while a slow dispatch ran, and clears only what was sent", async () => {
    let answer: () => void = () => {};
    const answered = dispatchAnswer;
    dispatchAnswer = (body) => new Promise((resolve) => (answer = () => resolve(answered(body))));
    await mount();
    await click(byTestId("ag-tab-sessions"));
    await typeText(titleBox(), "Release");
    await typeText(promptBox(), "Plan the release");
    await click(byTestId("ag-send"));
    await typeText(promptBox(), "Write the tests");
    await act(async () => answer());
    await settle();
    expect(toasts).toEqual(["Session dispatched (Completed) and logged in Murrowen!"]);
    expect(promptBox().value).toBe("Write the tests");
    expect(titleBox().value).toBe("");
    expect(allByTestId("ag-session").length).toBe(1);
  });

  it("tells a refused dispatch, keeps the prompt and title, and a second try sends them", async () => {
    const answered = dispatchAnswer;
    dispatchAnswer = async () => {
      throw new Error("Agent not found: plain_a");
    };
    await mount();
    await click(byTestId("ag-tab-sessions"));
    await typeText(titleBox(), "Release");
    await typeText(promptBox(), "Plan the release");
    await click(byTestId("ag-send"));
    await settle();
    expect(toasts).toEqual(["Error: Agent not found: plain_a"]);
    expect([titleBox().value, promptBox().value]).toEqual(["Release", "Plan the release"]);
    expect(byTestId<HTMLButtonElement>("ag-send").disabled).toBe(false);
    expect(allByTestId("ag-session")).toEqual([]);
    dispatchAnswer = answered;
    await click(byTestId("ag-send"));
    await settle();
    expect(
      calls.filter(([name]) => name === "dispatch").map(([, body]) => (body as { prompt: string }).prompt),
    ).toEqual(["Plan the release", "Plan the release"]);
    expect(allByTestId("ag-session").length).toBe(1);
  });

  it("keeps the title and prompt being written when the module is left, until they are dispatched", async () => {
    await mount();
    await click(byTestId("ag-tab-sessions"));
    await typeText(titleBox(), "Release");
    await typeText(promptBox(), "Plan the release");
    // The module left (the view unmounted) and opened again.
    act(() => dom.root.render(<></>));
    await mount();
    await click(byTestId("ag-tab-sessions"));
    expect([titleBox().value, promptBox().value]).toEqual(["Release", "Plan the release"]);
    await click(byTestId("ag-send"));
    await settle();
    expect(calls.filter(([name]) => name === "dispatch")).toHaveLength(1);
    act(() => dom.root.render(<></>));
    await mount();
    await click(byTestId("ag-tab-sessions"));
    expect([titleBox().value, promptBox().value]).toEqual(["", ""]);
  });

  it.each([
    ["opens a session's project in the projects module", "p1", ["p1"], []],
    ["says a session's project deleted since is gone, not opening another one", "p_gone", [], ["gone"]],
  ])("%s", async (_, projectId, opened, told) => {
    const base = dispatchAnswer;
    dispatchAnswer = async (body) => {
      const answer = (await base(body)) as { session: Record<string, unknown> };
      return { session: { ...answer.session, project_id: projectId } };
    };
    const onOpenHaldervinor = vi.fn();
    await mount({ onOpenHaldervinor });
    await click(byTestId("ag-tab-sessions"));
    await typeText(promptBox(), "Plan the release");
    await click(byTestId("ag-send"));
    await settle();
    toasts.length = 0;
    await click(byTestId("ag-session-project"));
    await settle();
    expect(onOpenHaldervinor.mock.calls.map(([id]) => id)).toEqual(opened);
    expect(toasts.map((text) => (text.includes("no longer exists") ? "gone" : text))).toEqual(told);
  });

  it("dispatches on Enter in the title once a prompt is written, as Dispatch does", async () => {
    await mount();
    await click(byTestId("ag-tab-sessions"));
    await typeText(titleBox(), "Release");
    pressKey("Enter", titleBox());
    await settle();
    expect(calls.filter(([name]) => name === "dispatch")).toHaveLength(0);
    await typeText(promptBox(), "Plan the release");
    pressKey("Enter", titleBox());
    await settle();
    expect(calls.filter(([name]) => name === "dispatch")).toHaveLength(1);
  });
});

describe("a reload that answers after the user's own changes", () => {
  it("keeps the agents, sessions and projects shown when a Refresh finds the service gone", async () => {
    await mount();
    await click(byTestId("ag-tab-sessions"));
    await typeText(byTestId<HTMLTextAreaElement>("ag-prompt"), "Plan the release");
    await click(byTestId("ag-send"));
    await settle();
    const target = byTestId<HTMLSelectElement>("ag-dispatch-agent").value;
    gone = true;
    await click(dom.container.querySelector('.ag-toolbar button[title="Refresh"]'));
    await settle();
    expect(toasts).toEqual(["Session dispatched (Completed) and logged in Murrowen!"]);
    expect(allByTestId("ag-session").length).toBe(1);
    expect(byTestId<HTMLSelectElement>("ag-dispatch-agent").value).toBe(target);
    expect(target).not.toBe("");
    expect(byTestId<HTMLSelectElement>("ag-dispatch-project").value).toBe("p1");
    await click(byTestId("ag-tab-overview"));
    expect(allByTestId("ag-agent").map((row) => row.dataset.name)).toEqual(["Plain B", "Plain A"]);
  });

  it("keeps a cloud provider's agent connected while the reload waited for the scan", async () => {
    await mount();
    let answerScan: () => void = () => {};
    scanAnswer = () => new Promise((_, reject) => (answerScan = () => reject(new Error("scan refused"))));
    await click(dom.container.querySelector('.ag-toolbar button[title="Refresh"]'));
    await click(byTestId("ag-tab-providers"));
    await click(byTestId("ag-cloud-connect"));
    await settle();
    expect(toasts).toEqual(["Groq Cloud — kept in the vault"]);
    await act(async () => answerScan());
    await settle();
    await click(byTestId("ag-tab-overview"));
    expect(allByTestId("ag-agent").map((row) => row.dataset.name)).toContain("Groq Cloud");
  });

  it("keeps a session dispatched and a policy deleted while the reload waited for the scan", async () => {
    governance.policies = [
      {
        agent_id: "codex_cli",
        agent_name: "Codex CLI",
        allowed_roots: [],
        allow_write: false,
        require_human_approval: true,
        pii_redaction_enforced: true,
      },
    ];
    await mount();
    let answerScan: () => void = () => {};
    scanAnswer = () => new Promise((_, reject) => (answerScan = () => reject(new Error("scan refused"))));
    await click(dom.container.querySelector('.ag-toolbar button[title="Refresh"]'));
    await click(byTestId("ag-tab-sessions"));
    await typeText(byTestId<HTMLTextAreaElement>("ag-prompt"), "Plan the release");
    await click(byTestId("ag-send"));
    await click(byTestId("ag-tab-governance"));
    await settle();
    await click(byTestId("ag-policy-delete"));
    await settle();
    expect(allByTestId("ag-policy")).toEqual([]);
    await act(async () => answerScan());
    await settle();
    expect(allByTestId("ag-policy")).toEqual([]);
    await click(byTestId("ag-tab-sessions"));
    expect(allByTestId("ag-session").length).toBe(1);
  });
});

describe("deleting an agent", () => {
  const deleteOf = (name: string) =>
    dom.container.querySelector(`[data-testid="ag-agent"][data-name="${name}"] [data-testid="ag-agent-delete"]`)!;
  it("asks first, and a cancelled question sends nothing", async () => {
    const asked = vi.spyOn(window, "confirm").mockReturnValue(false);
    await mount();
    await click(deleteOf("Plain A"));
    expect(asked).toHaveBeenCalledWith('Delete agent "Plain A"?');
    expect(calls.filter(([name]) => name === "agent-delete")).toEqual([]);
    expect(allByTestId("ag-agent").length).toBe(2);
    asked.mockRestore();
  });

  it("keeps the other delete buttons disabled while one runs, and a refusal keeps the agent", async () => {
    const asked = vi.spyOn(window, "confirm").mockReturnValue(true);
    let refuse: () => void = () => {};
    agentDeleteAnswer = () => new Promise((_, reject) => (refuse = () => reject(new Error("agent is in a squad"))));
    await mount();
    await click(deleteOf("Plain A"));
    expect(allByTestId("ag-agent-delete").map((button) => (button as HTMLButtonElement).disabled)).toEqual([
      true,
      true,
    ]);
    await act(async () => refuse());
    await settle();
    expect(toasts).toEqual(["Error: agent is in a squad"]);
    expect(allByTestId("ag-agent").map((row) => row.dataset.name)).toEqual(["Plain B", "Plain A"]);
    agentDeleteAnswer = async () => ({ ok: true });
    await click(deleteOf("Plain B"));
    await settle();
    expect(calls.filter(([name]) => name === "agent-delete")).toEqual([
      ["agent-delete", "plain_a"],
      ["agent-delete", "plain_b"],
    ]);
    expect(allByTestId("ag-agent").map((row) => row.dataset.name)).toEqual(["Plain A"]);
    asked.mockRestore();
  });
});

describe("the governance tab", () => {
  it("names the empty sandbox and the built-in blocked names when the service sends none", async () => {
    await mount();
    await click(byTestId("ag-tab-governance"));
    expect(byTestId("ag-governance-roots").textContent).toBe("No registered project roots yet.");
    expect(byTestId("ag-governance-blocked").textContent).toBe(
      "Always blocked: .ssh, .gnupg, master.key, catalog.db, *.qvvault",
    );
  });

  it("decides a pending request once, takes the answered queue and counts what still waits", async () => {
    governance.approvals = [approval("a1", "pending"), approval("a2", "pending"), approval("a3", "approved")];
    let release: () => void = () => {};
    const answered = decideAnswer;
    decideAnswer = (id, decision) => new Promise((resolve) => (release = () => resolve(answered(id, decision))));
    await mount();
    expect(byTestId("ag-tab-governance").textContent).toBe("Governance (2)");
    await click(byTestId("ag-tab-governance"));
    const rows = allByTestId("ag-approval");
    expect(rows.map((row) => row.querySelectorAll("button").length)).toEqual([2, 2, 0]);
    await click(rows[0].querySelector("[data-testid=ag-approve]")!);
    // While one decision runs, no other can start.
    expect(allByTestId("ag-reject").every((button) => (button as HTMLButtonElement).disabled)).toBe(true);
    await act(async () => release());
    await settle();
    expect(calls.filter(([name]) => name === "decide")).toEqual([["decide", { id: "a1", decision: "approved" }]]);
    expect(toasts).toEqual(["Agent action approved!"]);
    expect(allByTestId("ag-approval").map((row) => row.dataset.status)).toEqual(["approved", "pending", "approved"]);
    expect(byTestId("ag-tab-governance").textContent).toBe("Governance (1)");
  });

  it("tells a rejection and keeps the queue when a decision fails", async () => {
    governance.approvals = [approval("a1", "pending")];
    await mount();
    await click(byTestId("ag-tab-governance"));
    await click(byTestId("ag-reject"));
    expect(toasts).toEqual(["Agent action rejected!"]);
    decideAnswer = async () => {
      throw new Error("governance file is damaged");
    };
    governance.approvals = [approval("a2", "pending")];
    await click(byTestId("ag-governance-refresh"));
    await settle();
    await click(byTestId("ag-approve"));
    expect(allByTestId("ag-approval").map((row) => row.dataset.status)).toEqual(["pending"]);
    expect(toasts.at(-1)).toBe("Error: governance file is damaged");
  });

  it("disables the policy delete buttons while a deletion runs, and keeps the row when it fails", async () => {
    const policy = (agentId: string): Policy => ({
      agent_id: agentId,
      agent_name: agentId,
      allowed_roots: [],
      allow_write: false,
      require_human_approval: true,
      pii_redaction_enforced: true,
    });
    governance.policies = [policy("codex_cli"), policy("claude_cli")];
    let fail: () => void = () => {};
    policyDeleteAnswer = () => new Promise((_, reject) => (fail = () => reject(new Error("policy store is locked"))));
    await mount();
    await click(byTestId("ag-tab-governance"));
    await click(allByTestId("ag-policy-delete")[0]);
    expect(allByTestId("ag-policy-delete").map((button) => (button as HTMLButtonElement).disabled)).toEqual([
      true,
      true,
    ]);
    await click(allByTestId("ag-policy-delete")[0]);
    await act(async () => fail());
    await settle();
    expect(calls.filter(([name]) => name === "policy-delete")).toEqual([["policy-delete", "codex_cli"]]);
    expect(toasts).toEqual(["Error: policy store is locked"]);
    expect(allByTestId("ag-policy").length).toBe(2);
    // Once the failure is in, the buttons work again and a second try deletes the row.
    policyDeleteAnswer = async () => ({ policies: [policy("claude_cli")] });
    await click(allByTestId("ag-policy-delete")[0]);
    await settle();
    expect(allByTestId("ag-policy").map((row) => row.querySelector("strong")!.textContent)).toEqual(["claude_cli"]);
  });

  it("saves the policy on Enter in the agent id once one is typed", async () => {
    await mount();
    await click(byTestId("ag-tab-governance"));
    const id = byTestId<HTMLInputElement>("ag-policy-agent");
    pressKey("Enter", id);
    await settle();
    typeInto(id, "codex_cli");
    pressKey("Enter", id);
    await settle();
    expect(toasts).toEqual(["Agent scope policy saved!"]);
  });

  it("keeps the policy form as edited while a slow save ran, and clears it after an unchanged one", async () => {
    let answer = () => {};
    policySaving = new Promise<void>((resolve) => (answer = resolve));
    await mount();
    await click(byTestId("ag-tab-governance"));
    typeInto(byTestId<HTMLInputElement>("ag-policy-agent"), "codex_cli");
    await click(byTestId("ag-policy-save"));
    typeInto(byTestId<HTMLInputElement>("ag-policy-agent"), "claude_cli");
    await act(async () => answer());
    await settle();
    expect(toasts).toEqual(["Agent scope policy saved!"]);
    expect(byTestId<HTMLInputElement>("ag-policy-agent").value).toBe("claude_cli");
    await click(byTestId("ag-policy-save"));
    await settle();
    expect(calls.filter(([name]) => name === "policy").map(([, body]) => (body as Policy).agent_id)).toEqual([
      "codex_cli",
      "claude_cli",
    ]);
    expect(byTestId<HTMLInputElement>("ag-policy-agent").value).toBe("");
  });

  it("shows the governance with a policy saved once the service is back, when its first read failed", async () => {
    gone = true;
    await mount();
    await click(byTestId("ag-tab-governance"));
    expect(allByTestId("ag-governance-roots")).toEqual([]);
    gone = false;
    typeInto(byTestId<HTMLInputElement>("ag-policy-agent"), "codex_cli");
    await click(byTestId("ag-policy-save"));
    await settle();
    expect(toasts).toEqual(["Agent scope policy saved!"]);
    expect(allByTestId("ag-policy").map((row) => row.querySelector("strong")!.textContent)).toEqual(["codex_cli"]);
  });

  it("keeps a half-filled policy form across a switch of tabs", async () => {
    await mount();
    await click(byTestId("ag-tab-governance"));
    typeInto(byTestId<HTMLInputElement>("ag-policy-agent"), "codex_cli");
    await click(byTestId("ag-policy-allowWrite"));
    await click(byTestId("ag-tab-overview"));
    await click(byTestId("ag-tab-governance"));
    expect(byTestId<HTMLInputElement>("ag-policy-agent").value).toBe("codex_cli");
    expect(byTestId<HTMLInputElement>("ag-policy-allowWrite").checked).toBe(true);
  });

  it("saves a policy under the matched agent's name, with the non-blank folder lines and the three switches", async () => {
    scanAnswer = async () => scanOf({ agents: [agent("codex_cli", "detected", "Codex CLI")] });
    await mount();
    await click(byTestId("ag-tab-governance"));
    typeInto(byTestId<HTMLInputElement>("ag-policy-agent"), " codex_cli ");
    expect(byTestId("ag-policy-agent-name").textContent).toBe("Codex CLI");
    const roots = byTestId<HTMLTextAreaElement>("ag-policy-roots-input");
    await typeText(roots, " local:///work/a, b \n\n local:///work/c ");
    await click(byTestId("ag-policy-piiRedaction"));
    await click(byTestId("ag-policy-save"));
    await settle();
    expect(calls.filter(([name]) => name === "policy")).toEqual([
      [
        "policy",
        {
          agent_id: "codex_cli",
          agent_name: "Codex CLI",
          allowed_roots: ["local:///work/a, b", "local:///work/c"],
          allow_write: false,
          require_human_approval: true,
          pii_redaction_enforced: false,
        },
      ],
    ]);
    expect(toasts).toEqual(["Agent scope policy saved!"]);
    const row = byTestId("ag-policy");
    expect(row.textContent).toContain("Read Only");
    expect(row.textContent).toContain("Approval gate");
    expect(row.textContent).not.toContain("PII");
    expect(byTestId("ag-policy-roots").textContent).toBe("local:///work/a, b, local:///work/c");
  });
});
