// Sample records for the agents view's tests.
import { PILLARS, type Agent, type Blueprint } from "./agent-rules";

/** A blueprint of the agent `agentId` with every text empty and every pillar without values,
 *  with the given fields set. */
export const emptyBlueprint = (agentId: string, fields: Partial<Blueprint> = {}): Blueprint =>
  ({
    agent_id: agentId,
    persona: "",
    system_prompt: "",
    human_loop_mode: "on_the_loop",
    escalation_rule: "",
    ...Object.fromEntries(PILLARS.map((pillar) => [pillar, []])),
    ...fields,
  }) as unknown as Blueprint;

/** A local model agent of the id, status and name (the id when not given). */
export const agentRecord = (id: string, status: string, name = id): Agent => ({
  id,
  name,
  provider: "ollama",
  kind: "local_llm",
  endpoint_url: "",
  model_name: "",
  binary_path: "",
  status,
  capabilities: [],
  notes: "",
  created_at_ms: 1,
  updated_at_ms: 1,
});
