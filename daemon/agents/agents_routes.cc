#include "daemon/agents/agents_routes.h"

#include <string>

#include "agents/model_call.h"
#include "base/start_up_code.h"
#include "daemon/agents/agent_context.h"
#include "daemon/agents/discovery_routes_internal.h"
#include "daemon/agents/models_routes_internal.h"
#include "daemon/agents/provider_routes_internal.h"
#include "daemon/agents/workforce_routes_internal.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/route_table.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/response.h"
#include "vault/agents/agents.h"

namespace varmello::daemon {

namespace {

constexpr unsigned kReadFailure = 500;
constexpr unsigned kWriteFailure = 400;

struct AgentSessionsQuery {
  std::optional<std::string> project_id;
};
VARMELLO_RECORD(AgentSessionsQuery, JDEF(project_id));

struct AgentDeleteAnswer {
  bool deleted = false;
  bool ok = true;
};
VARMELLO_RECORD(AgentDeleteAnswer, JREQ(deleted), JREQ(ok));

// Stores the agent; an endpoint address sent back as the list showed it keeps the stored one.
// The answer shows the address as the list does.
base::Result<vault::AgentDto> store_agent(vault::VaultManager& vault,
                                          vault::UpsertAgentReq record) {
  vault::AgentDto stored =
      TRY(vault::upsert_agent(vault, std::move(record), agents::is_listed_form_of));
  stored.endpoint_url = agents::listed_server_address(stored.endpoint_url);
  return stored;
}

}  // namespace

// The endpoint addresses are listed with their credentials masked (a user name's password, query
// values): the list reaches the page and whatever holds the token, and a model call reads the
// stored address itself.
http::HandlerResult agents_list_handler(AppState& state, http::Request&) {
  auto work = [vault =
                   state.vault.clone()]() mutable -> base::Result<std::vector<vault::AgentDto>> {
    return agents::listed_agents(TRY(vault::list_agents(vault)));
  };
  co_return co_await blocking_answer(std::move(work), kReadFailure);
}

http::HandlerResult agents_upsert_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<vault::UpsertAgentReq>(request);
  if (!body) co_return std::move(body).error();
  auto work = [vault = state.vault.clone(), record = std::move(*body)]() mutable {
    return store_agent(vault, std::move(record));
  };
  co_return co_await blocking_answer(std::move(work), kWriteFailure);
}

http::HandlerResult agents_update_handler(AppState& state, http::Request& request) {
  std::string id(request.path_param("id"));
  auto body = co_await http::json_body<vault::UpsertAgentReq>(request);
  if (!body) co_return std::move(body).error();
  body->id = std::move(id);
  auto work = [vault = state.vault.clone(), record = std::move(*body)]() mutable {
    return store_agent(vault, std::move(record));
  };
  co_return co_await blocking_answer(std::move(work), kWriteFailure);
}

http::HandlerResult agents_delete_handler(AppState& state, http::Request& request) {
  auto work =
      [vault = state.vault.clone(),
       id = std::string(request.path_param("id"))]() mutable -> base::Result<AgentDeleteAnswer> {
    return AgentDeleteAnswer{.deleted = TRY(vault::delete_agent(vault, id))};
  };
  co_return co_await blocking_answer(std::move(work), kReadFailure);
}

http::HandlerResult agent_sessions_list_handler(AppState& state, http::Request& request) {
  auto query = http::query<AgentSessionsQuery>(request);
  if (!query) co_return std::move(query).error();
  auto work = [vault = state.vault.clone(), project = std::move(query->project_id)]() mutable {
    return vault::list_agent_sessions(
        vault, project ? std::optional<std::string_view>(*project) : std::nullopt);
  };
  co_return co_await blocking_answer(std::move(work), kReadFailure);
}

http::HandlerResult agent_sessions_dispatch_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<agents::DispatchAgentReq>(request);
  if (!body) co_return std::move(body).error();
  auto dispatch = dispatch_agent_session(state, std::move(*body));
  auto result = co_await std::move(dispatch);
  if (!result) co_return http::api_err(400, result.error());
  co_return http::json_response(*result);
}

http::HandlerResult agent_sessions_ingest_tasks_handler(AppState& state, http::Request& request) {
  std::string id(request.path_param("id"));
  auto body = co_await http::json_body<agents::IngestAgentTasksReq>(request);
  if (!body) co_return std::move(body).error();
  auto ingest = ingest_agent_tasks(state, std::move(id), std::move(*body));
  auto result = co_await std::move(ingest);
  if (!result) co_return http::api_err(400, result.error());
  co_return http::json_response(*result);
}

void mount_talk_agent_reply_route(RouteTable& table);

VARMELLO_START_UP_CODE void mount_agents_routes(RouteTable& table) {
  mount_talk_agent_reply_route(table);
  table.get("agents_list", "/api/agents", agents_list_handler)
      .post("agents_upsert", "/api/agents", agents_upsert_handler)
      .put("agents_update", "/api/agents/{id}", agents_update_handler)
      .del("agents_delete", "/api/agents/{id}", agents_delete_handler)
      .get("agent_sessions_list", "/api/agent-sessions", agent_sessions_list_handler)
      .post("agent_sessions_dispatch", "/api/agent-sessions/dispatch",
            agent_sessions_dispatch_handler)
      .post("agent_sessions_ingest_tasks", "/api/agent-sessions/{id}/ingest-tasks",
            agent_sessions_ingest_tasks_handler);
  mount_discovery_routes(table);
  mount_models_routes(table);
  mount_workforce_routes(table);
  mount_provider_routes(table);
}

}  // namespace varmello::daemon
