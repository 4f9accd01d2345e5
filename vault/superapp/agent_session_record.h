/*
 * Holds one agent session as plain values that compare field by field and convert to and from
 * JSON.
 */
#pragma once
// An agent session as the super-app snapshot carries it: one row of `agent_sessions`.

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"

namespace varmello::vault {

struct AgentSessionDto {
  std::string id;
  std::string agent_id;
  std::string agent_name;
  std::string provider;
  std::string project_id;
  std::string task_id;
  std::string talk_channel_id;
  std::string title;
  std::string status;
  std::string prompt;
  std::string response_text;
  // Kept in the table as JSON text, in the column `ingested_tasks_json`.
  std::vector<std::string> ingested_tasks;
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
  friend bool operator==(const AgentSessionDto&, const AgentSessionDto&) = default;
};
// A JREQ key must be present or the record is refused; a missing JDEF key leaves the member's
// default, so a session without "status" reads with an empty one.
VARMELLO_RECORD(AgentSessionDto, JREQ(id), JREQ(agent_id), JREQ(agent_name), JREQ(provider),
                JDEF(project_id), JDEF(task_id), JDEF(talk_channel_id), JREQ(title), JDEF(status),
                JDEF(prompt), JDEF(response_text), JDEF(ingested_tasks), JREQ(created_at_ms),
                JREQ(updated_at_ms));

}  // namespace varmello::vault
