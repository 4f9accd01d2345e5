import { describe, expect, it, vi } from "vitest";
import { english as en, hungarian as hu, englishWith as enWith } from "../../i18n/fixed-language.test-support";
import type { Agent } from "./agent-rules";
import { emptyBlueprint } from "./test-fixtures";
import {
  appendWorkflowStep,
  blueprintNodes,
  deleteQuietly,
  editWorkflowStep,
  initialWorkflowSteps,
  protocolActions,
  putFirst,
  quietly,
  saveQuietly,
  withoutId,
  squadLeader,
  squadMembers,
  toggleMember,
  workflowSummary,
  type Squad,
} from "./workforce-rules";

const agent = (id: string, name: string) => ({ id, name }) as Agent;
const squad = (leader: string, members: string[]): Squad => ({
  id: "sq1",
  name: "Team",
  description: "",
  leader_agent_id: leader,
  member_agent_ids: members,
  strategy: "supervisor",
  shared_memory: "",
});

describe("squads", () => {
  it("toggles a member in and out, keeping the order of the others", () => {
    expect(toggleMember(["a", "b"], "c")).toEqual(["a", "b", "c"]);
    expect(toggleMember(["a", "b", "c"], "b")).toEqual(["a", "c"]);
    expect(toggleMember(toggleMember([], "a"), "a")).toEqual([]);
  });

  it.each([
    ["agt_1", "Planner"],
    ["agt_gone", "agt_gone"],
    ["", "Supervisor"],
  ])("names the leader %s as %s", (leader, shown) => {
    expect(squadLeader([agent("agt_1", "Planner")], squad(leader, []))).toBe(shown);
  });

  it("shows a squad without members as a solo leader and members by name or id", () => {
    const agents = [agent("agt_1", "Planner")];
    expect(squadMembers(agents, squad("agt_1", []), en)).toBe("Solo leader");
    expect(squadMembers(agents, squad("agt_1", []), hu)).toBe("Önálló vezető");
    expect(squadMembers(agents, squad("agt_1", ["agt_1", "agt_x"]), en)).toBe("Planner, agt_x");
  });

  it("puts a saved record first in place of the older entry", () => {
    const list = [
      { id: "a", v: 1 },
      { id: "b", v: 1 },
    ];
    expect(putFirst(list, { id: "b", v: 2 })).toEqual([
      { id: "b", v: 2 },
      { id: "a", v: 1 },
    ]);
  });
});

describe("workflow steps", () => {
  it("starts with a planning agent step and a human gate in the interface language", () => {
    const steps = initialWorkflowSteps(en);
    expect(steps.map((s) => [s.id, s.name, s.kind, s.target_id, s.on_fail])).toEqual([
      ["s1", "Research & Planning", "agent", "agt_codex", "retry"],
      ["s2", "Human Approval", "human_gate", "", "escalate"],
    ]);
    expect(initialWorkflowSteps(hu)[0].name).toBe("Kutatás & Tervezés");
  });

  it("appends a step named after its position, with a time-based id", () => {
    const steps = appendWorkflowStep(initialWorkflowSteps(en), 1700000000123, enWith);
    expect(steps).toHaveLength(3);
    expect(steps[2]).toEqual({
      id: "s_1700000000123",
      name: "Step 3",
      kind: "agent",
      target_id: "",
      instruction: "",
      on_fail: "escalate",
    });
  });

  it("edits one row's name and kind and leaves the others", () => {
    const steps = editWorkflowStep(initialWorkflowSteps(en), "s2", { name: "Review", kind: "tool" });
    expect(steps[0].name).toBe("Research & Planning");
    expect([steps[1].name, steps[1].kind, steps[1].on_fail]).toEqual(["Review", "tool", "escalate"]);
  });

  it("summarises steps by position, name and kind joined by arrows", () => {
    expect(workflowSummary(initialWorkflowSteps(en), en)).toBe(
      "1. Research & Planning (Agent) → 2. Human Approval (Human gate)",
    );
    expect(workflowSummary(initialWorkflowSteps(hu), hu)).toBe(
      "1. Kutatás & Tervezés (Agent) → 2. Emberi jóváhagyás (Emberi kapu)",
    );
    expect(workflowSummary([{ ...initialWorkflowSteps(en)[0], kind: "made_up" }], en)).toBe(
      "1. Research & Planning (made_up)",
    );
    expect(workflowSummary([], en)).toBe("");
  });

  it("shows a protocol action without target as auto", () => {
    const protocol = {
      id: "p",
      name: "P",
      event_trigger: "on_error",
      severity: "high",
      actions: [
        { kind: "escalate_human", target: "owner", params: "" },
        { kind: "pause_agent", target: "", params: "" },
      ],
    };
    expect(protocolActions(protocol, en)).toBe("Escalate to a person (owner), Pause the agent (auto)");
    expect(protocolActions(protocol, hu)).toBe("Eszkaláció emberhez (owner), Agent szüneteltetése (auto)");
  });
});

