/*
 * Joins modules through small adapters, each turning one module's request into another's and
 * passing the reply or error back. link_service_modules registers them. The automation slots and
 * the inbound hook are reached without the state, so they are shared by all states in the process
 * and are filled only while empty. The agent message broadcast is replaced on every call, and the
 * knowledge slots belong to the state's own queue, which must exist by then to receive them.
 */
#include "daemon/service/module_links.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <utility>

#include "agents/session_dispatch.h"
#include "automation/triggers.h"
#include "chat/talk_mesh.h"
#include "daemon/agents/agent_context.h"
#include "daemon/automations/automation_loop.h"
#include "daemon/automations/automation_services.h"
#include "daemon/chat/talk_mesh_service.h"
#include "daemon/connect/inbound_hook.h"
#include "daemon/core/app_state.h"
#include "daemon/esign/reminder_pass.h"
#include "daemon/queue/queue_runtime.h"
#include "knowledge/extract.h"
#include "vault/agents/agents.h"
#include "vault/knowledge/brain_docs.h"
#include "vault/queue/jobs.h"

namespace varmello::daemon {

namespace {

// The automation step "queue_job": a job of two shards without reward from the step's fields.
base::Result<automation::QueueJobCreated> create_automation_queue_job(
    vault::VaultManager& vault, automation::QueueJobRequest request) {
  // The request is taken by value so that its strings can be moved on. The shard count and the
  // zero reward are fixed here and cannot be set by the step.
  vault::CreateQueueJobReq job{.title = std::move(request.title),
                               .source_folder_uri = std::move(request.source_folder_uri),
                               .shard_count = 2,
                               .reward_per_shard = 0};
  // An empty field means "not given": the assignment is skipped and the default of
  // CreateQueueJobReq stands.
  if (!request.job_type.empty()) job.job_type = std::move(request.job_type);
  if (!request.distribution_mode.empty()) {
    job.distribution_mode = std::move(request.distribution_mode);
  }
  const vault::QueueJobDto created = TRY(vault::create_queue_job(vault, std::move(job)));
  // The shard total is taken from the created job and not from the 2 asked for above.
  return automation::QueueJobCreated{.id = created.id, .total_shards = created.total_shards};
}

// The automation step "agent_prompt" without an agent named: the most recently updated agent.
std::string most_recent_agent_id(vault::VaultManager& vault) {
  auto agents = vault::list_agents(vault);
  // A failed listing and an empty one both give an empty id, so the caller cannot tell an error
  // from having no agents.
  if (!agents || agents->empty()) return {};
  const vault::AgentDto* newest = &agents->front();
  for (const vault::AgentDto& agent : *agents) {
    // The strict comparison keeps the earlier agent on a tie: with times 10, 30, 30 the second one
    // is chosen. The pointer refers into the list, and the id is copied out on return before the
    // list goes away.
    if (agent.updated_at_ms > newest->updated_at_ms) newest = &agent;
  }
  return newest->id;
}

// The automation step "agent_prompt": a live dispatch; the session's status and reply.
boost::asio::awaitable<base::Result<automation::AgentPromptReply>> automation_agent_prompt(
    AppState& state, automation::AgentPromptRequest request) {
  // The state is held by reference across the co_await, so it must outlive this coroutine.
  agents::DispatchAgentReq dispatch{.agent_id = std::move(request.agent_id),
                                    .project_id = std::move(request.project_id),
                                    .title = std::move(request.title),
                                    .prompt = std::move(request.prompt),
                                    .execute_live = true};
  // Named first: g++ 12 destroys temporaries of a co_await expression twice.
  auto running = dispatch_agent_session(state, std::move(dispatch));
  auto result = co_await std::move(running);
  if (!result) co_return std::move(result).error();
  // The session's status is passed on unexamined, so a result without an error says only that the
  // dispatch returned a session.
  co_return automation::AgentPromptReply{.status = result->session.status,
                                         .response_text = result->session.response_text};
}

boost::asio::awaitable<void> automations_for_inbound(AppState& state,
                                                     ConnectInboundMessage message) {
  // The sender's label becomes the sender name, and the provider's message id goes into
  // telegram_message_id whatever the channel is.
  automation::InboundConnectorMessage inbound{
      .channel = std::move(message.channel),
      .message = std::move(message.message),
      .chat_id = std::move(message.chat_id),
      .sender_name = std::move(message.sender_label),
      .command = std::move(message.command),
      .command_args = std::move(message.command_args),
      .telegram_message_id = std::move(message.provider_message_id)};
  // Held in a named variable before the co_await for the same reason as in
  // automation_agent_prompt.
  auto triggered = connect_message_automations(state, std::move(inbound));
  co_await std::move(triggered);
}

// Takes the state and the messages by value because it runs detached: the coroutine frame must own
// them after the caller has returned.
boost::asio::awaitable<void> broadcast_agent_messages(AppState state,
                                                      std::vector<vault::TalkMessageDto> messages) {
  for (vault::TalkMessageDto& message : messages) {
    // Each post is awaited before the next one starts, so the messages go out in the order of the
    // vector.
    auto posted = broadcast_talk_message(state, std::move(message));
    co_await std::move(posted);
  }
}

queue::QueueKnowledgeSlots queue_knowledge_slots() {
  return queue::QueueKnowledgeSlots{
      .extract_markdown = [](const std::filesystem::path& path) -> base::Result<std::string> {
        // Only the markdown of the extraction is kept; a failed extraction returns its error
        // through TRY.
        return TRY(knowledge::extract_file_to_markdown(path)).markdown;
      },
      .ingest = [](vault::VaultManager& vault,
                   const queue::QueueKnowledgeFiling& filing) -> base::Result<void> {
        // The filing is const, so its fields are copied, and only the finished request is moved
        // into the ingest call.
        vault::IngestBrainDocReq request{.source_kind = filing.source_kind,
                                         .source_uri = filing.source_uri,
                                         .source_machine = filing.source_machine,
                                         .title = filing.title,
                                         .mime_or_ext = filing.extension,
                                         .markdown = filing.content,
                                         .sensitivity = filing.sensitivity,
                                         .tags = filing.tags,
                                         .byte_size = filing.byte_size,
                                         .force_reindex = filing.force};
        // The value of a successful ingest is dropped, since the queue only needs to know whether
        // it worked.
        TRY(vault::ingest_brain_document(vault, std::move(request)));
        return base::ok();
      }};
}

}  // namespace

void link_service_modules(AppState& state) {
  // The reminder slot stands for the whole set: once it is filled, the other three are left alone
  // too, even if one of them is empty.
  if (!automation_module_slots().esign_reminder_sweep) {
    AutomationModuleSlots slots;
    slots.esign_reminder_sweep = esign::run_overdue_tessorin_reminders;
    slots.create_queue_job = create_automation_queue_job;
    slots.default_agent_id = most_recent_agent_id;
    slots.agent_prompt = automation_agent_prompt;
    set_automation_module_slots(std::move(slots));
  }
  if (!connect_inbound_hook()) set_connect_inbound_hook(automations_for_inbound);
  set_agent_message_broadcast([](AppState state, std::vector<vault::TalkMessageDto> messages) {
    // Without a chat mesh the messages are dropped silently.
    if (!state.talk_mesh) return;
    // Taken in a statement of its own because the next one moves the state away. Argument
    // evaluation order is not fixed, so reading it inside that call could find talk_mesh already
    // moved out.
    auto executor = state.talk_mesh->executor();
    boost::asio::co_spawn(executor, broadcast_agent_messages(std::move(state), std::move(messages)),
                          boost::asio::detached);
  });
  // Here ingest alone decides, and both knowledge slots are then replaced together.
  if (state.queue && !state.queue->knowledge().ingest)
    state.queue->set_knowledge(queue_knowledge_slots());
}

}  // namespace varmello::daemon
