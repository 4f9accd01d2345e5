// The words of the codes the agents view offers and shows (a blueprint's pillars and human-loop
// modes, a squad's strategy, a workflow step's kind, a protocol's trigger, severity and action,
// a local model's category, a workspace file's kind, a session's status), in Hungarian and
// English, so that a page in either language never shows a raw code. A code the tables do not
// know is shown as it is.
import { codeLabel, type LabelTable } from "../../helpers/code-label";
import { stateText } from "../../helpers/state-names";
import type { SelectOption } from "../../components/Select";

type Tr = (hu: string, en: string) => string;

export const PILLAR_LABELS: LabelTable = {
  files: ["Fájlok", "Files"],
  folders: ["Mappák", "Folders"],
  memory: ["Memória", "Memory"],
  graph: ["Tudásgráf", "Knowledge graph"],
  mcps: ["MCP szerverek", "MCP servers"],
  apis: ["API-k", "APIs"],
  tools: ["Eszközök", "Tools"],
  skills: ["Készségek", "Skills"],
  guardrails: ["Korlátok", "Guardrails"],
  evals: ["Értékelések", "Evals"],
  orchestration: ["Orkesztráció", "Orchestration"],
  subagents: ["Al-agentek", "Sub-agents"],
};

/** The marketplace's categories: every item, the twelve pillars, persona prompts, human-loop modes. */
export const CATEGORY_LABELS: LabelTable = {
  all: ["Mind", "All"],
  ...PILLAR_LABELS,
  prompts: ["Persona promptok", "Persona prompts"],
  human_loop: ["Ember a hurokban", "Human in the loop"],
};

export const LOOP_MODE_LABELS: LabelTable = {
  in_the_loop: ["Lépésenkénti jóváhagyás", "Approval step by step"],
  on_the_loop: ["Eszkaláció kivételnél", "Escalate on exceptions"],
  autonomous: ["Önálló", "Autonomous"],
};

export const STRATEGY_LABELS: LabelTable = {
  supervisor: ["Vezető delegál", "Leader delegates"],
  sequential: ["Egymás után", "Sequential pipeline"],
  parallel: ["Párhuzamosan", "Parallel fan-out"],
  debate: ["Vita, kölcsönös átnézés", "Debate, peer review"],
};

export const STEP_KIND_LABELS: LabelTable = {
  agent: ["Agent", "Agent"],
  tool: ["Eszköz", "Tool"],
  human_gate: ["Emberi kapu", "Human gate"],
  parallel: ["Párhuzamos ág", "Parallel branch"],
};

export const TRIGGER_LABELS: LabelTable = {
  on_error: ["Hiba esetén", "On error"],
  on_guardrail_trip: ["Korlát sérülésekor", "On guardrail trip"],
  on_eval_fail: ["Sikertelen értékeléskor", "On failed eval"],
  on_timeout: ["Időtúllépéskor", "On timeout"],
  on_cost_limit: ["Költségkeret elérésekor", "On cost limit"],
};

export const SEVERITY_LABELS: LabelTable = {
  low: ["Alacsony", "Low"],
  medium: ["Közepes", "Medium"],
  high: ["Magas", "High"],
  critical: ["Kritikus", "Critical"],
};

export const ACTION_LABELS: LabelTable = {
  escalate_human: ["Eszkaláció emberhez", "Escalate to a person"],
  pause_agent: ["Agent szüneteltetése", "Pause the agent"],
  notify_murrowen: ["Értesítés a Murrowenben", "Notify in Murrowen"],
  fallback_model: ["Tartalék modell", "Fallback model"],
  create_ticket: ["Hibajegy nyitása", "Open a ticket"],
};

export const MODEL_CATEGORY_LABELS: LabelTable = {
  all: ["Mind", "All"],
  llm: ["Nyelvi modell", "Language model"],
  vision: ["Látás", "Vision"],
  audio: ["Hang", "Audio"],
  image_video: ["Kép és videó", "Image and video"],
};

export const FILE_KIND_LABELS: LabelTable = {
  all: ["Mind", "All"],
  instructions: ["Utasítások", "Instructions"],
  skill: ["Készség", "Skill"],
  mcp_config: ["MCP beállítás", "MCP configuration"],
  agent_dir: ["Agent mappa", "Agent folder"],
};

const SESSION_STATUS_LABELS: LabelTable = {
  dispatched: ["Kiosztva", "Dispatched"],
  queued_mcp: ["MCP-re vár", "Queued for MCP"],
};

/** A code's words from `table`, the code itself when the table does not know it. */
export const labelOf = (table: LabelTable, code: string, tr: Tr): string => codeLabel(table, code, tr);

/** The codes as drop-down choices named by `table`. */
export function labelledOptions<T extends string>(codes: readonly T[], table: LabelTable, tr: Tr): SelectOption<T>[] {
  return codes.map((code) => ({ value: code, label: codeLabel(table, code, tr) }));
}

/** A session's status in the page's language: the agents' own states, then the shared ones. */
export function sessionStatusText(status: string, tr: Tr): string {
  return Object.hasOwn(SESSION_STATUS_LABELS, status)
    ? codeLabel(SESSION_STATUS_LABELS, status, tr)
    : stateText(status, tr);
}
