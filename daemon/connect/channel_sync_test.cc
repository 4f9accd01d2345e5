// Inbound Telegram through the poller, the sync route and the test route against a fake Bot API
// on loopback, the Slack pull, and the channel test route's checks: HTTP endpoints, a real SMTP
// server's greeting, a SIP listener, and the local-only refusals.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "base/eventually_test_support.h"
#include "base/file_io.h"
#include "base/process.h"
#include "base/sandbox_test_support.h"
#include "daemon/connect/inbound_hook.h"
#include "daemon/connect/telegram_poller.h"
#include "daemon/core/route_test_support.h"
#include "daemon/http/response.h"
#include "testing/child_process.h"
#include "testing/loopback_server.h"
#include "vault/audit_chain.h"

namespace varmello::daemon::testing {
namespace {

using varmello::base::testing::TempDir;

// A Bot API that serves getMe and, from getUpdates, every queued update from the asked offset.
class FakeBotApi {
 public:
  FakeBotApi()
      : server_([this](http::Request& request) -> boost::asio::awaitable<http::Response> {
          const std::string target(request.target());
          std::lock_guard lock(mutex_);
          if (target.find("/bot123:ABC/") == std::string::npos) {
            co_return http::json_text_response(R"({"ok":false,"description":"Unauthorized"})", 401);
          }
          if (target.ends_with("/getMe")) {
            co_return http::json_text_response(
                R"({"ok":true,"result":{"id":42,"first_name":"Ops Bot","username":"opsbot"}})");
          }
          ++polls_;
          std::int64_t offset = 0;
          if (auto at = target.find("&offset="); at != std::string::npos) {
            offset = std::stoll(target.substr(at + 8));
          }
          offsets_.push_back(offset);
          nlohmann::json result = nlohmann::json::array();
          for (const auto& update : updates_) {
            if (update["update_id"].get<std::int64_t>() >= offset) result.push_back(update);
          }
          co_return http::json_text_response(
              nlohmann::json{{"ok", true}, {"result", result}}.dump());
        }) {}

  void queue(nlohmann::json update) {
    std::lock_guard lock(mutex_);
    updates_.push_back(std::move(update));
  }
  int polls() {
    std::lock_guard lock(mutex_);
    return polls_;
  }
  std::int64_t last_offset() {
    std::lock_guard lock(mutex_);
    return offsets_.empty() ? -1 : offsets_.back();
  }
  std::string url() const { return server_.url("/"); }

 private:
  std::mutex mutex_;
  std::vector<nlohmann::json> updates_;
  std::vector<std::int64_t> offsets_;
  int polls_ = 0;
  varmello::testing::LoopbackServer server_;
};

nlohmann::json text_update(std::int64_t id, std::string text) {
  return {{"update_id", id},
          {"message",
           {{"message_id", id * 10},
            {"date", 1700000000},
            {"chat", {{"id", -100}, {"type", "group"}, {"title", "Ops"}}},
            {"from", {{"id", 7}, {"first_name", "Ann"}, {"username", "ann"}}},
            {"text", std::move(text)}}}};
}

class ChannelSyncTest : public ::testing::Test {
 protected:
  ~ChannelSyncTest() override { set_connect_inbound_hook({}); }

  std::string make_channel(nlohmann::json body) {
    auto created = json_of(api_.post("/api/connect/channels", body));
    EXPECT_EQ(created["ok"], true) << created;
    return created["channel"]["id"].get<std::string>();
  }
  nlohmann::json messages(const std::string& id) {
    return json_of(api_.get("/api/connect/channels/" + id + "/messages?limit=500"));
  }
  nlohmann::json config_of(const std::string& id) {
    for (const auto& channel : json_of(api_.get("/api/connect/channels"))) {
      if (channel["id"] == id)
        return nlohmann::json::parse(channel["config_json"].get<std::string>());
    }
    return nullptr;
  }
  bool poll_once() {
    boost::asio::io_context io;
    auto done =
        boost::asio::co_spawn(io, run_telegram_poll_pass(api_.state()), boost::asio::use_future);
    io.run();
    return done.get();
  }
  nlohmann::json test_channel(const std::string& id) {
    return json_of(api_.post("/api/connect/channels/" + id + "/test", nlohmann::json::object()));
  }

