#pragma once
// The records of agent blueprints (one working profile per agent) and agent squads (named
// teams of agents).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace varmello::vault {

inline std::string default_loop_mode() { return "on_the_loop"; }
inline std::string default_strategy() { return "supervisor"; }
inline std::string default_status_active() { return "active"; }

struct AgentBlueprintDto {
  std::string agent_id;
  std::string persona;
  std::string system_prompt;
  std::string human_loop_mode = default_loop_mode();
  std::string escalation_rule;
  std::vector<std::string> files;
  std::vector<std::string> folders;
  std::vector<std::string> memory;
  std::vector<std::string> graph;
  std::vector<std::string> mcps;
  std::vector<std::string> apis;
  std::vector<std::string> tools;
  std::vector<std::string> skills;
  std::vector<std::string> guardrails;
  std::vector<std::string> evals;
  std::vector<std::string> orchestration;
  std::vector<std::string> subagents;
  std::uint64_t updated_at_ms = 0;
  friend bool operator==(const AgentBlueprintDto&, const AgentBlueprintDto&) = default;
};
VARMELLO_RECORD(AgentBlueprintDto, JREQ(agent_id), JREQ(persona), JREQ(system_prompt),
                JREQ(human_loop_mode), JREQ(escalation_rule), JREQ(files), JREQ(folders),
                JREQ(memory), JREQ(graph), JREQ(mcps), JREQ(apis), JREQ(tools), JREQ(skills),
                JREQ(guardrails), JREQ(evals), JREQ(orchestration), JREQ(subagents),
                JREQ(updated_at_ms));

struct UpsertAgentBlueprintReq {
  std::string persona;
  std::string system_prompt;
  std::string human_loop_mode = default_loop_mode();
  std::string escalation_rule;
  std::vector<std::string> files;
  std::vector<std::string> folders;
  std::vector<std::string> memory;
  std::vector<std::string> graph;
  std::vector<std::string> mcps;
  std::vector<std::string> apis;
  std::vector<std::string> tools;
  std::vector<std::string> skills;
  std::vector<std::string> guardrails;
  std::vector<std::string> evals;
  std::vector<std::string> orchestration;
  std::vector<std::string> subagents;
};
VARMELLO_RECORD(UpsertAgentBlueprintReq, JDEF(persona), JDEF(system_prompt), JDEF(human_loop_mode),
                JDEF(escalation_rule), JDEF(files), JDEF(folders), JDEF(memory), JDEF(graph),
                JDEF(mcps), JDEF(apis), JDEF(tools), JDEF(skills), JDEF(guardrails), JDEF(evals),
                JDEF(orchestration), JDEF(subagents));

struct AgentSquadDto {
  std::string id;
  std::string name;
  std::string description;
  std::string leader_agent_id;
  std::vector<std::string> member_agent_ids;
  std::string strategy = default_strategy();
  std::string shared_memory;
  std::string talk_channel_id;
  std::string status = default_status_active();
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
  friend bool operator==(const AgentSquadDto&, const AgentSquadDto&) = default;
};
VARMELLO_RECORD(AgentSquadDto, JREQ(id), JREQ(name), JREQ(description), JREQ(leader_agent_id),
                JREQ(member_agent_ids), JREQ(strategy), JREQ(shared_memory), JREQ(talk_channel_id),
                JREQ(status), JREQ(created_at_ms), JREQ(updated_at_ms));

struct UpsertAgentSquadReq {
  std::optional<std::string> id;
  std::string name;
  std::string description;
  std::string leader_agent_id;
  std::vector<std::string> member_agent_ids;
  std::string strategy = default_strategy();
  std::string shared_memory;
  std::string talk_channel_id;
  std::string status = default_status_active();
};
VARMELLO_RECORD(UpsertAgentSquadReq, JDEF(id), JREQ(name), JDEF(description), JDEF(leader_agent_id),
                JDEF(member_agent_ids), JDEF(strategy), JDEF(shared_memory), JDEF(talk_channel_id),
                JDEF(status));

}  // namespace varmello::vault
