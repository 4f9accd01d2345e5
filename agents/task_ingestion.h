#pragma once
// Turning an agent session's reply into tasks of its project: the tasks the caller sends, else
// those read from its text or from the session's stored reply. Each task is marked
// "agent-session:<id>"; a title this session already turned into a task of the project is not
// made again, so repeating an ingestion adds no duplicates. The session becomes "ingested",
// records the new task ids, and a summary is posted to the project's chat channel. Ingestions
// of one session run one at a time.

#include <boost/asio/awaitable.hpp>

#include <string>
#include <vector>

#include "agents/agent_work.h"
#include "agents/task_parse.h"
#include "base/json.h"
#include "base/result.h"
#include "vault/agents/agent_records.h"
#include "vault/projects/project_records.h"

namespace varmello::agents {

struct IngestAgentTasksReq {
  std::vector<IngestTaskInput> tasks;
  std::string raw_text;
};
VARMELLO_RECORD(IngestAgentTasksReq, JDEF(tasks), JDEF(raw_text));

struct IngestAgentTasksResultDto {
  vault::AgentSessionDto session;
  std::vector<vault::ProjectTaskDto> created_tasks;
  std::string talk_channel_id;
};
VARMELLO_RECORD(IngestAgentTasksResultDto, JREQ(session), JREQ(created_tasks),
                JREQ(talk_channel_id));

// Fails with "Agent session {} not found", "Ehhez az agent sessionhöz nincs Haldervinor
// projekt rendelve.", "Nem található bevehető feladat az agent válaszában." or a store's message.
boost::asio::awaitable<base::Result<IngestAgentTasksResultDto>> ingest_agent_tasks_core(
    AgentWorkContext context, std::string session_id, IngestAgentTasksReq request);

}  // namespace varmello::agents
