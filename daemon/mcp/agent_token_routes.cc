/*
 * Looks up, issues, lists and revokes the agents' MCP tokens. Vault calls run as blocking work on
 * a clone of the vault handle, and the coroutine awaits their outcome. Issuing and revoking write
 * an audit event once the vault call has succeeded and before they answer. The audit details and
 * log entries written here carry token ids or errors, not the token text.
 */
#include "daemon/mcp/agent_token_routes.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <vector>

#include "base/json.h"
#include "base/log.h"
#include "base/start_up_code.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/route_table.h"
#include "daemon/http/api_error.h"
#include "mcp/tool_defs.h"
#include "vault/mcp/agent_tokens.h"

namespace varmello::daemon {

namespace {

// The MCP view's list: what the tokens open (the tool count) and the live tokens, newest first.
struct McpAgentTokenListDto {
  std::uint64_t tool_count = 0;
  std::vector<vault::McpAgentTokenDto> tokens;
};
VARMELLO_RECORD(McpAgentTokenListDto, JREQ(tool_count), JREQ(tokens));

// Shared by the list and revoke routes, so both answer with the same shape.
base::Result<McpAgentTokenListDto> token_list(vault::VaultManager& vault) {
  return McpAgentTokenListDto{.tool_count = mcp::tool_defs().size(),
                              .tokens = TRY(vault::list_mcp_agent_tokens(vault))};
}

http::HandlerResult mcp_agent_tokens_list_handler(AppState& state, http::Request&) {
  // The lambda is mutable because the vault functions take the cloned handle by non-const
  // reference.
  auto work = [vault = state.vault.clone()]() mutable { return token_list(vault); };
  co_return co_await blocking_answer(std::move(work), 500);
}

http::HandlerResult mcp_agent_token_revoke_handler(AppState& state, http::Request& request) {
  std::string id(request.path_param("id"));
  auto work = [vault = state.vault.clone(),
               id]() mutable -> base::Result<std::optional<vault::McpAgentTokenDto>> {
    return vault::revoke_mcp_agent_token(vault, id);
  };
  auto revoked = co_await blocking_value(std::move(work), 500);
  if (!revoked) co_return std::move(revoked).error();
  // The vault call succeeded but matched no token, for example on a second revoke of one id: a
  // 404, and no audit event.
  if (!*revoked) {
    co_return http::api_err(404, "Nincs ilyen agent token. (No such agent token.)");
  }
  nlohmann::json details = {{"token_id", (*revoked)->id}};
  co_await record_audit_event(state.vault, "mcp_agent_token_revoked", (*revoked)->agent_id,
                              std::move(details));
  // The list is read after the revocation, so it no longer holds the revoked token. It needs its
  // own clone because the first went away with the earlier work.
  auto list = [vault = state.vault.clone()]() mutable { return token_list(vault); };
  co_return co_await blocking_answer(std::move(list), 500);
}

}  // namespace

boost::asio::awaitable<std::optional<std::string>> mcp_token_agent(AppState& state,
                                                                   std::string token) {
  // Only a text of the issued form is worth a look in the database.
  if (!token.starts_with(vault::kMcpAgentTokenPrefix)) co_return std::nullopt;
  auto work = [vault = state.vault.clone(), token = std::move(token)]() mutable {
    return vault::use_mcp_agent_token(vault, token);
  };
  auto found = co_await blocking_task(std::move(work));
  // The outcome has three layers: whether the task ran, whether the vault call succeeded, and
  // whether a token matched. The first two are failures and are logged, each with its own error.
  if (!found || !*found) {
    // Never the token itself: only that the lookup failed.
    base::log_warn(
        "MCP agent token lookup failed",
        {{"target", "mcp_audit"}, {"error", found ? found->error().to_string() : found.error()}});
    co_return std::nullopt;
  }
  // A token of the right form that matches nothing is an ordinary miss, so it returns none without
  // a warning.
  if (!**found) co_return std::nullopt;
  co_return (**found)->agent_id;
}

boost::asio::awaitable<base::Result<std::string>> issue_agent_token(AppState& state,
                                                                    std::string agent_id) {
  // The agent id is copied, not moved, because the audit event below still needs it.
  auto work = [vault = state.vault.clone(), agent_id]() mutable {
    return vault::issue_mcp_agent_token(vault, agent_id);
  };
  auto outcome = co_await blocking_task(std::move(work));
  // A task that did not run becomes an internal error; an error from the vault itself is passed on
  // unchanged below.
  if (!outcome) co_return base::Error::internal(outcome.error());
  if (!*outcome) co_return std::move(*outcome).error();
  vault::IssuedMcpAgentToken issued = std::move(**outcome);
  // Records the new token's id and what the vault reported as replaced; the token text goes only
  // to the caller.
  nlohmann::json details = {{"token_id", issued.record.id}, {"replaced", issued.replaced}};
  co_await record_audit_event(state.vault, "mcp_agent_token_issued", agent_id, std::move(details));
  co_return std::move(issued.token);
}

VARMELLO_START_UP_CODE void mount_mcp_agent_token_routes(RouteTable& table) {
  table.get("mcp_agent_tokens_list", "/api/mcp/agent-tokens", mcp_agent_tokens_list_handler)
      .returns<McpAgentTokenListDto>()
      .del("mcp_agent_token_revoke", "/api/mcp/agent-tokens/{id}", mcp_agent_token_revoke_handler)
      .returns<McpAgentTokenListDto>();
}

}  // namespace varmello::daemon