  TempDir config_;
  RouteHarness api_{config_.path()};
};

TEST_F(ChannelSyncTest, TelegramUpdatesAreImportedOnceWhateverRunsAtTheSameTime) {
  FakeBotApi bot;
  std::atomic<int> hooked = 0;
  std::mutex hooked_mutex;
  std::vector<std::string> commands;
  set_connect_inbound_hook(
      [&](AppState&, ConnectInboundMessage message) -> boost::asio::awaitable<void> {
        ++hooked;
        std::lock_guard lock(hooked_mutex);
        commands.push_back(message.command + "|" + message.command_args + "|" +
                           message.provider_message_id);
        co_return;
      });
  for (int k = 1; k <= 6; ++k) bot.queue(text_update(k, "hello " + std::to_string(k)));
  bot.queue({{"update_id", 7}, {"callback_query", {{"id", "x"}}}});
  bot.queue({{"update_id", 8},
             {"message",
              {{"chat", {{"id", -100}, {"title", "Ops"}}},
               {"from", {{"is_bot", true}}},
               {"text", "from a bot"}}}});
  const std::string id = make_channel({{"name", "Bot"},
                                       {"provider", "telegram"},
                                       {"auth_mode", "bot_token"},
                                       {"secret_value", "123:ABC"},
                                       {"endpoint_url", bot.url()}});

  // The poller, the sync route and the test route, each several times at once.
  ASSERT_EQ(api_.post("/api/terms/accept", nlohmann::json::object()).status, 200u);
  std::vector<std::thread> runs;
  std::atomic<int> failures = 0;
  for (int k = 0; k < 3; ++k) {
    runs.emplace_back([&] {
      if (api_.post("/api/connect/channels/" + id + "/sync", nlohmann::json::object()).status !=
          200)
        ++failures;
    });
    runs.emplace_back([&] {
      if (test_channel(id)["ok"] != true) ++failures;
    });
    runs.emplace_back([&] { poll_once(); });
  }
  for (auto& run : runs) run.join();
  EXPECT_EQ(failures.load(), 0);
  auto stored = messages(id);
  ASSERT_EQ(stored.size(), 6u) << stored;
  std::set<std::string> bodies;
  for (const auto& message : stored) {
    bodies.insert(message["body"].get<std::string>());
    EXPECT_EQ(message["direction"], "inbound");
    EXPECT_EQ(message["sender_label"], "Ann (@ann)");
    EXPECT_EQ(message["subject"], "Ops");
  }
  EXPECT_EQ(bodies.size(), 6u);
  EXPECT_LE(hooked.load(), 6);  // the test route hands nothing on

  auto config = config_of(id);
  EXPECT_EQ(config["last_update_id"], 8);
  EXPECT_EQ(config["bot_username"], "@opsbot");
  EXPECT_EQ(config["default_chat_id"], "-100");
  EXPECT_EQ(config["discovered_chats"].size(), 1u);

  // The offset moves on; the sync route hands a new message to the hook, the test route not.
  hooked = 0;
  bot.queue(text_update(9, "/Deploy@opsbot  web  now "));
  auto synced =
      json_of(api_.post("/api/connect/channels/" + id + "/sync", nlohmann::json::object()));
  EXPECT_EQ(bot.last_offset(), 9);
  EXPECT_EQ(synced["imported_count"], 1);
  EXPECT_EQ(synced["bot"]["username"], "opsbot");
  ASSERT_EQ(synced["new_messages"].size(), 1u);
  EXPECT_EQ(hooked.load(), 1);
  EXPECT_EQ(commands.back(), "/deploy|web  now|90");
  bot.queue(text_update(10, "quiet"));
  auto tested = test_channel(id);
  EXPECT_EQ(tested["detail"],
            "Telegram bot hitelesítve: Ops Bot (@opsbot) · 1 felderített chat · 1 új üzenet "
            "szinkronizálva.");
  EXPECT_EQ(hooked.load(), 1);
  EXPECT_EQ(messages(id).size(), 8u);

  // Local-only: no pass, no request.
  const int polls = bot.polls();
  ASSERT_EQ(api_.put("/api/network/sovereignty", {{"mode", "local_only"}}).status, 200u);
  EXPECT_FALSE(poll_once());
  EXPECT_EQ(bot.polls(), polls);
}

// A save made after a pull moved the position on, with settings read before it, changes the
// settings and keeps the pull's position and chats when it leaves them out, with or without a
// new credential (whose second write merges with the row as stored then): the next pull asks
// Telegram for what follows it. A position the save gives itself is stored as given.
TEST_F(ChannelSyncTest, ASaveWithSettingsReadBeforeAPullKeepsThePullsPosition) {
  FakeBotApi bot;
  bot.queue(text_update(1, "first"));
  const std::string id = make_channel({{"name", "Bot"},
                                       {"provider", "telegram"},
                                       {"auth_mode", "bot_token"},
                                       {"secret_value", "123:ABC"},
                                       {"endpoint_url", bot.url()}});
  auto sync = [&] {
    return json_of(api_.post("/api/connect/channels/" + id + "/sync", nlohmann::json::object()));
  };
  ASSERT_EQ(sync()["imported_count"], 1);
  const nlohmann::json opened = config_of(id);
  ASSERT_EQ(opened["last_update_id"], 1) << opened;

  bot.queue(text_update(2, "second"));
  bot.queue(text_update(3, "third"));
  ASSERT_EQ(sync()["imported_count"], 2);
  for (const bool new_secret : {false, true}) {
    SCOPED_TRACE(new_secret ? "with a new credential" : "settings only");
    nlohmann::json edited = opened;
    edited.erase("last_update_id");
    edited.erase("discovered_chats");
    edited["default_chat_id"] = new_secret ? "-300" : "-200";
    nlohmann::json body = {{"name", "Bot"},
                           {"provider", "telegram"},
                           {"auth_mode", "bot_token"},
                           {"endpoint_url", bot.url()},
                           {"config_json", edited.dump()}};
    if (new_secret) body["secret_value"] = "123:ABC";
    auto saved = api_.put("/api/connect/channels/" + id, body);
    ASSERT_EQ(saved.status, 200u) << saved.body;
    const nlohmann::json stored = config_of(id);
    EXPECT_EQ(stored["default_chat_id"], edited["default_chat_id"]);
    EXPECT_EQ(stored["last_update_id"], 3) << stored;
  }

  auto next = sync();
  EXPECT_EQ(bot.last_offset(), 4);
  EXPECT_EQ(next["total_updates_seen"], 0) << next;
  EXPECT_EQ(messages(id).size(), 3u);

  nlohmann::json reset = config_of(id);
  reset["last_update_id"] = 1;
  auto saved = api_.put("/api/connect/channels/" + id, {{"name", "Bot"},
                                                        {"provider", "telegram"},
                                                        {"auth_mode", "bot_token"},
                                                        {"endpoint_url", bot.url()},
                                                        {"config_json", reset.dump()}});
  ASSERT_EQ(saved.status, 200u) << saved.body;
  EXPECT_EQ(config_of(id)["last_update_id"], 1);
}

// An update counts as imported by its own id only: an update whose id is the start of an
// imported one's digits (Telegram numbers updates afresh after a quiet week, and a user may
// reset the position) is a new message, not a copy.
TEST_F(ChannelSyncTest, AnUpdateIdThatPrefixesAnImportedOneIsStillImported) {
  FakeBotApi bot;
  bot.queue(text_update(123, "first"));
  const std::string id = make_channel({{"name", "Bot"},
                                       {"provider", "telegram"},
                                       {"auth_mode", "bot_token"},
                                       {"secret_value", "123:ABC"},
                                       {"endpoint_url", bot.url()}});
  auto sync = [&] {
    return json_of(api_.post("/api/connect/channels/" + id + "/sync", nlohmann::json::object()));
  };
  ASSERT_EQ(sync()["imported_count"], 1);
  nlohmann::json reset = config_of(id);
  reset["last_update_id"] = 0;
  ASSERT_EQ(api_.put("/api/connect/channels/" + id, {{"name", "Bot"},
                                                     {"provider", "telegram"},
                                                     {"auth_mode", "bot_token"},
                                                     {"endpoint_url", bot.url()},
                                                     {"config_json", reset.dump()}})
                .status,
            200u);
  for (std::int64_t update : {12, 1, 1234}) bot.queue(text_update(update, std::to_string(update)));

  auto again = sync();
  EXPECT_EQ(again["total_updates_seen"], 4) << again;
  EXPECT_EQ(again["imported_count"], 3) << again;
  std::set<std::string> bodies;
  for (const auto& message : messages(id)) bodies.insert(message["body"].get<std::string>());
  EXPECT_EQ(bodies, (std::set<std::string>{"first", "12", "1", "1234"}));
  EXPECT_EQ(sync()["imported_count"], 0);
}

TEST_F(ChannelSyncTest, ABotApiThatSendsMoreThanAPageHasTheRestTakenByTheNextRun) {
  // The fake answers every queued update from the offset, whatever the limit asked.
  FakeBotApi bot;
  for (std::int64_t update = 1; update <= 130; ++update) {
    bot.queue(text_update(update, "m" + std::to_string(update)));
  }
  const std::string id = make_channel({{"name", "Bot"},
                                       {"provider", "telegram"},
                                       {"auth_mode", "bot_token"},
                                       {"secret_value", "123:ABC"},
                                       {"endpoint_url", bot.url()}});
  auto sync = [&] {
    return json_of(api_.post("/api/connect/channels/" + id + "/sync", nlohmann::json::object()));
  };
  auto first = sync();
  EXPECT_EQ(first["imported_count"], 100) << first.dump().substr(0, 300);
  EXPECT_EQ(config_of(id)["last_update_id"], 100);
  auto second = sync();
  EXPECT_EQ(second["imported_count"], 30);
  EXPECT_EQ(bot.last_offset(), 101);
  EXPECT_EQ(messages(id).size(), 130u);
}

TEST_F(ChannelSyncTest, TheHighestUpdateIdIsAskedForAgainRatherThanOverflowing) {
  FakeBotApi bot;
  constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();
  nlohmann::json update = text_update(1, "last");
  update["update_id"] = kHighest;
  bot.queue(std::move(update));
  const std::string id = make_channel({{"name", "Bot"},
                                       {"provider", "telegram"},
                                       {"auth_mode", "bot_token"},
                                       {"secret_value", "123:ABC"},
                                       {"endpoint_url", bot.url()}});
  auto sync = [&] {
    return json_of(api_.post("/api/connect/channels/" + id + "/sync", nlohmann::json::object()));
  };
  EXPECT_EQ(sync()["imported_count"], 1);
  EXPECT_EQ(sync()["imported_count"], 0);
  EXPECT_EQ(bot.last_offset(), kHighest);
}

TEST_F(ChannelSyncTest, TelegramFailuresMarkTheChannel) {
  FakeBotApi bot;
  const std::string id = make_channel({{"name", "Bot"},
                                       {"provider", "telegram"},
                                       {"secret_value", "999:WRONG"},
                                       {"endpoint_url", bot.url()}});
  auto refused = api_.post("/api/connect/channels/" + id + "/sync", nlohmann::json::object());
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(error_of(refused), "Telegram API hiba (HTTP 401): Unauthorized");
  auto tested = test_channel(id);
  EXPECT_EQ(tested["ok"], false);
  EXPECT_EQ(tested["status"], "error");
  EXPECT_EQ(api_.post("/api/connect/channels/nope/sync", nlohmann::json::object()).status, 404u);
  EXPECT_EQ(api_.post("/api/connect/channels/nope/test", nlohmann::json::object()).status, 404u);
  const std::string other = make_channel({{"name", "Fax"}, {"provider", "Telegram"}});
  auto nothing =
      json_of(api_.post("/api/connect/channels/" + other + "/sync", nlohmann::json::object()));
  EXPECT_EQ(nothing["imported_count"], 0);
}

TEST_F(ChannelSyncTest, TelegramProbeListsChatsAndStoresNothing) {
  FakeBotApi bot;
  bot.queue(text_update(1, "hi"));
  bot.queue({{"update_id", 2}, {"my_chat_member", {{"chat", {{"id", -200}, {"title", "Group"}}}}}});
  bot.queue(text_update(3, "again"));
  auto probe = [&](nlohmann::json body) { return api_.post("/api/connect/telegram/probe", body); };
  auto typed = json_of(probe({{"secret_value", " 123:ABC "}, {"endpoint_url", bot.url()}}));
  EXPECT_EQ(typed["bot"]["username"], "opsbot");
  ASSERT_EQ(typed["discovered_chats"].size(), 2u) << typed;
  EXPECT_EQ(typed["discovered_chats"][0]["chat_id"], "-200");
  EXPECT_EQ(bot.last_offset(), 0);  // no offset: nothing confirmed

  const std::string id = make_channel({{"name", "Bot"},
                                       {"provider", "telegram"},
                                       {"secret_value", "123:ABC"},
                                       {"endpoint_url", bot.url()}});
  auto saved = json_of(probe({{"channel_id", id}}));
  EXPECT_EQ(saved["ok"], true) << saved;
  EXPECT_TRUE(messages(id).empty());
  EXPECT_FALSE(config_of(id).contains("last_update_id"));

  const std::string bare = make_channel({{"name", "Bare"}, {"provider", "telegram"}});
  auto missing = probe({{"channel_id", bare}});
  EXPECT_EQ(missing.status, 400u);
  EXPECT_EQ(error_of(missing),
            "Add meg a Bot Tokent (@BotFather), vagy mentsd el előbb a csatornát.");
  auto wrong = probe({{"secret_value", "9:X"}, {"endpoint_url", bot.url()}});
  EXPECT_EQ(error_of(wrong), "Telegram API hiba (HTTP 401): Unauthorized");
}

TEST_F(ChannelSyncTest, ThePollerLoopImportsAndStopsWithTheFlag) {
  FakeBotApi bot;
  bot.queue(text_update(1, "polled"));
  const std::string id = make_channel({{"name", "Bot"},
                                       {"provider", "telegram"},
                                       {"secret_value", "123:ABC"},
                                       {"endpoint_url", bot.url()}});
  make_channel({{"name", "Quiet"},
                {"provider", "telegram"},
                {"secret_value", "123:ABC"},
                {"endpoint_url", bot.url()},
                {"config_json", R"({"poll_enabled":false})"}});
  ASSERT_EQ(api_.post("/api/terms/accept", nlohmann::json::object()).status, 200u);
  boost::asio::io_context io;
  StopFlag stop;
  auto done = boost::asio::co_spawn(io, telegram_poller_loop().run(api_.state(), stop),
                                    boost::asio::use_future);
  std::thread runner([&] { io.run(); });
  EXPECT_TRUE(base::testing::eventually([&] { return messages(id).size() == 1; },
                                        std::chrono::seconds(60)));
  stop.raise();
  EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  runner.join();
  EXPECT_EQ(messages(id)[0]["body"], "polled");
}

// Until the terms are accepted every outside call is refused, as in the local-only mode, so the
// poller makes no pass: no request to the Bot API, and no refusal logged and audited for each
// channel every few seconds. Once they are accepted it polls.
TEST_F(ChannelSyncTest, ThePollerWaitsForTheTerms) {
  FakeBotApi bot;
  bot.queue(text_update(1, "after the terms"));
  const std::string local = make_channel({{"name", "Bot"},
                                          {"provider", "telegram"},
                                          {"secret_value", "123:ABC"},
                                          {"endpoint_url", bot.url()}});
  const std::string outside = make_channel({{"name", "Public"},
                                            {"provider", "telegram"},
                                            {"secret_value", "123:ABC"},
                                            {"endpoint_url", "https://203.0.113.9"}});
  auto blocked = [&] {
    return json_of(api_.get("/api/network/egress-audit"))["blocked_count"].get<int>();
  };
  for (int pass = 0; pass < 3; ++pass) EXPECT_FALSE(poll_once());
  EXPECT_EQ(bot.polls(), 0);
  EXPECT_EQ(blocked(), 0);
  EXPECT_TRUE(messages(local).empty());

  // The public address is never asked, then or now.
  ASSERT_EQ(api_.del("/api/connect/channels/" + outside).status, 200u);
  ASSERT_EQ(api_.post("/api/terms/accept", nlohmann::json::object()).status, 200u);
  EXPECT_TRUE(poll_once());
  ASSERT_EQ(messages(local).size(), 1u);
  EXPECT_EQ(messages(local)[0]["body"], "after the terms");
}

// Listens on loopback without ever accepting: a connection still completes.
struct TcpListener {
  TcpListener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 8);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  ~TcpListener() { ::close(fd); }
  int fd = -1;
  std::uint16_t port = 0;
};

constexpr std::string_view kSmtpServer = R"(
import signal, socket
from aiosmtpd.controller import Controller
from aiosmtpd.handlers import Sink
probe = socket.socket()
probe.bind(("127.0.0.1", 0))
port = probe.getsockname()[1]
probe.close()
controller = Controller(Sink(), hostname="127.0.0.1", port=port, server_hostname="mx.quendrial.test")
controller.start()
print("PORT %d" % port, flush=True)
signal.pause()
)";

