#pragma once
// Test fixture of the senders: one loopback server that records every request and answers with
// the test's reply, a vault for channel secrets, and a dispatch run to completion.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <strings.h>
#include <map>
#include <mutex>

#include "connect/dispatcher.h"
#include "daemon/http/response.h"
#include "testing/loopback_server.h"
#include "vault/module_secrets.h"
#include "vault/vault_test_support.h"

namespace varmello::connect {
namespace {

namespace http = daemon::http;

struct Captured {
  std::string method;
  std::string target;
  http::Headers headers;
  std::string body;

  std::string header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (strcasecmp(key.c_str(), std::string(name).c_str()) == 0) return value;
    }
    return "<none>";
  }
};

// One loopback server that records every request and answers with the test's reply.
class CaptureServer {
 public:
  CaptureServer()
      : server_([this](http::Request& request) -> boost::asio::awaitable<http::Response> {
          auto body = co_await request.body();
          std::lock_guard lock(mutex_);
          requests_.push_back({std::string(request.method_name()), std::string(request.target()),
                               request.headers(), body ? std::string(*body) : std::string()});
          const std::string target(request.target());
          for (const auto& [prefix, redirect] : redirects_) {
            if (target.starts_with(prefix)) {
              http::Response response = http::empty_response(redirect.first);
              response.set_header("location", redirect.second);
              co_return response;
            }
          }
          for (const auto& [prefix, answer] : by_path_) {
            if (target.starts_with(prefix)) {
              co_return http::json_text_response(answer.second, answer.first);
            }
          }
          co_return http::json_text_response(reply_, status_);
        }) {}

  void answer(unsigned status, std::string reply) {
    std::lock_guard lock(mutex_);
    status_ = status;
    reply_ = std::move(reply);
  }
  // Requests whose path starts with `prefix` get this answer instead.
  void answer_path(std::string prefix, unsigned status, std::string reply) {
    std::lock_guard lock(mutex_);
    by_path_[std::move(prefix)] = {status, std::move(reply)};
  }
  // Requests whose path starts with `prefix` are redirected to `location` with `status`.
  void redirect_path(std::string prefix, unsigned status, std::string location) {
    std::lock_guard lock(mutex_);
    redirects_[std::move(prefix)] = {status, std::move(location)};
  }
  std::vector<Captured> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::string url(std::string_view path) const { return server_.url(path); }

 private:
  std::mutex mutex_;
  unsigned status_ = 200;
  std::string reply_ = "{}";
  std::vector<Captured> requests_;
  std::map<std::string, std::pair<unsigned, std::string>> by_path_;
  std::map<std::string, std::pair<unsigned, std::string>> redirects_;
  varmello::testing::LoopbackServer server_;
};

class DispatcherTest : public vault::testing::VaultTest {
 protected:
  base::Result<OutboundDispatchResult> dispatch(const vault::ConnectChannelDto& channel,
                                                std::string subject, std::string body,
                                                nlohmann::json& metadata) {
    boost::asio::io_context io;
    DispatchContext context = context_for_test();
    auto future = boost::asio::co_spawn(
        io, dispatch_connect_outbound(context, channel, subject, body, std::nullopt, metadata),
        boost::asio::use_future);
    io.run();
    return future.get();
  }

  vault::ConnectChannelDto channel(std::string provider, std::string auth_mode, std::string config,
                                   std::string secret) {
    vault::ConnectChannelDto made{.id = "conn_t",
                                  .name = " Alerts ",
                                  .provider = std::move(provider),
                                  .auth_mode = std::move(auth_mode),
                                  .endpoint_url = server_.url("/hook"),
                                  .config_json = std::move(config)};
    if (!secret.empty()) {
      auto stored = vault::put_connect_secret(vault_, "test", secret);
      EXPECT_TRUE(stored) << stored.error();
      made.vault_secret_key = stored->id;
    }
    return made;
  }

  DispatchContext context_for_test() {
    DispatchContext context{.vault = vault_, .telegram_api_base = server_.url("/tg")};
    ProviderAddresses& at = context.addresses;
    at.slack_api_base = server_.url("/slack");
    at.graph_base = server_.url("/graph");
    at.entra_login_base = server_.url("/login");
    at.graph_default_scope = "https://graph.test/.default";
    at.adaptive_card_schema = "http://cards.test/schemas/adaptive-card.json";
    at.email_api_endpoint = server_.url("/emails");
    at.mailgun_us_base = server_.url("/mg-us");
    at.mailgun_eu_base = server_.url("/mg-eu");
    at.relay_us_base = server_.url("/relay-us");
    at.relay_eu_base = server_.url("/relay-eu");
    at.twilio_base = server_.url("/twilio");
    at.meta_graph_base = server_.url("/meta");
    context.trusted_attachment_path = trusted_attachment_;
    return context;
  }

  bool trusted_attachment_ = false;
  vault::VaultManager vault_ = open_vault();
  CaptureServer server_;
};

}  // namespace
}  // namespace varmello::connect
