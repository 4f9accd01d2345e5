#include "daemon/agents/agent_context.h"

#include <mutex>

#include "auth/egress_guard.h"
#include "base/json.h"
#include "daemon/chat/channel_visibility.h"
#include "daemon/chat/chat_events.h"
#include "daemon/chat/local_identity.h"
#include "daemon/core/app_state.h"
#include "daemon/core/network_environment.h"
#include "daemon/core/network_mode.h"
#include "daemon/network/egress.h"

namespace varmello::daemon {

namespace {

std::mutex& broadcast_mutex() {
  static std::mutex mutex;
  return mutex;
}
AgentMessageBroadcast& installed_broadcast() {
  static AgentMessageBroadcast broadcast;
  return broadcast;
}

agents::AgentWorkContext work_context(AppState& state, LocalTalkIdentity identity) {
  return agents::AgentWorkContext{.vault = state.vault.clone(),
                                  .egress_guard = state_egress_guard(state),
                                  .stamp_message =
                                      [identity](vault::CreateTalkMessageReq& message) {
                                        stamp_outgoing_message_req(message, identity);
                                      },
                                  .publish_messages =
                                      [state](std::vector<vault::TalkMessageDto> messages) mutable {
                                        publish_agent_messages(state, std::move(messages));
                                      },
                                  .channel_visible =
                                      [identity](const vault::TalkChannelDto& channel) {
                                        return can_identity_view_channel(channel, identity);
                                      }};
}

}  // namespace

void publish_agent_messages(AppState& state, std::vector<vault::TalkMessageDto> messages) {
  for (const auto& message : messages) {
    emit_local_talk_event(state, "talk_message", base::json::to_json(message), false, "");
  }
  AgentMessageBroadcast broadcast;
  {
    std::lock_guard lock(broadcast_mutex());
    broadcast = installed_broadcast();
  }
  if (broadcast) broadcast(state, std::move(messages));
}

void set_agent_message_broadcast(AgentMessageBroadcast broadcast) {
  std::lock_guard lock(broadcast_mutex());
  installed_broadcast() = std::move(broadcast);
}

boost::asio::awaitable<base::Result<agents::DispatchAgentResultDto>> dispatch_agent_session(
    AppState& state, agents::DispatchAgentReq request) {
  LocalTalkIdentity identity = co_await resolve_local_identity(state);
  agents::AgentWorkContext context = work_context(state, std::move(identity));
  // Named first: g++ 12 destroys temporaries of a co_await expression twice.
  auto dispatch = agents::dispatch_agent_session_core(std::move(context), std::move(request));
  co_return co_await std::move(dispatch);
}

boost::asio::awaitable<base::Result<agents::IngestAgentTasksResultDto>> ingest_agent_tasks(
    AppState& state, std::string session_id, agents::IngestAgentTasksReq request) {
  LocalTalkIdentity identity = co_await resolve_local_identity(state);
  agents::AgentWorkContext context = work_context(state, std::move(identity));
  auto ingest = agents::ingest_agent_tasks_core(std::move(context), std::move(session_id),
                                                std::move(request));
  co_return co_await std::move(ingest);
}

}  // namespace varmello::daemon
