#include "sync/service/bridge_client.h"

#include <unistd.h>

#include "base/blocking.h"
#include "base/json.h"
#include "base/json_value_nlohmann.h"
#include "sync/config/settings.h"
#include "sync/service/bridge_http_internal.h"
#include "sync/service/listener_owner.h"

namespace varmello::sync {
namespace {

using detail::BridgeHttpReply;
using detail::BridgeHttpRequest;

// The listener's owner is checked before every request, so that a stranger that took the port
// after the probe gets no token either.
base::Result<BridgeHttpReply> checked_request(const BridgeTarget& target,
                                              const BridgeHttpRequest& request) {
  auto owner = check_listener_owner(target.options.port, target.options.owner());
  if (!owner) return std::move(owner.error());
  return detail::bridge_http(request);
}

BridgeHttpRequest request_for(const BridgeTarget& target, std::string method,
                              const std::string& path, std::chrono::milliseconds timeout) {
  BridgeHttpRequest request;
  request.method = std::move(method);
  request.url = target.url + path;
  request.token = target.token;
  request.timeout = timeout;
  return request;
}

template <class T>
base::Result<T> decode_reply(const std::string& text) {
  auto decoded = base::json::read_json<T>(text);
  if (!decoded) return base::Error::invalid(decoded.error().message());
  return std::move(*decoded);
}

// The message of a failed JSON POST: the reply's own "error" string when it has one.
std::string failed_post_message(const BridgeHttpReply& reply) {
  base::json::Value value;
  if (base::json::Value::parse(reply.text, value) && value.is_object()) {
    auto json = base::json::value_to_nlohmann(value);
    auto found = json.find("error");
    if (found != json.end() && found->is_string()) return found->get<std::string>();
  }
  return "Bridge HTTP " + detail::status_text(reply.status) + ": " + reply.text;
}

template <class T>
base::Result<T> post_json_blocking(const BridgeTarget& target, const std::string& path,
                                   const base::json::Value& body) {
  auto request = request_for(target, "POST", path, target.options.post_json_timeout);
  request.body = body.text();
  auto reply = checked_request(target, request);
  if (!reply) return std::move(reply.error());
  if (reply->status < 200 || reply->status > 299) {
    return base::Error::io(failed_post_message(*reply));
  }
  return decode_reply<T>(reply->text);
}

}  // namespace

std::string BridgeOptions::base_url() const { return "http://127.0.0.1:" + std::to_string(port); }

uid_t BridgeOptions::owner() const { return expected_owner.value_or(::getuid()); }

namespace {

boost::asio::awaitable<std::optional<BridgedState>> no_bridge() { co_return std::nullopt; }

std::optional<BridgedState> probe_blocking(const BridgeOptions& options, const Environment& env) {
  // The owner first: a stranger must not even learn that a token exists.
  if (!check_listener_owner(options.port, options.owner())) return std::nullopt;
  BridgeTarget target{options.base_url(), load_or_create_ui_token(env), options};
  auto request = request_for(target, "GET", "/api/dashboard", options.probe_timeout);
  auto reply = checked_request(target, request);
  if (!reply || reply->status < 200 || reply->status > 299) return std::nullopt;
  auto dashboard = decode_reply<BridgeDashboardDto>(reply->text);
  if (!dashboard) return std::nullopt;
  return BridgedState{std::move(target), std::move(dashboard->sync_dir)};
}

base::Result<BridgeDashboardDto> fetch_dashboard_blocking(const BridgeTarget& target) {
  auto request = request_for(target, "GET", "/api/dashboard", target.options.dashboard_timeout);
  auto reply = checked_request(target, request);
  if (!reply) return std::move(reply.error());
  // Only a 2xx answer carries the dashboard: a redirect is not followed, and its body is not
  // the service's record.
  if (reply->status < 200 || reply->status > 299) {
    return base::Error::io("HTTP status " + detail::status_text(reply->status) + " from " +
                           request.url);
  }
  return decode_reply<BridgeDashboardDto>(reply->text);
}

// Only a 2xx status is success: a redirect or any other answer did not carry out the command.
base::Result<void> post_empty_blocking(const BridgeTarget& target, const std::string& path) {
  auto request = request_for(target, "POST", path, target.options.post_empty_timeout);
  auto reply = checked_request(target, request);
  if (!reply) return std::move(reply.error());
  if (reply->status < 200 || reply->status > 299) {
    return base::Error::io("HTTP status " + detail::status_text(reply->status) + " from " +
                           request.url);
  }
  return {};
}

}  // namespace

// These are plain functions that hand their copies to the pool task: g++ 12 mishandles lambdas
// made inside a coroutine body.
boost::asio::awaitable<std::optional<BridgedState>> probe_v056_bridge(std::uint16_t daemon_port,
                                                                      BridgeOptions options,
                                                                      Environment env) {
  if (daemon_port == options.port) return no_bridge();
  return base::blocking([options, env] { return probe_blocking(options, env); });
}

boost::asio::awaitable<base::Result<BridgeDashboardDto>> fetch_bridged_dashboard(
    BridgeTarget target) {
  return base::blocking([target] { return fetch_dashboard_blocking(target); });
}

boost::asio::awaitable<base::Result<base::json::Value>> bridge_post_json(BridgeTarget target,
                                                                         std::string path,
                                                                         base::json::Value body) {
  return base::blocking(
      [target, path, body] { return post_json_blocking<base::json::Value>(target, path, body); });
}

boost::asio::awaitable<base::Result<BridgeKeySetResp>> bridge_post_key_set(BridgeTarget target,
                                                                           base::json::Value body) {
  return base::blocking([target, body] {
    return post_json_blocking<BridgeKeySetResp>(target, "/api/key/set", body);
  });
}

boost::asio::awaitable<base::Result<void>> bridge_post_empty(BridgeTarget target,
                                                             std::string path) {
  return base::blocking([target, path] { return post_empty_blocking(target, path); });
}

}  // namespace varmello::sync
