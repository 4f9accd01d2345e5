// GET "/api/vurad/quota": the signed-in account's cloud storage quota, as the cloud reports
// it, with `connected` saying whether the cloud could be reached.

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "auth/http_client.h"
#include "auth/http_error.h"
#include "auth/service.h"
#include "daemon/account/account_handlers.h"
#include "daemon/account/cloud_calls.h"
#include "daemon/core/app_state.h"
#include "daemon/network/egress.h"

namespace varmello::daemon {

namespace {

constexpr std::string_view kQuotaEgressService = "quendrial_vurad_quota";

nlohmann::json not_connected(std::string error) {
  return {{"connected", false}, {"error", std::move(error)}};
}

}  // namespace

http::HandlerResult vurad_quota_handler(AppState& state, http::Request&) {
  const std::string url = state.cloud_base_url + "/api/v1/storage/quota";
  if (auto refusal = enforce_outbound_egress(state, kQuotaEgressService, url)) {
    co_return std::move(*refusal);
  }
  auto token = co_await state.auth->ensure_access_token();
  if (!token) {
    co_return free_json_response({{"connected", false}, {"quota", nullptr}});
  }
  auto client = auth::build_http_client(std::string(kAccountUserAgent), std::chrono::seconds(12));
  auto answer =
      co_await client.send(bearer_request("GET", url, token->view(), kQuotaEgressService));
  token->wipe();
  if (!answer) {
    if (answer.error().egress_refusal) {
      co_return egress_refusal_response(*answer.error().egress_refusal);
    }
    co_return free_json_response(not_connected(answer.error().text()));
  }
  if (!answer->success()) {
    co_return free_json_response(not_connected("HTTP " + auth::status_with_reason(answer->status)));
  }
  auto value = parse_json_body(*answer);
  if (!value) co_return free_json_response(not_connected("JSON parse error: " + value.error()));
  if (value->is_object()) (*value)["connected"] = true;
  co_return free_json_response(*value);
}

}  // namespace varmello::daemon
