// The outbound dispatcher's overhead per message: the settings read, the secret read from the
// vault, the request built and signed, and the send to a loopback capture server, for 1,000
// messages of each provider kind one after another. Reports p50 and p99 per kind; the goal is a
// p99 under 25 ms on loopback for every kind.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/ids.h"
#include "connect/dispatcher.h"
#include "daemon/http/response.h"
#include "testing/loopback_server.h"
#include "vault/module_secrets.h"
#include "vault/vault_manager.h"

namespace {

using namespace varmello;

constexpr int kMessages = 1000;
constexpr double kGoalP99Ms = 25.0;

// One row of the table in main. The label is only printed; an empty secret means that nothing is
// stored in the vault for that kind.
struct Kind {
  const char* label;
  std::string provider, auth_mode, config, secret;
};

// Sends the messages strictly in turn, each awaited before the next starts, and returns one time
// in milliseconds per message. An empty vector signals failure. The context is held by reference
// and must outlive the coroutine, while the channel is the coroutine's own copy.
boost::asio::awaitable<std::vector<double>> run_kind(const connect::DispatchContext& context,
                                                     vault::ConnectChannelDto channel) {
  std::vector<double> runs;
  runs.reserve(kMessages);
  for (int k = 0; k < kMessages; ++k) {
    // Made anew for each message and before the clock starts, so building it isn't counted.
    nlohmann::json metadata = nlohmann::json::object();
    const auto start = std::chrono::steady_clock::now();
    auto sent = co_await connect::dispatch_connect_outbound(
        context, channel, "Alert", "Disk 95% on host-a", std::nullopt, metadata);
    runs.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    // Two cases fail: the call returned an error, or it succeeded but reported no delivery. Either
    // one drops the times gathered so far, so a partial run never yields percentiles.
    if (!sent || !sent->delivered) {
      std::fprintf(stderr, "%s: %s\n", channel.provider.c_str(),
                   sent ? "not delivered" : sent.error().message().c_str());
      co_return std::vector<double>();
    }
  }
  co_return runs;
}

}  // namespace

int main() {
  const auto dir = std::filesystem::temp_directory_path() / ("dispatch-bench-" + base::random_hex(8));
  auto opened = vault::VaultManager::open(dir);
  if (!opened) {
    std::fprintf(stderr, "vault: %s\n", opened.error().message().c_str());
    return 1;
  }
  vault::VaultManager vault = std::move(*opened);
  // Reads the whole body before answering, then picks the reply by path prefix, since the Slack
  // and Telegram replies differ in shape from the plain id that every other path gets.
  varmello::testing::LoopbackServer capture(
      [](daemon::http::Request& request) -> boost::asio::awaitable<daemon::http::Response> {
        (void)co_await request.body();
        const std::string target(request.target());
        if (target.starts_with("/slack")) co_return daemon::http::json_text_response(R"({"ok":true,"ts":"1.1"})");
        if (target.starts_with("/tg")) {
          co_return daemon::http::json_text_response(
              R"({"ok":true,"result":{"message_id":1,"chat":{"id":-100,"title":"Ops"}}})");
        }
        co_return daemon::http::json_text_response(R"({"id":"m-1"})");
      });
  // The context gets its own handle through clone because the loop below goes on storing secrets
  // through the local vault; dispatches must see what was stored there.
  connect::DispatchContext context{.vault = vault.clone(), .telegram_api_base = capture.url("/tg")};
  // These bases point the provider APIs at the capture server, so that the bench measures loopback
  // and not the public services.
  context.addresses.slack_api_base = capture.url("/slack");
  context.addresses.email_api_endpoint = capture.url("/emails");
  context.addresses.relay_eu_base = capture.url("/relay");
  context.addresses.twilio_base = capture.url("/twilio");
  context.addresses.meta_graph_base = capture.url("/meta");

  // Provider and auth_mode together choose the case: slack appears once with an empty mode and no
  // secret, and once with bot_token and a secret.
  const Kind kinds[] = {
      {"telegram", "telegram", "bot_token", R"({"default_chat_id":"-100"})", "123:ABC"},
      {"webhook hmac", "webhook", "hmac_sha256", "{}", "sig-key"},
      {"push", "mobile_push", "ntfy_token", R"({"push_topic":"alerts"})", "tok"},
      {"slack webhook", "slack", "", "{}", ""},
      {"slack bot", "slack", "bot_token", R"({"slack_channel":"C1"})", "xoxb-1"},
      {"teams webhook", "teams", "", R"({"sub_auth_mode":"bearer"})", "tok"},
      {"email api", "email", "resend_api", R"({"email_from":"a@x","default_recipient":"b@x"})", "re_1"},
      {"mailgun", "email", "mailgun_api", R"({"mailgun_domain":"mg.x","default_recipient":"b@x"})", "key-1"},
      {"sms gateway", "sms", "", R"({"sender_number":"+1","default_recipient":"+2"})", ""},
      {"twilio", "sms", "twilio", R"({"provider_account_id":"AC1","sender_number":"+1","default_recipient":"+2"})", "tw"},
      {"whatsapp gateway", "whatsapp", "", R"({"default_recipient":"+2"})", ""},
      {"whatsapp cloud", "whatsapp", "meta_cloud", R"({"wa_phone_id":"P1","default_recipient":"+2"})", "wa"},
  };
  bool missed = false;
  for (const Kind& kind : kinds) {
    // Telegram gets no endpoint of its own and is reached through telegram_api_base; every other
    // kind gets the capture server's /hook address.
    vault::ConnectChannelDto channel{.id = "conn_bench",
                                     .name = "Bench",
                                     .provider = kind.provider,
                                     .auth_mode = kind.auth_mode,
                                     .endpoint_url = kind.provider == "telegram" ? "" : capture.url("/hook"),
                                     .config_json = kind.config};
    if (!kind.secret.empty()) {
      auto stored = vault::put_connect_secret(vault, "bench", kind.secret);
      if (!stored) {
        std::fprintf(stderr, "secret: %s\n", stored.error().message().c_str());
        return 1;
      }
      // The channel refers to the secret by the id the vault returned, not by the name "bench",
      // which is the same for every kind.
      channel.vault_secret_key = stored->id;
    }
    // A new context for each kind, because an io_context that has run out of work stays stopped
    // until it is restarted.
    boost::asio::io_context io;
    auto future = boost::asio::co_spawn(io, run_kind(context, channel), boost::asio::use_future);
    // Runs the coroutine on this thread and returns once it has finished, so the get below doesn't
    // wait; it would rethrow an exception that escaped the coroutine.
    io.run();
    std::vector<double> runs = future.get();
    if (runs.empty()) return 1;
    std::sort(runs.begin(), runs.end());
    const double p50 = runs[runs.size() / 2];
    // With 1,000 sorted times this is index 990, which leaves nine slower sends above it; the p50
    // is index 500.
    const double p99 = runs[runs.size() * 99 / 100];
    std::printf("%-17s %d messages: p50 %.3f ms, p99 %.3f ms\n", kind.label, kMessages, p50, p99);
    // Only noted here, so the remaining kinds are still measured and printed before the exit
    // status is decided.
    if (p99 >= kGoalP99Ms) missed = true;
  }
  std::filesystem::remove_all(dir);
  if (missed) {
    std::printf("MISSED: a provider kind's p99 is %.0f ms or more\n", kGoalP99Ms);
    return 1;
  }
  std::printf("goal met: every kind's p99 under %.0f ms\n", kGoalP99Ms);
  return 0;
}
