import { beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { pressKey, typeInto } from "../../helpers/user-input.test-support";
import { byTestId as inScope, click, settle } from "../../helpers/view-events.test-support";
import type { Agent, Blueprint, MarketplaceItem } from "./agent-rules";
import { agentRecord, emptyBlueprint } from "./test-fixtures";

const agent = (id: string, name: string) => agentRecord(id, "online", name);

const market: MarketplaceItem[] = [
  { id: "m1", category: "tools", name: "Shell", description: "", spec_value: "shell", badge: "", source: "" },
  { id: "m2", category: "prompts", name: "Reviewer", description: "", spec_value: "Review it.", badge: "", source: "" },
] as MarketplaceItem[];

// The service as the panels see it; each test sets what the routes answer.
const calls: Array<[string, unknown]> = [];
let marketAnswer: () => Promise<MarketplaceItem[]>;
// What a blueprint read waits for before it answers.
let blueprintRead: Promise<void> = Promise.resolve();
// What a save of a squad, workflow or protocol waits for before it answers.
let saved: Promise<void> = Promise.resolve();
let dispatched: Promise<void> = Promise.resolve();
let workflowList: Array<Record<string, unknown>> = [];
// The message every squad, workflow and protocol request is refused with, when set.
let refusal: string | null = null;
const refused = () => {
  if (refusal) throw new Error(refusal);
};
vi.mock("../../shell/api", () => ({
  api: {
    agentsProviderConnect: async (options: { body: unknown }) => {
      calls.push(["connect", options.body]);
      await saved;
      refused();
      return { agent: agent("agt_cloud", "Cloud Groq"), available_models: ["m-a", "m-b"], vault_note: "in the vault" };
    },
    agentBlueprintGet: async (id: string) => {
      calls.push(["blueprint", id]);
      await blueprintRead;
      return emptyBlueprint(id, { persona: `Persona of ${id}` });
    },
    agentBlueprintPut: async (id: string, options: { body: Blueprint }) => {
      calls.push(["save-blueprint", { id, ...options.body }]);
      await saved;
      refused();
      // The service's own stored form, so that a test sees which copy is shown after the save.
      return { ...options.body, escalation_rule: `${options.body.escalation_rule} (stored)` };
    },
    agentsMarketplace: (options: { query: unknown }) => {
      calls.push(["market", options.query]);
      return marketAnswer();
    },
    agentSquadsList: async () => [],
    agentSquadsUpsert: async (options: { body: Record<string, unknown> }) => {
      calls.push(["squad", options.body]);
      await saved;
      refused();
      return { id: "sq1", ...options.body };
    },
    agentSquadsDispatch: async (id: string, options: { body: unknown }) => {
      calls.push(["dispatch", { id, body: options.body }]);
      await dispatched;
      refused();
      return {};
    },
    agentWorkflowsList: async () => workflowList,
    agentWorkflowsRun: async (id: string) => {
      calls.push(["run", id]);
      await dispatched;
      refused();
      return workflowList.find((entry) => entry.id === id);
    },
    agentProtocolsList: async () => [],
    agentWorkflowsDelete: async (id: string) => {
      calls.push(["delete", id]);
      refused();
      return { ok: true };
    },
    agentWorkflowsUpsert: async (options: { body: Record<string, unknown> }) => {
      calls.push(["workflow", options.body]);
      await saved;
      refused();
      return { id: `wf${calls.length}`, last_status: "", ...options.body };
    },
    agentProtocolsUpsert: async (options: { body: Record<string, unknown> }) => {
      calls.push(["protocol", options.body]);
      await saved;
      refused();
      return { id: "pr1", ...options.body };
    },
  },
}));

const { default: ProvidersPanel } = await import("./ProvidersPanel");
const { default: StudioPanel } = await import("./StudioPanel");
const { default: SquadsPanel } = await import("./SquadsPanel");
const { default: WorkflowsPanel } = await import("./WorkflowsPanel");
const dom = mountedRoot({ clearStorage: true });
const toasts: string[] = [];
const toast = (text: string) => toasts.push(text);
const byTestId = <T extends Element = HTMLElement>(id: string) => inScope<T>(dom.container, id);
const allByTestId = (id: string) => [...dom.container.querySelectorAll<HTMLElement>(`[data-testid="${id}"]`)];
const agents = [agent("a1", "Ada"), agent("a2", "Bob")];

async function draw(tree: React.ReactNode) {
  await renderInLanguage(dom, "en", tree);
  await settle();
}

beforeEach(() => {
  calls.length = 0;
  toasts.length = 0;
  marketAnswer = async () => market;
  blueprintRead = Promise.resolve();
  saved = Promise.resolve();
  dispatched = Promise.resolve();
  workflowList = [];
  refusal = null;
});

describe("the providers panel", () => {
  it("resets the model to the card's default after typing, connects, offers the models and clears the key", async () => {
    const created: Agent[] = [];
    await draw(<ProvidersPanel agents={agents} onShowToast={toast} onAgentCreated={(entry) => created.push(entry)} />);
    const model = () => byTestId<HTMLInputElement>("ag-cloud-model");
    typeInto(model(), "my-own-model");
    await click(allByTestId("ag-cloud-card")[3]);
    expect(model().value).toBe("llama-3.3-70b-versatile");
    typeInto(model(), "typed again");
    await click(allByTestId("ag-cloud-card")[3]);
    expect(model().value).toBe("llama-3.3-70b-versatile");
    typeInto(byTestId<HTMLInputElement>("ag-cloud-key"), " sk-1 ");
    await click(byTestId("ag-cloud-connect"));
    expect(calls).toEqual([
      [
        "connect",
        { provider: "groq_free", model_name: "llama-3.3-70b-versatile", api_key: "sk-1", sync_vault_to_vurad: true },
      ],
    ]);
    expect(created.map((entry) => entry.id)).toEqual(["agt_cloud"]);
    expect(byTestId<HTMLInputElement>("ag-cloud-key").value).toBe("");
    expect(byTestId("ag-cloud-note").textContent).toBe("in the vault");
    expect(toasts).toEqual(["Cloud Groq — in the vault"]);
    await click(byTestId("ag-cloud-models").querySelectorAll("button")[1]);
    expect(model().value).toBe("m-b");
  });
});

describe("the providers panel's failures and slow answers", () => {
  const drawProviders = () => draw(<ProvidersPanel agents={agents} onShowToast={toast} onAgentCreated={() => {}} />);
  const keyBox = () => byTestId<HTMLInputElement>("ag-cloud-key");

  it("tells a refused connection, keeps the key, and connects on a second try", async () => {
    await drawProviders();
    typeInto(keyBox(), "sk-1");
    refusal = "The vault is locked";
    await click(byTestId("ag-cloud-connect"));
    await settle();
    expect(toasts).toEqual(["Error: The vault is locked"]);
    expect(keyBox().value).toBe("sk-1");
    expect(byTestId("ag-cloud-connect").textContent).toBe(" Connect");
    refusal = null;
    await click(byTestId("ag-cloud-connect"));
    await settle();
    expect(toasts.at(-1)).toBe("Cloud Groq — in the vault");
    expect(keyBox().value).toBe("");
  });

  it("keeps a key typed for the next provider while a slow connection ran", async () => {
    let finish = () => {};
    saved = new Promise((resolve) => (finish = resolve));
    await drawProviders();
    typeInto(keyBox(), "sk-1");
    await click(byTestId("ag-cloud-connect"));
    expect(byTestId("ag-cloud-connect").textContent).toBe(" Connecting...");
    typeInto(keyBox(), "sk-2");
    finish();
    await settle();
    expect(keyBox().value).toBe("sk-2");
  });
});

describe("the studio", () => {
  const chips = (pillar: string) =>
    [...dom.container.querySelectorAll(`[data-pillar="${pillar}"] .ag-chip`)].map((chip) => chip.textContent?.trim());

  it("adds a pillar item once, lets a prompt replace persona and system prompt, and saves the whole blueprint", async () => {
    await draw(<StudioPanel agents={agents} onShowToast={toast} />);
    expect(calls.slice(0, 2)).toEqual([
      ["blueprint", "a1"],
      ["market", { category: "all" }],
    ]);
    const [shell, reviewer] = allByTestId("ag-market-item").map((item) => item.querySelector("button")!);
    await click(shell);
    await click(shell);
    expect(chips("tools")).toEqual(["shell"]);
    await click(reviewer);
    expect(byTestId<HTMLInputElement>("ag-studio-persona").value).toBe("Reviewer");
    await click(byTestId("ag-studio-save"));
    expect(calls.at(-1)).toEqual([
      "save-blueprint",
      expect.objectContaining({ id: "a1", persona: "Reviewer", system_prompt: "Review it.", tools: ["shell"] }),
    ]);
    expect(toasts).toEqual(["Agent blueprint saved."]);
  });

  it("keeps the listed items when a search fails, and searches with the typed text", async () => {
    await draw(<StudioPanel agents={agents} onShowToast={toast} />);
    marketAnswer = async () => {
      throw new Error("offline");
    };
    typeInto(byTestId<HTMLInputElement>("ag-market-search"), "she");
    await settle();
    expect(calls.at(-1)).toEqual(["market", { category: "all", q: "she" }]);
    expect(allByTestId("ag-market-item")).toHaveLength(2);
    expect(toasts).toEqual([]);
  });

  it("shows no blueprint, so saves none, while another agent's one loads; then shows that agent's", async () => {
    await draw(<StudioPanel agents={agents} onShowToast={toast} />);
    expect(byTestId<HTMLInputElement>("ag-studio-persona").value).toBe("Persona of a1");
    let answer = () => {};
    blueprintRead = new Promise<void>((resolve) => (answer = resolve));
    const select = byTestId<HTMLSelectElement>("ag-studio-agent");
    select.value = "a2";
    select.dispatchEvent(new Event("change", { bubbles: true }));
    await settle();
    expect(dom.container.querySelector('[data-testid="ag-studio-persona"]')).toBeNull();
    expect(byTestId<HTMLButtonElement>("ag-studio-save").disabled).toBe(true);
    answer();
    await settle();
    expect(byTestId<HTMLInputElement>("ag-studio-persona").value).toBe("Persona of a2");
    await click(byTestId("ag-studio-save"));
    expect(calls.at(-1)).toEqual(["save-blueprint", expect.objectContaining({ id: "a2", persona: "Persona of a2" })]);
  });

  it("asks before another agent's blueprint replaces unsaved edits, and keeps them on no", async () => {
    const confirm = vi.fn(() => false);
    vi.stubGlobal("confirm", confirm);
    try {
      await draw(<StudioPanel agents={agents} onShowToast={toast} />);
      const select = byTestId<HTMLSelectElement>("ag-studio-agent");
      const pick = async (id: string) => {
        select.value = id;
        select.dispatchEvent(new Event("change", { bubbles: true }));
        await settle();
      };
      const personaOf = (id: string) =>
        vi.waitFor(() =>
          expect(dom.container.querySelector<HTMLInputElement>('[data-testid="ag-studio-persona"]')?.value).toBe(
            `Persona of ${id}`,
          ),
        );
      // Nothing edited: the other agent's blueprint comes without a question.
      await pick("a2");
      expect(confirm).not.toHaveBeenCalled();
      await personaOf("a2");
      typeInto(byTestId<HTMLInputElement>("ag-studio-persona"), "Night reviewer");
      await pick("a1");
      expect(confirm).toHaveBeenCalledWith(`Unsaved changes in "${agents[1].name}". Close without saving?`);
      expect(select.value).toBe("a2");
      expect(byTestId<HTMLInputElement>("ag-studio-persona").value).toBe("Night reviewer");
      confirm.mockReturnValue(true);
      await pick("a1");
      await personaOf("a1");
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("keeps the persona typed while a slow save ran, and shows the stored copy after an undisturbed one", async () => {
    await draw(<StudioPanel agents={agents} onShowToast={toast} />);
    const persona = () => byTestId<HTMLInputElement>("ag-studio-persona");
    let finish = () => {};
    saved = new Promise((resolve) => (finish = resolve));
    typeInto(persona(), "Mentor");
    await click(byTestId("ag-studio-save"));
    typeInto(persona(), "Mentor and reviewer");
    finish();
    await settle();
    expect(toasts).toEqual(["Agent blueprint saved."]);
    expect(persona().value).toBe("Mentor and reviewer");
    await click(byTestId("ag-studio-save"));
    await settle();
    expect(calls.filter(([name]) => name === "save-blueprint").map(([, body]) => (body as Blueprint).persona)).toEqual([
      "Mentor",
      "Mentor and reviewer",
    ]);
    expect(persona().value).toBe("Mentor and reviewer");
    expect(dom.container.querySelector<HTMLInputElement>('input[placeholder="Escalation rule"]')!.value).toMatch(
      /\(stored\)$/,
    );
  });

  it("tells a refused save, keeps the edits, and saves them on a second try", async () => {
    await draw(<StudioPanel agents={agents} onShowToast={toast} />);
    typeInto(byTestId<HTMLInputElement>("ag-studio-persona"), "Mentor");
    refusal = "blueprint store is read-only";
    await click(byTestId("ag-studio-save"));
    await settle();
    expect(toasts).toEqual(["Error: blueprint store is read-only"]);
    expect(byTestId<HTMLInputElement>("ag-studio-persona").value).toBe("Mentor");
    expect(byTestId<HTMLButtonElement>("ag-studio-save").disabled).toBe(false);
    refusal = null;
    await click(byTestId("ag-studio-save"));
    await settle();
    expect(toasts.at(-1)).toBe("Agent blueprint saved.");
    expect(byTestId<HTMLInputElement>("ag-studio-persona").value).toBe("Mentor");
  });

  it("keeps the edited blueprint when the agent list is read again in another order", async () => {
    await draw(<StudioPanel agents={agents} onShowToast={toast} />);
    typeInto(byTestId<HTMLInputElement>("ag-studio-persona"), "Mentor");
    await draw(<StudioPanel agents={[...agents].reverse()} onShowToast={toast} />);
    expect(byTestId<HTMLSelectElement>("ag-studio-agent").value).toBe("a1");
    expect(byTestId<HTMLInputElement>("ag-studio-persona").value).toBe("Mentor");
    expect(calls.filter(([name]) => name === "blueprint")).toEqual([["blueprint", "a1"]]);
  });

  it("keeps edits when the frame hands a new toast function", async () => {
    await draw(<StudioPanel agents={agents} onShowToast={(text) => toast(text)} />);
    typeInto(byTestId<HTMLInputElement>("ag-studio-persona"), "Mentor");
    await draw(<StudioPanel agents={agents} onShowToast={(text) => toast(text)} />);
    expect(byTestId<HTMLInputElement>("ag-studio-persona").value).toBe("Mentor");
    expect(calls.filter(([name]) => name === "blueprint")).toHaveLength(1);
  });
});

describe("the squads panel", () => {
  it("saves a squad without members as a solo leader and dispatches only a written prompt", async () => {
    await draw(<SquadsPanel agents={agents} onShowToast={toast} />);
    typeInto(byTestId<HTMLInputElement>("ag-squad-name"), " Night shift ");
    await click(byTestId("ag-squad-save"));
    expect(calls).toEqual([
      [
        "squad",
        {
          name: "Night shift",
          description: "",
          leader_agent_id: "a1",
          member_agent_ids: [],
          strategy: "supervisor",
          shared_memory: "",
        },
      ],
    ]);
    expect(byTestId("ag-squad-member-names").textContent).toBe("Solo leader");
    expect(byTestId("ag-squad-leader-name").textContent).toBe("Ada");
    expect(toasts).toEqual(["Squad saved: Night shift"]);
    typeInto(byTestId<HTMLInputElement>("ag-squad-prompt"), "   ");
    await click(byTestId("ag-squad-send"));
    expect(calls.map(([name]) => name)).toEqual(["squad"]);
    typeInto(byTestId<HTMLInputElement>("ag-squad-prompt"), " Summarise ");
    await click(byTestId("ag-squad-send"));
    expect(calls.at(-1)).toEqual(["dispatch", { id: "sq1", body: { prompt: "Summarise" } }]);
    expect(byTestId<HTMLInputElement>("ag-squad-prompt").value).toBe("");
    // Enter in the prompt sends it as Send does.
    typeInto(byTestId<HTMLInputElement>("ag-squad-prompt"), "Review");
    pressKey("Enter", byTestId<HTMLInputElement>("ag-squad-prompt"));
    await settle();
    expect(calls.at(-1)).toEqual(["dispatch", { id: "sq1", body: { prompt: "Review" } }]);
  });
});

describe("the workflows panel", () => {
  it("keeps the steps for the next workflow after a save, and saves a protocol with one action", async () => {
    await draw(<WorkflowsPanel onShowToast={toast} />);
    await click(byTestId("ag-step-add"));
    typeInto(byTestId<HTMLInputElement>("ag-workflow-name"), "Release");
    await click(byTestId("ag-workflow-save"));
    expect(byTestId<HTMLInputElement>("ag-workflow-name").value).toBe("");
    expect(allByTestId("ag-step").map((step) => step.querySelector("input")!.value)).toEqual([
      "Research & Planning",
      "Human Approval",
      "Step 3",
    ]);
    expect(byTestId("ag-workflow-summary").textContent).toBe(
      "1. Research & Planning (Agent) → 2. Human Approval (Human gate) → 3. Step 3 (Agent)",
    );
    typeInto(byTestId<HTMLInputElement>("ag-protocol-name"), "Trip wire");
    await click(byTestId("ag-protocol-save"));
    expect(calls.at(-1)).toEqual([
      "protocol",
      {
        name: "Trip wire",
        event_trigger: "on_guardrail_trip",
        severity: "high",
        actions: [{ kind: "escalate_human", target: "owner", params: "" }],
      },
    ]);
    expect(toasts).toEqual(["Workflow saved: Release", "Protocol saved: Trip wire"]);
  });
});

describe("the workforce forms", () => {
  it.each([
    ["squad", <SquadsPanel agents={agents} onShowToast={toast} />, "ag-squad-name", "ag-squad-save"],
    ["workflow", <WorkflowsPanel onShowToast={toast} />, "ag-workflow-name", "ag-workflow-save"],
    ["protocol", <WorkflowsPanel onShowToast={toast} />, "ag-protocol-name", "ag-protocol-save"],
  ])("store one %s however often Save is pressed while it is stored", async (kind, panel, nameId, saveId) => {
    let finish = () => {};
    saved = new Promise((resolve) => (finish = resolve));
    await draw(panel);
    typeInto(byTestId<HTMLInputElement>(nameId), "Once");
    await click(byTestId(saveId));
    await click(byTestId(saveId));
    expect(calls.filter(([name]) => name === kind)).toHaveLength(1);
    expect(byTestId<HTMLButtonElement>(saveId).disabled).toBe(true);
    finish();
    await settle();
    expect(toasts).toHaveLength(1);
  });
});

describe("Enter in a workforce form's one-line field", () => {
  it.each([
    ["squad", <SquadsPanel agents={agents} onShowToast={toast} />, "ag-squad-name"],
    ["workflow", <WorkflowsPanel onShowToast={toast} />, "ag-workflow-name"],
    ["protocol", <WorkflowsPanel onShowToast={toast} />, "ag-protocol-name"],
    ["connect", <ProvidersPanel agents={agents} onShowToast={toast} onAgentCreated={() => {}} />, "ag-cloud-key"],
  ])("sends the %s as its primary button does, and nothing while that button waits", async (kind, panel, fieldId) => {
    await draw(panel);
    const field = byTestId<HTMLInputElement>(fieldId);
    if (kind !== "connect") {
      // Without a name the button waits disabled, and so does Enter.
      pressKey("Enter", field);
      expect(calls.filter(([name]) => name === kind)).toHaveLength(0);
    }
    typeInto(field, "Night shift");
    pressKey("Enter", field);
    await settle();
    expect(calls.filter(([name]) => name === kind)).toHaveLength(1);
  });
});

describe("the workforce forms typed on while a save runs", () => {
  it.each([
    ["squad", <SquadsPanel agents={agents} onShowToast={toast} />, "ag-squad-name", "ag-squad-save"],
    ["workflow", <WorkflowsPanel onShowToast={toast} />, "ag-workflow-name", "ag-workflow-save"],
    ["protocol", <WorkflowsPanel onShowToast={toast} />, "ag-protocol-name", "ag-protocol-save"],
  ])("keep the next %s's name typed meanwhile", async (kind, panel, nameId, saveId) => {
    let finish = () => {};
    saved = new Promise((resolve) => (finish = resolve));
    await draw(panel);
    typeInto(byTestId<HTMLInputElement>(nameId), "First");
    await click(byTestId(saveId));
    typeInto(byTestId<HTMLInputElement>(nameId), "Second");
    finish();
    await settle();
    expect(toasts).toHaveLength(1);
    expect(byTestId<HTMLInputElement>(nameId).value).toBe("Second");
    saved = Promise.resolve();
    await click(byTestId(saveId));
    await settle();
    expect(calls.filter(([name]) => name === kind).map(([, body]) => (body as { name: string }).name)).toEqual([
      "First",
      "Second",
    ]);
    expect(byTestId<HTMLInputElement>(nameId).value).toBe("");
  });

  it("keep the members chosen and the prompt typed while a squad's save or dispatch ran", async () => {
    let finish = () => {};
    saved = new Promise((resolve) => (finish = resolve));
    await draw(<SquadsPanel agents={agents} onShowToast={toast} />);
    typeInto(byTestId<HTMLInputElement>("ag-squad-name"), "Crew");
    await click(byTestId("ag-squad-save"));
    await click(allByTestId("ag-squad-member")[1]);
    finish();
    await settle();
    expect(allByTestId("ag-squad-member").map((chip) => chip.getAttribute("aria-pressed"))).toEqual(["false", "true"]);
    dispatched = new Promise((resolve) => (finish = resolve));
    typeInto(byTestId<HTMLInputElement>("ag-squad-prompt"), "Summarise");
    await click(byTestId("ag-squad-send"));
    typeInto(byTestId<HTMLInputElement>("ag-squad-prompt"), "Then plan");
    finish();
    await settle();
    expect(toasts).toEqual(["Squad saved: Crew", "Dispatched Crew"]);
    expect(byTestId<HTMLInputElement>("ag-squad-prompt").value).toBe("Then plan");
  });
});

describe("the workforce actions", () => {
  it("hand a squad's prompt once however often Send is pressed while it is sent", async () => {
    await draw(<SquadsPanel agents={agents} onShowToast={toast} />);
    typeInto(byTestId<HTMLInputElement>("ag-squad-name"), "Crew");
    await click(byTestId("ag-squad-save"));
    let finish = () => {};
    dispatched = new Promise((resolve) => (finish = resolve));
    typeInto(byTestId<HTMLInputElement>("ag-squad-prompt"), "Summarise");
    await click(byTestId("ag-squad-send"));
    await click(byTestId("ag-squad-send"));
    expect(calls.filter(([name]) => name === "dispatch")).toHaveLength(1);
    finish();
    await settle();
    expect(toasts).toEqual(["Squad saved: Crew", "Dispatched Crew"]);
  });

  it("run a workflow once however often Run is pressed while it runs", async () => {
    workflowList = [{ id: "wf1", name: "Release", steps: [], last_status: "" }];
    let finish = () => {};
    dispatched = new Promise((resolve) => (finish = resolve));
    await draw(<WorkflowsPanel onShowToast={toast} />);
    await click(byTestId("ag-workflow-run"));
    await click(byTestId("ag-workflow-run"));
    expect(calls.filter(([name]) => name === "run")).toHaveLength(1);
    finish();
    await settle();
    expect(toasts).toEqual(["Ran Release"]);
  });
});

describe("the workforce failures", () => {
  it.each([
    ["squad save", <SquadsPanel agents={agents} onShowToast={toast} />, "ag-squad-name", "ag-squad-save"],
    ["workflow save", <WorkflowsPanel onShowToast={toast} />, "ag-workflow-name", "ag-workflow-save"],
    ["protocol save", <WorkflowsPanel onShowToast={toast} />, "ag-protocol-name", "ag-protocol-save"],
  ])("tell a refused %s and keep the typed name for another try", async (_, panel, nameId, saveId) => {
    await draw(panel);
    typeInto(byTestId<HTMLInputElement>(nameId), "Night crew");
    refusal = "store is read-only";
    await click(byTestId(saveId));
    await settle();
    expect(toasts).toEqual(["Error: store is read-only"]);
    expect(byTestId<HTMLInputElement>(nameId).value).toBe("Night crew");
    refusal = null;
    await click(byTestId(saveId));
    await settle();
    expect(toasts).toHaveLength(2);
    expect(byTestId<HTMLInputElement>(nameId).value).toBe("");
  });

  it("tell a refused squad dispatch and keep the prompt", async () => {
    await draw(<SquadsPanel agents={agents} onShowToast={toast} />);
    typeInto(byTestId<HTMLInputElement>("ag-squad-name"), "Crew");
    await click(byTestId("ag-squad-save"));
    typeInto(byTestId<HTMLInputElement>("ag-squad-prompt"), "Summarise");
    refusal = "leader is offline";
    await click(byTestId("ag-squad-send"));
    await settle();
    expect(toasts).toEqual(["Squad saved: Crew", "Error: leader is offline"]);
    expect(byTestId<HTMLInputElement>("ag-squad-prompt").value).toBe("Summarise");
  });

  it("tell a refused workflow run and deletion, keeping the workflow", async () => {
    workflowList = [{ id: "wf1", name: "Release", steps: [], last_status: "" }];
    await draw(<WorkflowsPanel onShowToast={toast} />);
    refusal = "workflow is locked";
    await click(byTestId("ag-workflow-run"));
    await click(byTestId("ag-workflow-delete"));
    await settle();
    expect(toasts).toEqual(["Error: workflow is locked", "Error: workflow is locked"]);
    expect(allByTestId("ag-workflow")).toHaveLength(1);
  });
});

describe("the panels' codes", () => {
  // A code as the service stores it: lower case words joined by underscores, or one of the
  // single-word codes of these panels.
  const raw =
    /^(?:[a-z]+(?:_[a-z]+)+|all|supervisor|sequential|parallel|debate|agent|tool|low|medium|high|critical|files|memory|guardrails)$/;
  const shownCodes = () =>
    [...dom.container.querySelectorAll("option, .ag-chip, button")]
      .map((element) => element.textContent!.trim())
      .filter((text) => raw.test(text));

  it.each(["hu", "en"])("read as words on a page in %s, while the codes are what is sent", async (lang) => {
    for (const panel of [
      <StudioPanel agents={agents} onShowToast={toast} />,
      <SquadsPanel agents={agents} onShowToast={toast} />,
      <WorkflowsPanel onShowToast={toast} />,
    ]) {
      await renderInLanguage(dom, lang, panel);
      await settle();
      expect(shownCodes()).toEqual([]);
    }
    typeInto(byTestId<HTMLInputElement>("ag-protocol-name"), "Trip wire");
    await click(byTestId("ag-protocol-save"));
    expect(calls.at(-1)).toMatchObject(["protocol", { event_trigger: "on_guardrail_trip", severity: "high" }]);
  });
});
