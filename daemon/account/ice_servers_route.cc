// GET "/api/talk/ice-servers": the STUN and TURN servers of calls. The list the cloud (or the
// network mode's own service) hands out for the account, else one built from the network mode;
// never an error, and no call at all in the local-only mode or before the terms are accepted.

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "auth/http_client.h"
#include "auth/service.h"
#include "daemon/account/account_handlers.h"
#include "daemon/account/cloud_calls.h"
#include "daemon/core/app_state.h"
#include "daemon/core/network_environment.h"
#include "daemon/core/network_mode.h"
#include "daemon/network/egress.h"
#include "sync/config/sovereignty.h"

namespace varmello::daemon {

namespace {

constexpr std::string_view kIceEgressService = "quendrial_talk_ice";
// The two public STUN servers of the standard mode's fallback, primary first.
constexpr std::string_view kFallbackStunPrimary = "stun:stun.l.google.com:19302";
constexpr std::string_view kFallbackStunSecondary = "stun:stun1.l.google.com:19302";

// The list of `url`, or nothing when any step fails (the failure is not reported).
boost::asio::awaitable<std::optional<nlohmann::json>> fetch_ice_list(AppState& state,
                                                                     std::string url) {
  auto token = co_await state.auth->ensure_access_token();
  if (!token) co_return std::nullopt;
  auto client = auth::build_http_client(std::string(kAccountUserAgent), std::chrono::seconds(8));
  auto answer =
      co_await client.send(bearer_request("GET", std::move(url), token->view(), kIceEgressService));
  token->wipe();
  if (!answer || !answer->success()) co_return std::nullopt;
  auto value = parse_json_body(*answer);
  if (!value || !value->is_object() || !value->contains("iceServers")) co_return std::nullopt;
  co_return std::move(*value);
}

nlohmann::json sovereign_fallback(const sync::EffectiveSovereigntyEndpoints& endpoints,
                                  std::string_view mode) {
  nlohmann::json servers = nlohmann::json::array();
  if (!endpoints.stun_url.empty()) servers.push_back({{"urls", endpoints.stun_url}});
  if (endpoints.turn_url) servers.push_back({{"urls", *endpoints.turn_url}});
  return {{"iceServers", servers}, {"mode", mode}, {"source", "sovereign_stun_fallback"}};
}

}  // namespace

http::HandlerResult talk_ice_servers_handler(AppState& state, http::Request&) {
  // Until the terms are accepted the mode counts as local-only here too: the list is what the
  // page's call then reaches, and nothing leaves before the user has chosen.
  const sync::NetworkSovereigntyProfile profile =
      endpoint_network_profile(network_config_dir(state), process_network_environment());
  const sync::EffectiveSovereigntyEndpoints endpoints = profile.effective_endpoints();
  const std::string mode(sync::mode_text(endpoints.mode));
  switch (endpoints.mode) {
    case sync::NetworkSovereigntyMode::LocalOnly:
      co_return free_json_response(
          {{"iceServers", nlohmann::json::array()}, {"mode", mode}, {"source", "local_only"}});
    case sync::NetworkSovereigntyMode::Standard: {
      auto list = co_await fetch_ice_list(state, state.cloud_base_url + "/api/v1/ice-servers");
      if (list) {
        (*list)["mode"] = mode;
        (*list)["source"] = "veyrholt_turn";
        co_return free_json_response(*list);
      }
      co_return free_json_response(
          {{"iceServers", {{{"urls", kFallbackStunPrimary}}, {{"urls", kFallbackStunSecondary}}}},
           {"mode", mode},
           {"source", "google_stun"}});
    }
    case sync::NetworkSovereigntyMode::EuVeyrholt:
    case sync::NetworkSovereigntyMode::CustomSelfHosted:
      break;
  }
  if (!endpoints.ice_api_url.empty()) {
    auto list = co_await fetch_ice_list(state, endpoints.ice_api_url);
    if (list) {
      (*list)["mode"] = mode;
      (*list)["source"] = "sovereign_turn_api";
      co_return free_json_response(*list);
    }
  }
  co_return free_json_response(sovereign_fallback(endpoints, mode));
}

}  // namespace varmello::daemon