// Two receivers on loopback built on Python's http.server: one takes only POST (HEAD gets the
// server's 501 "Unsupported method"), the other answers HEAD with 503 and a reason of its own.
// Each request line goes to standard output.
constexpr std::string_view kPostOnlyReceivers = R"(
import http.server, sys, threading
class Log(http.server.BaseHTTPRequestHandler):
    def log_message(self, format, *args):
        print("REQ " + self.requestline, flush=True)
class PostOnly(Log):
    def do_POST(self):
        self.send_response(204)
        self.end_headers()
class Down(Log):
    def do_HEAD(self):
        self.send_response(503, "Down for maintenance")
        self.send_header("Content-Length", "0")
        self.end_headers()
    do_POST = do_HEAD
servers = [http.server.ThreadingHTTPServer(("127.0.0.1", 0), kind) for kind in (PostOnly, Down)]
for server in servers:
    threading.Thread(target=server.serve_forever, daemon=True).start()
print("PORTS %d %d" % tuple(server.server_address[1] for server in servers), flush=True)
threading.Event().wait()
)";

// The test reaches a webhook with HEAD, as a probe that delivers nothing: a receiver of POSTs only
// is reachable; a failing one is named with its status and its own reason.
TEST_F(ChannelSyncTest, PostOnlyReceiverPassesAndFailuresSayWhy) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "needs /usr/bin/python3";
  TempDir dir;
  ASSERT_TRUE(base::write_file(dir.path() / "receivers.py", kPostOnlyReceivers));
  varmello::testing::ChildProcess receivers(
      {"/usr/bin/python3", (dir.path() / "receivers.py").string()});
  auto ports = receivers.read_line(std::chrono::seconds(20));
  ASSERT_TRUE(ports && ports->starts_with("PORTS ")) << "the receivers did not start";
  const std::string post_only = ports->substr(6, ports->find(' ', 6) - 6);
  const std::string down = ports->substr(ports->find(' ', 6) + 1);
  struct Case {
    std::string provider, port;
    bool ok;
    std::string detail;
  };
  const Case cases[] = {
      {"webhook", post_only, true, "Végpont ellenőrizve (HTTP 501 · Auth nélkül)."},
      {"webhook", down, false, "Végpont HTTP 503 hiba (Down for maintenance)."},
      {"mobile_push", post_only, true, "Mobil Push átjáró elérhető (HTTP 501)."},
      {"mobile_push", down, false, "Push Gateway HTTP 503 hiba (Down for maintenance)."},
      {"teams", post_only, true, "Teams Workflow végpont elérhető (HTTP 501)."},
      {"teams", down, false, "Teams végpont hiba (HTTP 503 · Down for maintenance)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider + " " + c.port);
    const std::string id = make_channel({{"name", "Hook"},
                                         {"provider", c.provider},
                                         {"auth_mode", "none"},
                                         {"endpoint_url", "http://127.0.0.1:" + c.port + "/hook"}});
    auto answer = test_channel(id);
    EXPECT_EQ(answer["ok"], c.ok) << answer;
    EXPECT_EQ(answer["status"], c.ok ? "connected" : "error");
    EXPECT_EQ(answer["detail"], c.detail);
    auto request = receivers.read_line(std::chrono::seconds(20));
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, "REQ HEAD /hook HTTP/1.1");  // a probe: nothing was posted
  }
}

