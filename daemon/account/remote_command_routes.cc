// GET "/api/vurad/remote-commands" lists the account's commands at the cloud; POST
// "/api/vurad/remote-commands/poll" runs one poll-and-execute run at once.

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "auth/http_client.h"
#include "auth/service.h"
#include "daemon/account/account_handlers.h"
#include "daemon/account/cloud_calls.h"
#include "daemon/account/remote_commands.h"
#include "daemon/core/app_state.h"
#include "daemon/core/cloud_access.h"
#include "daemon/http/api_error.h"
#include "daemon/network/egress.h"

namespace varmello::daemon {

namespace {

constexpr std::string_view kListEgressService = "quendrial_vurad_remote_commands";
constexpr std::string_view kPollEgressService = "quendrial_vurad_remote_poll";
constexpr std::string_view kPollPurpose = "távoli webes parancsok lekéréséhez";

nlohmann::json commands_json(const std::vector<VuradRemoteCommandDto>& commands) {
  return nlohmann::json::parse(base::json::to_json(commands));
}

}  // namespace

http::HandlerResult vurad_remote_commands_handler(AppState& state, http::Request&) {
  const std::string url = state.cloud_base_url + std::string(kRemoteCommandsPath);
  if (auto refusal = enforce_outbound_egress(state, kListEgressService, url)) {
    co_return std::move(*refusal);
  }
  auto token = co_await state.auth->ensure_access_token();
  if (!token) {
    co_return free_json_response({{"commands", nlohmann::json::array()}, {"connected", false}});
  }
  auto client = auth::build_http_client(std::string(kAccountUserAgent), std::chrono::seconds(12));
  auto answer = co_await client.send(bearer_request("GET", url, token->view(), kListEgressService));
  token->wipe();
  if (!answer) {
    if (answer.error().egress_refusal) {
      co_return egress_refusal_response(*answer.error().egress_refusal);
    }
    co_return http::api_err(502, answer.error().text());
  }
  if (!answer->success()) {
    co_return http::api_err(502, "HTTP " + auth::status_with_reason(answer->status));
  }
  auto envelope = base::json::read_json<VuradRemoteCommandsEnvelope>(answer->body);
  std::vector<VuradRemoteCommandDto> commands;
  if (envelope) commands = std::move(envelope->commands);
  co_return free_json_response({{"commands", commands_json(commands)}, {"connected", true}});
}

http::HandlerResult vurad_remote_commands_poll_handler(AppState& state, http::Request&) {
  const std::string url = state.cloud_base_url + std::string(kRemoteCommandsPath);
  if (auto refusal = enforce_outbound_egress(state, kPollEgressService, url)) {
    co_return std::move(*refusal);
  }
  auto token = co_await acquire_vurad_access_token(state, std::string(kPollPurpose));
  if (!token) co_return std::move(token).error();
  auto client = auth::build_http_client(std::string(kAccountUserAgent), std::chrono::seconds(30));
  auto run = co_await poll_and_execute_remote_commands(state, client, *token);
  std::fill(token->begin(), token->end(), '\0');
  if (!run) co_return http::api_err(502, run.error());
  co_return free_json_response({{"commands", commands_json(run->commands)},
                                {"completed", run->completed},
                                {"failed", run->failed},
                                {"ok", true},
                                {"processed", run->processed}});
}

}  // namespace varmello::daemon
