// Records and pure helpers of the workforce panels: squads with their member chips, workflows
// with their step rows, protocols, and the four summary nodes of the studio's blueprint.
import { type Agent, type Blueprint, type Pillar } from "./agent-rules";
import { ACTION_LABELS, labelOf, STEP_KIND_LABELS } from "./agent-code-labels";

type Pair = (hu: string, en: string) => string;
type PairWith = (hu: string, en: string, args: Array<string | number>) => string;

export interface Squad {
  id: string;
  name: string;
  description: string;
  leader_agent_id: string;
  member_agent_ids: string[];
  strategy: string;
  shared_memory: string;
}

export const SQUAD_STRATEGIES = ["supervisor", "sequential", "parallel", "debate"] as const;

export interface WorkflowStep {
  id: string;
  name: string;
  kind: string;
  target_id: string;
  instruction: string;
  on_fail: string;
}

export interface Workflow {
  id: string;
  name: string;
  steps: WorkflowStep[];
  last_status: string;
}

export const STEP_KINDS = ["agent", "tool", "human_gate", "parallel"] as const;

export interface Protocol {
  id: string;
  name: string;
  event_trigger: string;
  severity: string;
  actions: Array<{ kind: string; target: string; params: string }>;
}

export const PROTOCOL_TRIGGERS = ["on_error", "on_guardrail_trip", "on_eval_fail", "on_timeout", "on_cost_limit"];
export const PROTOCOL_SEVERITIES = ["low", "medium", "high", "critical"];
export const PROTOCOL_ACTIONS = ["escalate_human", "pause_agent", "notify_murrowen", "fallback_model", "create_ticket"];

/** A list with `record` first, in place of an older entry of its id. */
export function putFirst<T extends { id: string }>(list: readonly T[], record: T): T[] {
  return [record, ...list.filter((entry) => entry.id !== record.id)];
}

/** The list without the record of `id`. */
export function withoutId<T extends { id: string }>(id: string): (list: readonly T[]) => T[] {
  return (list) => list.filter((entry) => entry.id !== id);
}

/** Runs a request whose failure leaves the panel as it was; the failure goes to `tell` when
 *  given (the panel's toast), and never on to the caller. */
export async function quietly(work: () => Promise<unknown>, tell?: (failure: unknown) => void): Promise<void> {
  try {
    await work();
  } catch (failure) {
    // nothing changes
    tell?.(failure);
  }
}

/** Stores a record under the trimmed `name` (nothing for a blank one), puts the stored record
 *  first in the shown list, then hands it to `after`; a failed request changes nothing and goes
 *  to `tell` when given. */
export async function saveQuietly<T extends { id: string }>(
  name: string,
  upsert: (name: string) => Promise<T>,
  setList: (update: (list: T[]) => T[]) => void,
  after: (stored: T) => void,
  tell?: (failure: unknown) => void,
): Promise<void> {
  const trimmed = name.trim();
  if (!trimmed) return;
  await quietly(async () => {
    const stored = await upsert(trimmed);
    setList((list) => putFirst(list, stored));
    after(stored);
  }, tell);
}

/** Deletes the record of `id` on the service, then takes it out of the shown list; a failed
 *  request leaves the list as it was and goes to `tell` when given. */
export function deleteQuietly<T extends { id: string }>(
  id: string,
  request: (id: string) => Promise<unknown>,
  setList: (update: (list: T[]) => T[]) => void,
  tell?: (failure: unknown) => void,
): Promise<void> {
  return quietly(async () => {
    await request(id);
    setList(withoutId(id));
  }, tell);
}

/** The member list with `agentId` taken out when it is in, else added at the end. */
export function toggleMember(members: readonly string[], agentId: string): string[] {
  return members.includes(agentId) ? members.filter((id) => id !== agentId) : [...members, agentId];
}

/** An agent's name, else the id itself. */
export function agentLabel(agents: readonly Agent[], id: string): string {
  return agents.find((agent) => agent.id === id)?.name || id;
}

/** The leader of a squad card: its agent's name, else the id, else "Supervisor". */
export function squadLeader(agents: readonly Agent[], squad: Squad): string {
  return squad.leader_agent_id ? agentLabel(agents, squad.leader_agent_id) : "Supervisor";
}

/** The members of a squad card by agent name, or the solo-leader text without members. */
export function squadMembers(agents: readonly Agent[], squad: Squad, tr: Pair): string {
  if (!squad.member_agent_ids.length) return tr("Önálló vezető", "Solo leader");
  return squad.member_agent_ids.map((id) => agentLabel(agents, id)).join(", ");
}

/** The two steps a new workflow form starts with, named in the interface language. */
export function initialWorkflowSteps(tr: Pair): WorkflowStep[] {
  return [
    {
      id: "s1",
      name: tr("Kutatás & Tervezés", "Research & Planning"),
      kind: "agent",
      target_id: "agt_codex",
      instruction: "",
      on_fail: "retry",
    },
    {
      id: "s2",
      name: tr("Emberi jóváhagyás", "Human Approval"),
      kind: "human_gate",
      target_id: "",
      instruction: "",
      on_fail: "escalate",
    },
  ];
}

/** The step list with a new agent step at its end, named after its position. */
export function appendWorkflowStep(steps: readonly WorkflowStep[], nowMs: number, trf: PairWith): WorkflowStep[] {
  const step: WorkflowStep = {
    id: `s_${nowMs}`,
    name: trf("Lépés {0}", "Step {0}", [steps.length + 1]),
    kind: "agent",
    target_id: "",
    instruction: "",
    on_fail: "escalate",
  };
  return [...steps, step];
}

/** The step list with the step of `id` changed by `change`. */
export function editWorkflowStep(
  steps: readonly WorkflowStep[],
  id: string,
  change: Partial<Pick<WorkflowStep, "name" | "kind">>,
): WorkflowStep[] {
  return steps.map((step) => (step.id === id ? { ...step, ...change } : step));
}

/** A workflow card's steps: "1. name (kind)" joined by arrows, the kind in the page's language. */
export function workflowSummary(steps: readonly WorkflowStep[], tr: Pair): string {
  return steps
    .map((step, index) => `${index + 1}. ${step.name} (${labelOf(STEP_KIND_LABELS, step.kind, tr)})`)
    .join(" → ");
}

/** A protocol card's actions: each kind (in the page's language) with its target, or "auto", in brackets. */
export function protocolActions(protocol: Protocol, tr: Pair): string {
  return protocol.actions
    .map((action) => `${labelOf(ACTION_LABELS, action.kind, tr)} (${action.target || "auto"})`)
    .join(", ");
}

export interface BlueprintNode {
  id: "context" | "brain" | "capabilities" | "guardrails";
  /** The marketplace filter a click on the node sets. */
  filter: string;
  pillars: Pillar[];
  count: number;
}

const count = (blueprint: Blueprint, pillars: Pillar[]) =>
  pillars.reduce((sum, pillar) => sum + blueprint[pillar].length, 0);

/** The four summary nodes of a blueprint with their counts and marketplace filters. */
export function blueprintNodes(blueprint: Blueprint): BlueprintNode[] {
  const nodes: Array<Omit<BlueprintNode, "count">> = [
    { id: "context", filter: "memory", pillars: ["files", "folders", "memory", "graph"] },
    { id: "brain", filter: "prompts", pillars: [] },
    { id: "capabilities", filter: "mcps", pillars: ["mcps", "apis", "tools", "skills"] },
    { id: "guardrails", filter: "guardrails", pillars: ["guardrails", "evals"] },
  ];
  return nodes.map((node) => ({ ...node, count: count(blueprint, node.pillars) }));
}