TEST_F(ChannelSyncTest, ADeeplyNestedProviderAnswerFailsTheTestOnly) {
  // Half a million levels under "ok": copying that member recurses past any thread's stack.
  const std::size_t levels = 500'000;
  const std::string deep = R"({"ok":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
  varmello::testing::LoopbackServer endpoint(
      [&](http::Request&) -> boost::asio::awaitable<http::Response> {
        co_return http::json_text_response(deep);
      });
  ::setenv("VARMELLO_SLACK_API_BASE", endpoint.url("/").c_str(), 1);
  const std::string id = make_channel({{"name", "S"},
                                       {"provider", "slack"},
                                       {"auth_mode", "bot_token"},
                                       {"secret_value", "xoxb-1"}});
  auto answer = test_channel(id);
  ::unsetenv("VARMELLO_SLACK_API_BASE");
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["detail"], "Slack auth.test hiba: auth_failed");
}

TEST_F(ChannelSyncTest, AProviderThatEchoesTheSecretHasItMaskedInTheTestsDetail) {
  // The detail is answered and kept in the audit chain: an echoed credential shows as "***".
  varmello::testing::LoopbackServer endpoint(
      [&](http::Request&) -> boost::asio::awaitable<http::Response> {
        co_return http::json_text_response(R"({"ok":false,"error":"invalid_auth xoxb-9Qz"})");
      });
  ::setenv("VARMELLO_SLACK_API_BASE", endpoint.url("/").c_str(), 1);
  const std::string id = make_channel({{"name", "S"},
                                       {"provider", "slack"},
                                       {"auth_mode", "bot_token"},
                                       {"secret_value", "xoxb-9Qz"}});
  auto answer = test_channel(id);
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["detail"], "Slack auth.test hiba: invalid_auth ***");
  // So does a pull's refusal.
  api_.put("/api/connect/channels/" + id, {{"name", "S"},
                                           {"provider", "slack"},
                                           {"auth_mode", "bot_token"},
                                           {"config_json", R"({"slack_channel":"C1"})"}});
  auto pulled = api_.post("/api/connect/channels/" + id + "/sync", nlohmann::json::object());
  ::unsetenv("VARMELLO_SLACK_API_BASE");
  EXPECT_EQ(pulled.status, 400u);
  EXPECT_EQ(error_of(pulled), "Slack hiba: invalid_auth ***");
}

