/*
 * Defines the data that agent blueprints, squads, workflows and protocols are made of, with a
 * stored form and a request form for each. A request leaves out what the storing side sets, such
 * as times and run counters, and its optional id tells a new record from a known one where the
 * type has an id. The record macro after each struct names its fields for conversion, so a field
 * added to a struct must be added there too. Defaults come from small functions so that the stored
 * and request forms start from the same text.
 */
#pragma once
// The records of agent blueprints (one working profile per agent) and agent squads (named
// teams of agents).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace varmello::vault {

// Used as a member initialiser in both blueprint structs; changing the text affects new records,
// while stored rows keep the value they were saved with.
inline std::string default_loop_mode() { return "on_the_loop"; }
inline std::string default_strategy() { return "supervisor"; }
inline std::string default_status_active() { return "active"; }

// Code that builds this with designated initialisers must name the fields in declaration order, so
// moving a member here can break such code. The vectors are stored in columns named after the
// field plus `_json`.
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
  // Stays 0 in the built-in default, while a save sets it from the vault's clock, so 0 tells a
  // blueprint that was not stored.
  std::uint64_t updated_at_ms = 0;
  // Compares the update time as well: two saves of the same content at different times are not
  // equal.
  friend bool operator==(const AgentBlueprintDto&, const AgentBlueprintDto&) = default;
};
VARMELLO_RECORD(AgentBlueprintDto, JREQ(agent_id), JREQ(persona), JREQ(system_prompt),
                JREQ(human_loop_mode), JREQ(escalation_rule), JREQ(files), JREQ(folders),
                JREQ(memory), JREQ(graph), JREQ(mcps), JREQ(apis), JREQ(tools), JREQ(skills),
                JREQ(guardrails), JREQ(evals), JREQ(orchestration), JREQ(subagents),
                JREQ(updated_at_ms));

// Has no agent id and no time; `upsert_agent_blueprint` takes the first as an argument and sets
// the second itself.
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
// Everything is JDEF, so a field left out takes its initialiser. As a save replaces the whole
// blueprint, leaving out `tools` clears the stored tools instead of keeping them.
VARMELLO_RECORD(UpsertAgentBlueprintReq, JDEF(persona), JDEF(system_prompt), JDEF(human_loop_mode),
                JDEF(escalation_rule), JDEF(files), JDEF(folders), JDEF(memory), JDEF(graph),
                JDEF(mcps), JDEF(apis), JDEF(tools), JDEF(skills), JDEF(guardrails), JDEF(evals),
                JDEF(orchestration), JDEF(subagents));

// The leader and the members are separate fields, and `upsert_agent_squad` copies both as given
// without adding one to the other.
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
  // Absent or blank asks for a new id; another value names the squad to create or replace.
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
// The name is the one JREQ field here. Being present is not enough, since the save also refuses a
// name of white space.
VARMELLO_RECORD(UpsertAgentSquadReq, JDEF(id), JREQ(name), JDEF(description), JDEF(leader_agent_id),
                JDEF(member_agent_ids), JDEF(strategy), JDEF(shared_memory), JDEF(talk_channel_id),
                JDEF(status));

}  // namespace varmello::vault

namespace varmello::vault {

// These texts are shared by the workflow and protocol structs below, as defaults for fields that a
// sender may leave out.
inline std::string default_on_fail() { return "escalate"; }
inline std::string default_trigger_manual() { return "manual"; }
inline std::string default_status_idle() { return "idle"; }
inline bool default_enabled() { return true; }
inline std::string default_proto_trigger() { return "on_error"; }
inline std::string default_med() { return "medium"; }

// Used unchanged in both the stored workflow and its request, so a change here affects both. The
// steps sit in a vector, which keeps their order.
struct WorkflowStepDto {
  std::string id;
  std::string name;
  std::string kind;
  std::string target_id;
  std::string instruction;
  std::string on_fail = default_on_fail();
  friend bool operator==(const WorkflowStepDto&, const WorkflowStepDto&) = default;
};
// A step must bring its id, name and kind; without `on_fail` it gets "escalate".
VARMELLO_RECORD(WorkflowStepDto, JREQ(id), JREQ(name), JREQ(kind), JDEF(target_id),
                JDEF(instruction), JDEF(on_fail));

struct AgentWorkflowDto {
  std::string id;
  std::string name;
  std::string description;
  std::string trigger_kind = default_trigger_manual();
  std::string squad_id;
  std::vector<WorkflowStepDto> steps;
  // Written as a literal here but taken from `default_enabled` in the request, so the two must be
  // changed together.
  bool enabled = true;
  std::uint64_t last_run_ms = 0;
  std::string last_status = default_status_idle();
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
  friend bool operator==(const AgentWorkflowDto&, const AgentWorkflowDto&) = default;
};
VARMELLO_RECORD(AgentWorkflowDto, JREQ(id), JREQ(name), JREQ(description), JREQ(trigger_kind),
                JREQ(squad_id), JREQ(steps), JREQ(enabled), JREQ(last_run_ms), JREQ(last_status),
                JREQ(created_at_ms), JREQ(updated_at_ms));

// The last run time and last status are missing on purpose of the type: a sender cannot set them
// through this request.
struct UpsertAgentWorkflowReq {
  std::optional<std::string> id;
  std::string name;
  std::string description;
  std::string trigger_kind = default_trigger_manual();
  std::string squad_id;
  std::vector<WorkflowStepDto> steps;
  bool enabled = default_enabled();
};
VARMELLO_RECORD(UpsertAgentWorkflowReq, JDEF(id), JREQ(name), JDEF(description), JDEF(trigger_kind),
                JDEF(squad_id), JDEF(steps), JDEF(enabled));

// Shared by the stored protocol and its request; only `kind` is JREQ, while target and params may
// be empty.
struct ProtocolActionDto {
  std::string kind;
  std::string target;
  std::string params;
  friend bool operator==(const ProtocolActionDto&, const ProtocolActionDto&) = default;
};
VARMELLO_RECORD(ProtocolActionDto, JREQ(kind), JDEF(target), JDEF(params));

struct AgentProtocolDto {
  std::string id;
  std::string name;
  std::string event_trigger = default_proto_trigger();
  std::string severity = default_med();
  std::string condition_expr;
  std::vector<ProtocolActionDto> actions;
  bool enabled = true;
  // Has no counterpart in the request, so a sender cannot set the count.
  std::uint64_t triggered_count = 0;
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
  friend bool operator==(const AgentProtocolDto&, const AgentProtocolDto&) = default;
};
VARMELLO_RECORD(AgentProtocolDto, JREQ(id), JREQ(name), JREQ(event_trigger), JREQ(severity),
                JREQ(condition_expr), JREQ(actions), JREQ(enabled), JREQ(triggered_count),
                JREQ(created_at_ms), JREQ(updated_at_ms));

struct UpsertAgentProtocolReq {
  std::optional<std::string> id;
  std::string name;
  std::string event_trigger = default_proto_trigger();
  std::string severity = default_med();
  std::string condition_expr;
  std::vector<ProtocolActionDto> actions;
  bool enabled = default_enabled();
};
// A request with just a name gives an enabled protocol with trigger "on_error", severity "medium"
// and no actions.
VARMELLO_RECORD(UpsertAgentProtocolReq, JDEF(id), JREQ(name), JDEF(event_trigger), JDEF(severity),
                JDEF(condition_expr), JDEF(actions), JDEF(enabled));

}  // namespace varmello::vault
