// The answers of outside services to the connectors: one send through one connector channel to a
// real loopback server that answers with the input (Telegram, Slack, Teams, webhooks, the push
// gateway, Resend, Mailgun, Twilio, WhatsApp, and the Bot API's getMe and getUpdates), then the
// same bytes through the readers of Telegram update items and of MCP servers' replies.
//
// Input: one byte choosing the channel, one byte choosing the HTTP status, then the answer body.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "connect/dispatcher.h"
#include "connect/mcp_client.h"
#include "connect/telegram_bot_api.h"
#include "connect/telegram_updates.h"
#include "daemon/http/response.h"
#include "fuzz/fuzz_support.h"
#include "testing/loopback_server.h"
#include "vault/module_secrets.h"
#include "vault/vault_manager.h"

namespace {

using namespace varmello;
using nlohmann::json;
namespace http = daemon::http;

// Each input sets one process-wide answer, and a loopback server gives that answer to every
// request, whatever its path or method. The target stores status and body first, then runs one
// coroutine that makes a connector talk to that server, and last hands the same bytes directly to
// the parsers. Server, vault and stored secrets are built once, on first use, and shared by all
// later inputs. The mutex guards status and body, which the target writes and the server's handler
// reads.
struct Answer {
  std::mutex mutex;
  unsigned status = 200;
  std::string body;
};

Answer& answer() {
  static Answer current;
  return current;
}

testing::LoopbackServer& server() {
  static testing::LoopbackServer running(
      [](http::Request& request) -> boost::asio::awaitable<http::Response> {
        // The body is read before the lock is taken, so the mutex is not held while the coroutine
        // is suspended. A failed read is ignored and the request is answered all the same.
        auto ignored = co_await request.body();
        (void)ignored;
        std::lock_guard lock(answer().mutex);
        co_return http::json_text_response(answer().body, answer().status);
      });
  return running;
}

// An empty secret means that none is stored for the entry; TOKEN_URL inside config is a
// placeholder that channel_of fills in.
struct ChannelCase {
  const char* provider;
  const char* auth_mode;
  const char* config;
  const char* secret;
};

// Each sender's channel, as the senders' tests configure them; the endpoint is the server.
constexpr std::array<ChannelCase, 16> kChannels = {{
    {"telegram", "bot_token", R"({"default_chat_id":"-100"})", "123:SECRETTOKEN"},
    {"slack", "", "{}", ""},
    {"slack", "bot_token", R"({"slack_channel":"#ops"})", "xoxb-1"},
    {"teams", "", R"({"sub_auth_mode":"hmac_sha256"})", "card-key"},
    {"teams", "graph_oauth",
     R"({"team_id":"T1","channel_id":"C1","tenant_id":"t","client_id":"c"})", "secret"},
    {"webhook", "hmac_sha256", R"({"payload_format":"teams_card"})", "card-key"},
    {"webhook", "oauth2", R"({"oauth_token_url":"TOKEN_URL","oauth_client_id":"c"})", "cs"},
    {"webhook", "none", R"({"http_method":"get"})", ""},
    {"mobile_push", "ntfy_token", R"({"push_topic":"alerts","push_priority":"high"})", "nt"},
    {"email", "resend_api", R"({"email_from":"a@x.test","default_recipient":"b@x.test"})", "re"},
    {"email", "mailgun_api", R"({"mailgun_domain":"mg.x.test","default_recipient":"b@x.test"})",
     "key-1"},
    {"sms", "twilio", R"({"provider_account_id":"AC1","sender_number":"+1",
                         "default_recipient":"+2"})",
     "tw"},
    {"sms", "bearer", R"({"sender_number":"+1","default_recipient":"+2"})", "g"},
    {"whatsapp", "meta_cloud", R"({"wa_phone_id":"P1","default_recipient":"+2"})", "wa"},
    {"whatsapp", "bearer", R"({"default_recipient":"+2"})", "g"},
    {"api", "bearer", "{}", "tok"},
}};
// Beyond the channels: the Bot API's getMe and getUpdates.
constexpr std::size_t kCases = kChannels.size() + 2;

constexpr std::array<unsigned, 8> kStatuses = {200, 201, 202, 204, 400, 401, 429, 500};

struct Fixture {
  vault::VaultManager vault;
  connect::DispatchContext context;
  // Runs parallel to kChannels: slot i holds the vault id of entry i's secret, or stays empty when
  // the entry has none.
  std::array<std::string, kChannels.size()> secret_ids;
};