// A provider that accepts the credential may still name itself with it: the names it gives
// become the test's detail, which is answered and kept in the audit chain, so the credential
// shows there as "***" too.
TEST_F(ChannelSyncTest, AProviderThatAcceptsAndEchoesTheSecretHasItMaskedInTheTestsDetail) {
  varmello::testing::LoopbackServer endpoint(
      [&](http::Request& request) -> boost::asio::awaitable<http::Response> {
        if (request.target().starts_with("/login/")) {
          co_return http::json_text_response(R"({"access_token":"graph-token"})");
        }
        if (request.target().starts_with("/graph/")) {
          co_return http::json_text_response(R"({"displayName":"General s3cr3t-Entra"})");
        }
        co_return http::json_text_response(R"({"ok":true,"user":"xoxb-9Qz","team":"Acme"})");
      });
  ::setenv("VARMELLO_SLACK_API_BASE", endpoint.url("/").c_str(), 1);
  ::setenv("VARMELLO_ENTRA_LOGIN_BASE", endpoint.url("/login").c_str(), 1);
  ::setenv("VARMELLO_GRAPH_BASE", endpoint.url("/graph").c_str(), 1);
  struct Case {
    nlohmann::json channel;
    std::string secret;
    std::string detail;
  };
  const Case cases[] = {
      {{{"provider", "slack"}, {"auth_mode", "bot_token"}},
       "xoxb-9Qz",
       "Slack Bot hitelesítve: *** @ Acme"},
      {{{"provider", "teams"},
        {"auth_mode", "graph_oauth"},
        {"config_json",
         R"({"tenant_id":"ten","client_id":"cid","team_id":"T1","channel_id":"C1"})"}},
       "s3cr3t-Entra",
       "Microsoft Teams Graph csatorna hitelesítve: General ***"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel.dump());
    nlohmann::json body = c.channel;
    body["name"] = "Echo";
    body["secret_value"] = c.secret;
    const std::string id = make_channel(body);
    auto answer = test_channel(id);
    EXPECT_EQ(answer["ok"], true) << answer;
    EXPECT_EQ(answer["detail"], c.detail);
    auto tested = vault::list_audit_chain_filtered(api_.state().vault, 50, "connect_channel_tested",
                                                   std::nullopt);
    ASSERT_TRUE(tested.has_value());
    ASSERT_FALSE(tested->empty());
    EXPECT_EQ(nlohmann::json::parse(tested->front().detail_json)["detail"], c.detail);
  }
  ::unsetenv("VARMELLO_SLACK_API_BASE");
  ::unsetenv("VARMELLO_ENTRA_LOGIN_BASE");
  ::unsetenv("VARMELLO_GRAPH_BASE");
}

