#pragma once
// Handler tests of the API modules: the service's route table and router over an AppState on a
// temporary configuration, with no socket. A request goes through every layer (token check,
// routing, extractors) and the handler, on an io_context of the test.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "daemon/core/app_state.h"
#include "daemon/core/config.h"
#include "daemon/core/route_table.h"
#include "daemon/http/request.h"
#include "daemon/http/response.h"
#include "daemon/http/router.h"
#include "daemon/service/service_modules.h"

namespace varmello::daemon::testing {

inline constexpr std::string_view kRouteTestToken = "route-test-token";

class RouteHarness {
 public:
  explicit RouteHarness(const std::filesystem::path& config_dir) {
    DaemonConfig config = DaemonConfig::under(config_dir);
    config.api_token = std::string(kRouteTestToken);
    auto state = build_app_state(config, nullptr, nullptr);
    if (!state) throw std::runtime_error(state.error().to_string());
    state_.emplace(std::move(*state));
    attach_service_modules(*state_);
    auto router = build_router(service_route_table(), *state_,
                               RouterSettings{.api_token = std::string(kRouteTestToken)});
    if (!router) throw std::runtime_error(router.error().to_string());
    router_.emplace(std::move(*router));
  }

  AppState& state() { return *state_; }

  // One request with the token; a body is sent as JSON unless `headers` say otherwise.
  http::Response call(http::Method method, std::string target, std::string body = {},
                      http::Headers headers = {}) {
    headers.emplace_back("authorization", "Bearer " + std::string(kRouteTestToken));
    if (!body.empty() && !http::find_header(headers, "content-type")) {
      headers.emplace_back("content-type", "application/json");
    }
    http::Request request(method, std::move(target), std::move(headers), std::move(body));
    std::promise<http::Response> answer;
    boost::asio::co_spawn(context_, deliver(request, answer), boost::asio::detached);
    context_.restart();
    std::thread runner([this] { context_.run(); });
    auto result = answer.get_future().get();
    runner.join();
    return result;
  }
  http::Response get(std::string target) { return call(http::Method::get, std::move(target)); }
  http::Response post(std::string target, const nlohmann::json& body) {
    return call(http::Method::post, std::move(target), body.dump());
  }
  http::Response put(std::string target, const nlohmann::json& body) {
    return call(http::Method::put, std::move(target), body.dump());
  }
  http::Response del(std::string target) { return call(http::Method::delete_, std::move(target)); }

 private:
  boost::asio::awaitable<void> deliver(http::Request& request, std::promise<http::Response>& out) {
    out.set_value(co_await router_->handle(request));
  }
  boost::asio::io_context context_;
  std::optional<AppState> state_;
  std::optional<http::Router> router_;
};

// The body as JSON (null when it is not JSON).
inline nlohmann::json json_of(const http::Response& response) {
  return nlohmann::json::parse(response.body, nullptr, false);
}
inline std::string error_of(const http::Response& response) {
  auto body = json_of(response);
  return body.is_object() && body.contains("error") ? body["error"].get<std::string>() : "";
}

}  // namespace varmello::daemon::testing
