/*
 * Turns an agent's answer into project tasks and reports them in chat. One blocking job does all
 * the vault work under a lock for the session: it picks the task list, skips titles the session
 * has already produced, stores the rest, posts a summary and marks the session "ingested". The
 * coroutine around it then publishes the summary. Each task carries a source reference naming its
 * session, which is how a later run recognises it.
 */
#include "agents/task_ingestion.h"

#include <set>

#include "agents/keyed_locks.h"
#include "agents/project_channel.h"
#include "base/blocking.h"
#include "base/text.h"
#include "vault/agents/agents.h"
#include "vault/chat/channels.h"
#include "vault/chat/messages.h"
#include "vault/projects/project_tasks.h"

namespace varmello::agents {

namespace {

KeyedLocks& session_locks() {
  static KeyedLocks locks;
  return locks;
}

// `message` is empty when the run created no task, and then nothing is published.
struct Ingested {
  IngestAgentTasksResultDto result;
  std::optional<vault::TalkMessageDto> message;
};

std::string summary_body(const std::vector<vault::ProjectTaskDto>& tasks) {
  std::string body = std::to_string(tasks.size()) + " db feladat bevéve a Haldervinor táblába:\n";
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    if (i) body += "\n";
    body += "\u2022 " + tasks[i].title + " [" + tasks[i].id + "]";
  }
  return body;
}

// The trimmed titles of the tasks this session already made in its project.
base::Result<std::set<std::string>> earlier_titles(vault::VaultManager& vault,
                                                   const vault::AgentSessionDto& session) {
  std::set<std::string> titles;
  auto tasks = TRY(vault::find_project_tasks_by_source_ref(vault, "agent-session:" + session.id));
  for (const auto& task : tasks) {
    // A task with this session's reference that sits in another project does not count, so its
    // title can be created again here.
    if (task.project_id == session.project_id) {
      titles.emplace(base::trim_white_space(task.title));
    }
  }
  return titles;
}

base::Result<Ingested> ingest(AgentWorkContext& context, const std::string& session_id,
                              IngestAgentTasksReq& request) {
  vault::VaultManager& vault = context.vault;
  // Held to the end of the function: a second ingestion of the same session reads the earlier
  // titles only after the first has stored its tasks, so it does not create them twice.
  auto hold = session_locks().lock(session_id);
  auto found = TRY(vault::get_agent_session(vault, session_id));
  if (!found) return base::Error::not_found("Agent session " + session_id + " not found");
  vault::AgentSessionDto session = std::move(*found);
  if (base::trim_white_space(session.project_id).empty()) {
    return base::Error::invalid("Ehhez az agent sessionhöz nincs Haldervinor projekt rendelve.");
  }
  std::vector<IngestTaskInput> tasks = std::move(request.tasks);
  // Tasks given in the request win; without them the request's raw text is parsed, and if that is
  // blank, the answer stored in the session.
  if (tasks.empty()) {
    tasks = parse_tasks_from_raw_text(base::trim_white_space(request.raw_text).empty()
                                          ? session.response_text
                                          : request.raw_text);
  }
  if (tasks.empty()) {
    return base::Error::invalid("Nem található bevehető feladat az agent válaszában.");
  }

  std::set<std::string> known = TRY(earlier_titles(vault, session));
  // Starts from the ids already recorded, since the update below writes the whole list back.
  std::vector<std::string> ids = session.ingested_tasks;
  std::vector<vault::ProjectTaskDto> created;
  for (IngestTaskInput& task : tasks) {
    // Compares trimmed titles, and `known` grows inside the loop, so duplicates within one batch
    // are caught too: of "Teszt" and "Teszt " only the first is stored. After a failure midway, a
    // repeat skips the tasks already stored.
    if (known.contains(std::string(base::trim_white_space(task.title)))) continue;
    vault::CreateProjectTaskReq create;
    create.title = std::move(task.title);
    create.description = std::move(task.description);
    create.status = "todo";
    create.priority = std::move(task.priority);
    create.assignee = base::trim_white_space(task.assignee).empty() ? session.agent_name
                                                                    : std::move(task.assignee);
    create.due_date = std::move(task.due_date);
    create.folder_uri = std::move(task.folder_uri);
    // Must stay the same text that earlier_titles searches for, or repeated runs would no longer
    // recognise their tasks.
    create.source_ref = "agent-session:" + session.id;
    auto stored = TRY(vault::create_project_task(vault, session.project_id, std::move(create)));
    known.emplace(base::trim_white_space(stored.title));
    ids.push_back(stored.id);
    created.push_back(std::move(stored));
  }

  // The session's room, unless it is hidden from this user now (left, or someone else's): then
  // the project's room, as for a session that names none.
  std::string channel_id = session.talk_channel_id;
  if (!base::trim_white_space(channel_id).empty() && context.channel_visible) {
    auto channel = TRY(vault::get_talk_channel(vault, channel_id));
    if (channel && !context.channel_visible(*channel)) channel_id.clear();
  }
  if (base::trim_white_space(channel_id).empty()) {
    // Takes the project's channel lock while the session lock is held. The order is always this
    // one, as the channel code never takes a session lock.
    channel_id =
        TRY(ensure_project_talk_channel(vault, session.project_id, context.channel_visible));
  }
  std::optional<vault::TalkMessageDto> posted;
  // A repeat that finds only known titles posts no summary, but the session is still updated
  // below.
  if (!created.empty()) {
    vault::CreateTalkMessageReq message;
    message.sender = session.agent_name;
    message.kind = "agent_tasks_ingested";
    message.body = summary_body(created);
    message.lang = "hu";
    message.attachment_name = session.id;
    message.sender_type = "agent";
    message.sender_agent_id = session.agent_id;
    message.sender_agent_provider = session.provider;
    if (context.stamp_message) context.stamp_message(message);
    // Comes after the stamp, so a sender left blank by the agent's name and by the hook still gets
    // a name.
    if (base::trim_white_space(message.sender).empty()) message.sender = "AI Agent";
    posted = TRY(vault::add_talk_message(vault, channel_id, std::move(message)));
  }
  auto updated = TRY(vault::update_agent_session(
      vault, session.id,
      {.status = "ingested", .talk_channel_id = channel_id, .ingested_tasks = std::move(ids)}));
  return Ingested{.result = {.session = std::move(updated),
                             .created_tasks = std::move(created),
                             .talk_channel_id = std::move(channel_id)},
                  .message = std::move(posted)};
}

}  // namespace

boost::asio::awaitable<base::Result<IngestAgentTasksResultDto>> ingest_agent_tasks_core(
    AgentWorkContext context, std::string session_id, IngestAgentTasksReq request) {
  auto work = [&context, &session_id, &request] { return ingest(context, session_id, request); };
  auto ingested = co_await base::blocking(std::move(work));
  if (!ingested) co_return std::move(ingested).error();
  // Publishing waits until the job has succeeded, so listeners hear of the summary only once it is
  // stored and the session updated.
  if (ingested->message && context.publish_messages) {
    context.publish_messages({*ingested->message});
  }
  co_return std::move(ingested->result);
}

}  // namespace varmello::agents