TEST_F(ChannelSyncTest, SlackAndTeamsPullsTakeOnePageWhateverTheServerSends) {
  // Both services answer 30 messages to a request for the newest 25.
  varmello::testing::LoopbackServer endpoint([](http::Request& request)
                                                 -> boost::asio::awaitable<http::Response> {
    nlohmann::json slack = nlohmann::json::array();
    nlohmann::json graph = nlohmann::json::array();
    for (int n = 1; n <= 30; ++n) {
      const std::string text = "m" + std::to_string(n);
      slack.push_back({{"ts", std::to_string(n) + ".0"}, {"user", "U1"}, {"text", text}});
      graph.push_back({{"id", "g" + std::to_string(n)}, {"body", {{"content", text}}}});
    }
    const std::string target(request.target());
    if (target.starts_with("/api/conversations.history")) {
      co_return http::json_text_response(nlohmann::json{{"ok", true}, {"messages", slack}}.dump());
    }
    if (target.starts_with("/login/")) {
      co_return http::json_text_response(R"({"access_token":"graph-token"})");
    }
    co_return http::json_text_response(nlohmann::json{{"value", graph}}.dump());
  });
  ::setenv("VARMELLO_SLACK_API_BASE", endpoint.url("/").c_str(), 1);
  ::setenv("VARMELLO_ENTRA_LOGIN_BASE", endpoint.url("/login").c_str(), 1);
  ::setenv("VARMELLO_GRAPH_BASE", endpoint.url("/graph").c_str(), 1);
  const nlohmann::json channels[] = {
      {{"provider", "slack"},
       {"auth_mode", "bot_token"},
       {"secret_value", "xoxb-1"},
       {"config_json", R"({"slack_channel":"C1"})"}},
      {{"provider", "teams"},
       {"auth_mode", "graph_oauth"},
       {"secret_value", "cs"},
       {"config_json",
        R"({"tenant_id":"ten","client_id":"cid","team_id":"T1","channel_id":"C1"})"}},
  };
  for (nlohmann::json body : channels) {
    SCOPED_TRACE(body["provider"]);
    body["name"] = "Pull";
    const std::string id = make_channel(body);
    auto pulled =
        json_of(api_.post("/api/connect/channels/" + id + "/sync", nlohmann::json::object()));
    EXPECT_EQ(pulled["imported_count"], 25) << pulled;
    std::set<std::string> bodies;
    for (const auto& message : messages(id)) bodies.insert(message["body"].get<std::string>());
    EXPECT_EQ(bodies.size(), 25u);
    EXPECT_TRUE(bodies.contains("m1") && bodies.contains("m25") && !bodies.contains("m26"));
  }
  ::unsetenv("VARMELLO_SLACK_API_BASE");
  ::unsetenv("VARMELLO_ENTRA_LOGIN_BASE");
  ::unsetenv("VARMELLO_GRAPH_BASE");
}

