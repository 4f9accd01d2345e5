// POST "/api/talk/channels/{id}/agent-reply": an agent answers in a chat channel. The route
// checks the prompt and the channel (one this user may see) and hands one session to the agent
// dispatch, which stores the session, posts the task notice and the answer into the channel and
// broadcasts both.

#include "daemon/agents/agents_routes.h"

#include "base/json.h"
#include "base/start_up_code.h"
#include "base/text.h"
#include "daemon/agents/agent_context.h"
#include "daemon/chat/channel_visibility.h"
#include "daemon/chat/local_identity.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/route_table.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/response.h"
#include "vault/chat/channels.h"

namespace varmello::daemon {
namespace {

struct TalkAgentReplyReq {
  std::string agent_id;
  std::string prompt;
  bool execute_live = agents::default_execute_live();
};
VARMELLO_RECORD(TalkAgentReplyReq, JREQ(agent_id), JREQ(prompt), JDEF(execute_live));

constexpr std::string_view kChannelMissing = "Murrowen csatorna nem található.";

http::HandlerResult talk_agent_reply_handler(AppState& state, http::Request& request) {
  std::string channel_id(request.path_param("id"));
  auto body = co_await http::json_body<TalkAgentReplyReq>(request);
  if (!body) co_return std::move(body).error();
  std::string prompt(base::trim_white_space(body->prompt));
  if (prompt.empty()) co_return http::api_err(400, "Az üzenet nem lehet üres.");

  auto lookup = [vault = state.vault.clone(), channel_id]() mutable {
    return vault::get_talk_channel(vault, channel_id);
  };
  auto found = co_await blocking_task(std::move(lookup));
  if (!found || !*found || !**found) co_return http::api_err(404, kChannelMissing);
  const vault::TalkChannelDto& channel = ***found;
  // A private room hidden from this user is one the agent neither reads nor answers in.
  const LocalTalkIdentity identity = co_await resolve_local_identity(state);
  if (!can_identity_view_channel(channel, identity)) co_return http::api_err(404, kChannelMissing);

  agents::DispatchAgentReq dispatch_request{
      .agent_id = body->agent_id,
      .project_id = channel.project_id,
      .task_id = "",
      .talk_channel_id = channel_id,
      .title = "Murrowen válasz · " + channel.name,
      .prompt = std::move(prompt),
      .execute_live = body->execute_live,
  };
  auto dispatch = dispatch_agent_session(state, std::move(dispatch_request));
  auto result = co_await std::move(dispatch);
  if (!result) co_return http::api_err(400, result.error());
  co_return http::json_response(*result);
}

}  // namespace

VARMELLO_START_UP_CODE void mount_talk_agent_reply_route(RouteTable& table) {
  table.post("talk_agent_reply", "/api/talk/channels/{id}/agent-reply", talk_agent_reply_handler);
}

}  // namespace varmello::daemon
