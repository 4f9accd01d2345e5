// For the agents' rule tests: a blueprint of the agent with every text empty and every list field
// (pillar) empty, in the human-on-the-loop mode the studio starts a new blueprint in.
import { PILLARS, type Blueprint } from "./agent-rules";

export function emptyBlueprint(agent_id: string): Blueprint {
  return {
    agent_id,
    persona: "",
    system_prompt: "",
    human_loop_mode: "on_the_loop",
    escalation_rule: "",
    ...Object.fromEntries(PILLARS.map((pillar) => [pillar, []])),
  } as unknown as Blueprint;
}