TEST_F(ChannelSyncTest, ChannelTestsByProviderKind) {
  std::atomic<unsigned> status = 404;
  varmello::testing::LoopbackServer endpoint([&](http::Request& request)
                                                 -> boost::asio::awaitable<http::Response> {
    if (request.target().starts_with("/api/auth.test")) {
      co_return http::json_text_response(R"({"ok":true,"user":"opsbot","team":"Acme"})");
    }
    if (request.target().starts_with("/api/conversations.history")) {
      co_return http::json_text_response(
          R"({"ok":true,"messages":[{"ts":"1.1","user":"U1","text":" hi "},)"
          R"({"ts":"1.2","bot_id":"B","text":"bot"},{"ts":"1.3","text":"  "}]})");
    }
    if (request.target().starts_with("/login/")) {
      co_return http::json_text_response(R"({"access_token":"graph-token"})");
    }
    if (request.target().starts_with("/graph/v1.0/teams/T1/channels/C1/messages?$top=25")) {
      co_return http::json_text_response(
          R"({"value":[{"id":"g1","body":{"content":" Hello team "},"from":{"user":{"displayName":"Bea"}}},)"
          R"({"id":"g2","body":{"content":""}},{"id":"g3","body":{"content":"anon"},"from":null}]})");
    }
    if (request.target().starts_with("/graph/v1.0/teams/T1/channels/C1")) {
      co_return http::json_text_response(R"({"displayName":"General"})");
    }
    co_return http::json_text_response("{}", status.load());
  });
  ::setenv("VARMELLO_SLACK_API_BASE", endpoint.url("/").c_str(), 1);
  ::setenv("VARMELLO_ENTRA_LOGIN_BASE", endpoint.url("/login").c_str(), 1);
  ::setenv("VARMELLO_GRAPH_BASE", endpoint.url("/graph").c_str(), 1);
  struct Case {
    nlohmann::json channel;
    unsigned status;
    bool ok;
    std::string detail;
  };
  TcpListener sip;
  const std::string sip_port = std::to_string(sip.port);
  const Case cases[] = {
      {{{"provider", "webhook"}, {"auth_mode", "none"}, {"endpoint_url", endpoint.url("/h")}},
       404,
       true,
       "Végpont ellenőrizve (HTTP 404 · Auth nélkül)."},
      {{{"provider", "webhook"}, {"auth_mode", "none"}, {"endpoint_url", endpoint.url("/h")}},
       401,
       false,
       "Végpont HTTP 401 hiba (Unauthorized)."},
      {{{"provider", "webhook"}, {"endpoint_url", "ftp://x"}},
       200,
       false,
       "Add meg a HTTP/HTTPS végpont URL-t."},
      {{{"provider", "mobile_push"},
        {"auth_mode", "ntfy_none"},
        {"endpoint_url", endpoint.url("/p")}},
       403,
       true,
       "Mobil Push átjáró elérhető (HTTP 403)."},
      {{{"provider", "slack"}, {"endpoint_url", endpoint.url("/s")}},
       500,
       true,
       "Slack Webhook elérhető (HTTP 500)."},
      {{{"provider", "slack"}, {"auth_mode", "bot_token"}, {"secret_value", "xoxb-1"}},
       200,
       true,
       "Slack Bot hitelesítve: opsbot @ Acme"},
      {{{"provider", "murrowen"}}, 200, true, "Belső Quendrial P2P Murrowen csatorna aktív."},
      {{{"provider", "mobile_push"}, {"auth_mode", "quendrial_mobile"}},
       200,
       true,
       "Quendrial Mobile P2P push csatorna aktív."},
      {{{"provider", "call"},
        {"endpoint_url", " 127.0.0.1 "},
        {"config_json", R"({"sip_port":")" + sip_port + R"("})"}},
       200,
       true,
       "SIP szerver elérhető (127.0.0.1:" + sip_port + ")."},
      {{{"provider", "sms"}, {"auth_mode", "twilio"}},
       200,
       false,
       "Hiányzik a Twilio Account SID."},
      {{{"provider", "teams"},
        {"auth_mode", "graph_oauth"},
        {"secret_value", "cs"},
        {"config_json",
         R"({"tenant_id":"ten","client_id":"cid","team_id":"T1","channel_id":"C1"})"}},
       200,
       true,
       "Microsoft Teams Graph csatorna hitelesítve: General"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel.dump());
    status = c.status;
    nlohmann::json body = c.channel;
    body["name"] = "Test";
    const std::string id = make_channel(body);
    auto answer = test_channel(id);
    EXPECT_EQ(answer["ok"], c.ok);
    EXPECT_EQ(answer["detail"], c.detail);
    EXPECT_EQ(answer["status"], c.ok ? "connected" : "error");
    for (const auto& channel : json_of(api_.get("/api/connect/channels"))) {
      if (channel["id"] == id) {
        EXPECT_EQ(channel["status"], c.ok ? "connected" : "error");
      }
    }
  }

  // The Slack pull stores each person's message once.
  const std::string slack = make_channel({{"name", "S"},
                                          {"provider", "slack"},
                                          {"auth_mode", "bot_token"},
                                          {"secret_value", "xoxb-1"},
                                          {"config_json", R"({"slack_channel":"C 1"})"}});
  for (int expected : {1, 0}) {
    auto pulled =
        json_of(api_.post("/api/connect/channels/" + slack + "/sync", nlohmann::json::object()));
    EXPECT_EQ(pulled["imported_count"], expected) << pulled;
  }
  auto pulled = messages(slack);
  ASSERT_EQ(pulled.size(), 1u);
  EXPECT_EQ(pulled[0]["body"], "hi");
  EXPECT_EQ(pulled[0]["metadata_json"], R"({"slack_ts":"1.1"})");

  // The Teams pull: a Graph token first, then the newest messages, each once.
  const std::string teams =
      make_channel({{"name", "T"},
                    {"provider", "teams"},
                    {"auth_mode", "graph_oauth"},
                    {"secret_value", "cs"},
                    {"config_json",
                     R"({"tenant_id":"ten","client_id":"cid","team_id":"T1","channel_id":"C1"})"}});
  for (int expected : {2, 0}) {
    auto synced =
        json_of(api_.post("/api/connect/channels/" + teams + "/sync", nlohmann::json::object()));
    EXPECT_EQ(synced["imported_count"], expected) << synced;
  }
  std::set<std::string> senders;
  for (const auto& message : messages(teams))
    senders.insert(message["sender_label"].get<std::string>());
  EXPECT_EQ(senders, (std::set<std::string>{"Bea", "Teams felhasználó"}));
  // A loopback proxy the environment still names but that no longer answers is left out.
  const std::string dead_proxy =
      "http://127.0.0.1:" + std::to_string(varmello::testing::closed_loopback_port());
  ::setenv("http_proxy", dead_proxy.c_str(), 1);
  for (const std::string& id : {slack, teams}) {
    auto again = api_.post("/api/connect/channels/" + id + "/sync", nlohmann::json::object());
    EXPECT_EQ(again.status, 200u) << again.body;
    EXPECT_EQ(json_of(again)["imported_count"], 0) << again.body;
  }
  ::unsetenv("http_proxy");
  ::unsetenv("VARMELLO_SLACK_API_BASE");
  ::unsetenv("VARMELLO_ENTRA_LOGIN_BASE");
  ::unsetenv("VARMELLO_GRAPH_BASE");

  // The SMTP greeting of a real server.
  if (std::filesystem::exists("/usr/bin/python3")) {
    TempDir dir;
    ASSERT_TRUE(base::write_file(dir.path() / "smtp.py", kSmtpServer));
    varmello::testing::ChildProcess smtp({"/usr/bin/python3", (dir.path() / "smtp.py").string()});
    std::string port;
    if (auto line = smtp.read_line(std::chrono::seconds(20)); line && line->starts_with("PORT ")) {
      port = line->substr(5);
    }
    ASSERT_FALSE(port.empty()) << "aiosmtpd did not start (python3-aiosmtpd)";
    const std::string mail = make_channel({{"name", "Mail"},
                                           {"provider", "email"},
                                           {"auth_mode", "smtp_none"},
                                           {"endpoint_url", "127.0.0.1"},
                                           {"config_json", R"({"smtp_port":")" + port + R"("})"}});
    auto greeted = test_channel(mail);
    EXPECT_EQ(greeted["ok"], true) << greeted;
    EXPECT_TRUE(greeted["detail"].get<std::string>().starts_with(
        "SMTP szerver elérhető (127.0.0.1:" + port + ") 220 mx.quendrial.test"))
        << greeted;
  }

  // Local-only: the TCP checks pass the egress guard too, so a public host is refused.
  ASSERT_EQ(api_.put("/api/network/sovereignty", {{"mode", "local_only"}}).status, 200u);
  for (std::string provider : {"call", "email"}) {
    SCOPED_TRACE(provider);
    const std::string id =
        make_channel({{"name", "Far"},
                      {"provider", provider},
                      {"endpoint_url", "8.8.8.8"},
                      {"config_json", R"({"sip_port":"5060","smtp_port":"25"})"}});
    auto refused = test_channel(id);
    EXPECT_EQ(refused["ok"], false);
    const std::string port = provider == "call" ? "5060" : "25";
    EXPECT_EQ(refused["detail"],
              "A Helyi / Air-Gapped tűzfal tiltja a külső kapcsolatokat "
              "(https://8.8.8.8:" +
                  port + "). Kapcsold át a Hálózati Módot.");
  }
  // Loopback stays allowed.
  const std::string near = make_channel({{"name", "Near"},
                                         {"provider", "call"},
                                         {"endpoint_url", "127.0.0.1"},
                                         {"config_json", R"({"sip_port":")" + sip_port + R"("})"}});
  EXPECT_EQ(test_channel(near)["ok"], true);
}

}  // namespace
}  // namespace varmello::daemon::testing