Fixture make_fixture() {
  auto opened = vault::VaultManager::open(fuzz::scratch_dir() / "vault");
  if (!opened) std::abort();
  // The server has to be running before the context is filled, since its URLs become the
  // providers' base addresses.
  const testing::LoopbackServer& at = server();
  Fixture made{.vault = *opened,
               .context = {.vault = *opened, .telegram_api_base = at.url("/tg")},
               .secret_ids = {}};
  connect::ProviderAddresses& addresses = made.context.addresses;
  addresses.slack_api_base = at.url("/slack");
  addresses.graph_base = at.url("/graph");
  addresses.entra_login_base = at.url("/login");
  addresses.email_api_endpoint = at.url("/emails");
  addresses.mailgun_us_base = at.url("/mg-us");
  addresses.mailgun_eu_base = at.url("/mg-eu");
  addresses.relay_us_base = at.url("/relay-us");
  addresses.relay_eu_base = at.url("/relay-eu");
  addresses.twilio_base = at.url("/twilio");
  addresses.meta_graph_base = at.url("/meta");
  for (std::size_t i = 0; i < kChannels.size(); ++i) {
    if (*kChannels[i].secret == '\0') continue;
    auto stored = vault::put_connect_secret(made.vault, "fuzz", kChannels[i].secret);
    if (!stored) std::abort();
    made.secret_ids[i] = stored->id;
  }
  return made;
}

Fixture& fixture() {
  static Fixture made = make_fixture();
  return made;
}

// Valid only for an index below kChannels.size(); the two Bot API cases have no channel.
vault::ConnectChannelDto channel_of(std::size_t index) {
  const ChannelCase& chosen = kChannels[index];
  std::string config = chosen.config;
  // The server's URL is known only at run time, so the constexpr table cannot contain it. The 9 is
  // the length of TOKEN_URL.
  if (const std::size_t at = config.find("TOKEN_URL"); at != std::string::npos) {
    config.replace(at, 9, server().url("/token"));
  }
  return {.id = "conn_fuzz",
          .name = "Fuzz",
          .provider = chosen.provider,
          .auth_mode = chosen.auth_mode,
          .vault_secret_key = fixture().secret_ids[index],
          .endpoint_url = server().url("/hook"),
          .config_json = std::move(config)};
}

// Indexes 0 to 15 send through kChannels, 16 calls getMe and 17 calls getUpdates.
boost::asio::awaitable<void> send_through(std::size_t index) {
  Fixture& fixed = fixture();
  if (index < kChannels.size()) {
    json metadata = {{"reply_to_telegram_message_id", 5}};
    auto sent = co_await connect::dispatch_connect_outbound(
        fixed.context, channel_of(index), "Alert", "Disk full", std::nullopt, metadata);
    // The answer may carry invalid UTF-8, on which dump throws by default; the replace handler
    // keeps that from counting as a crash.
    if (sent) (void)sent->provider_response.dump(-1, ' ', false, json::error_handler_t::replace);
  } else if (index == kChannels.size()) {
    auto bot = co_await connect::telegram_get_me(fixed.context.telegram_api_base, "123:TOKEN");
    (void)bot;
  } else {
    auto items =
        co_await connect::telegram_get_updates(fixed.context.telegram_api_base, "123:TOKEN", 7, 50);
    (void)items;
  }
}

// The readers of a getUpdates result's items and of an outside MCP server's reply.
void read_items(std::string_view body) {
  // With exceptions turned off, malformed JSON gives a discarded value instead of a throw.
  const json parsed = json::parse(body, nullptr, false);
  if (!parsed.is_discarded()) {
    // Accepts both the Bot API's envelope with a result and a bare array of items.
    const json* items = &parsed;
    if (parsed.is_object() && parsed.contains("result")) items = &parsed["result"];
    // Collected across the items of one input, so that a chat seen twice is merged into a list
    // that already holds it.
    std::vector<connect::TelegramDiscoveredChat> chats;
    if (items->is_array()) {
      for (const json& item : *items) {
        auto update = connect::parse_telegram_update_item(item, 1'700'000'000'000);
        if (!update) continue;
        // The metadata of an imported message: only updates that carry one are imported.
        if (update->inbound) (void)connect::telegram_inbound_metadata(*update);
        if (update->chat) connect::merge_discovered_chat(chats, *update->chat);
      }
    }
  }
  // Takes the raw text, so it runs even when the parse above failed.
  if (auto reply = connect::parse_mcp_jsonrpc_body(body)) {
    (void)connect::mcp_server_info(*reply, "name");
    (void)connect::mcp_tool_names(*reply);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Both selector bytes are needed, and size - 2 below would wrap around without this check. Two
  // bytes alone mean an empty answer body.
  if (size < 2) return 0;
  // With 18 cases, a first byte of 34 gives 34 % 18 = 16, which is getMe.
  const std::size_t index = data[0] % kCases;
  const std::string_view body = fuzz::as_text(data + 2, size - 2);
  {
    // The lock must end with this block: the handler needs the mutex to answer, and io.run() waits
    // for that answer.
    std::lock_guard lock(answer().mutex);
    answer().status = kStatuses[data[1] % kStatuses.size()];
    // Copied, because the fuzzer's buffer is valid only during this call while the answer outlives
    // it.
    answer().body = std::string(body);
  }
  boost::asio::io_context io;
  // Rethrowing carries an exception from the coroutine out through io.run(), so that it ends the
  // run as a crash instead of being lost.
  boost::asio::co_spawn(io, send_through(index), [](std::exception_ptr error) {
    if (error) std::rethrow_exception(error);
  });
  // The coroutine starts only here, and run() returns once it has finished.
  io.run();
  read_items(body);
  return 0;
}
