// Sample records for the agents view's tests.
import { PILLARS, type Blueprint } from "./agent-rules";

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