describe("blueprint nodes", () => {
  it("counts the pillars of each node and names the filter a click sets", () => {
    const blueprint = emptyBlueprint("agt_1", {
      files: ["a"],
      graph: ["b", "c"],
      tools: ["t"],
      skills: ["s"],
      evals: ["e"],
      subagents: ["not counted"],
    });
    expect(blueprintNodes(blueprint).map((n) => [n.id, n.count, n.filter])).toEqual([
      ["context", 3, "memory"],
      ["brain", 0, "prompts"],
      ["capabilities", 2, "mcps"],
      ["guardrails", 1, "guardrails"],
    ]);
  });
});

describe("list requests", () => {
  it("takes out only the record of the id and keeps the order", () => {
    const list = [{ id: "a" }, { id: "b" }, { id: "c" }];
    expect(withoutId<{ id: string }>("b")(list)).toEqual([{ id: "a" }, { id: "c" }]);
    expect(withoutId<{ id: string }>("z")(list)).toEqual(list);
  });

  it("a failed quiet request resolves and stops where it failed", async () => {
    const done: string[] = [];
    await expect(
      quietly(async () => {
        done.push("sent");
        throw new Error("refused");
      }),
    ).resolves.toBeUndefined();
    await quietly(async () => {
      done.push("second");
    });
    expect(done).toEqual(["sent", "second"]);
  });

  it("a deleted record leaves the list only once the service took the delete", async () => {
    let list = [{ id: "a" }, { id: "b" }];
    const setList = (update: (list: { id: string }[]) => { id: string }[]) => {
      list = update(list);
    };
    const asked: string[] = [];
    await deleteQuietly("b", async (id) => void asked.push(id), setList);
    expect(asked).toEqual(["b"]);
    expect(list).toEqual([{ id: "a" }]);
    await expect(
      deleteQuietly(
        "a",
        async () => {
          throw new Error("refused");
        },
        setList,
      ),
    ).resolves.toBeUndefined();
    expect(list).toEqual([{ id: "a" }]);
  });

  it("a saved record goes first in place of its older entry; a blank name or a failure changes nothing", async () => {
    type Row = { id: string; name: string };
    let list: Row[] = [
      { id: "a", name: "A" },
      { id: "b", name: "old B" },
    ];
    const setList = (update: (list: Row[]) => Row[]) => {
      list = update(list);
    };
    const after: string[] = [];
    const upsert = vi.fn(async (name: string) => ({ id: "b", name }));
    await saveQuietly("  ", upsert, setList, (stored) => after.push(stored.name));
    expect(upsert).not.toHaveBeenCalled();
    await saveQuietly(" new B ", upsert, setList, (stored) => after.push(stored.name));
    expect(upsert).toHaveBeenCalledExactlyOnceWith("new B");
    expect(list).toEqual([
      { id: "b", name: "new B" },
      { id: "a", name: "A" },
    ]);
    expect(after).toEqual(["new B"]);
    const refused = async (): Promise<Row> => {
      throw new Error("refused");
    };
    await expect(saveQuietly("C", refused, setList, (stored) => after.push(stored.name))).resolves.toBeUndefined();
    expect(list.map((row) => row.id)).toEqual(["b", "a"]);
    expect(after).toEqual(["new B"]);
  });
});
