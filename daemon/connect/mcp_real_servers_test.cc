// The "mcp" channel test through the service's route table against the real MCP "everything"
// server from npm (pinned into build/npm-test-tools by scripts/install-deps), started by the
// test over stdio and over streamable HTTP; a command that never answers; a loopback server
// standing for the replies the real one does not give (event streams, errors, a refused list).

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "base/eventually_test_support.h"
#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "base/text.h"
#include "daemon/core/route_test_support.h"
#include "daemon/http/response.h"
#include "testing/child_process.h"
#include "testing/loopback_server.h"
#include "vault/connectors/channel_store.h"

namespace varmello::daemon::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using varmello::base::testing::TempDir;

// The directory is a macro set by the build, so the tests do not depend on the working directory.
const fs::path kEverything = fs::path(VARMELLO_NPM_TEST_TOOLS_DIR) /
                             "node_modules/@modelcontextprotocol/server-everything/dist/index.js";

// Lets the kernel choose a port and closes the socket again. The number is only likely to be free,
// since another process may take it before the caller's server listens; that is why the caller
// tries several times.
std::uint16_t free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // The address was bound with port 0, so the chosen number has to be read back from the socket.
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Drives channels through the routes as a client would: create one, test it, then read its row
// back from the listing. Tests compare both the answer and the stored row, since a successful test
// has to change both.
class McpChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, so a missing npm install shows up as this
    // message and not as a puzzling connection error. It applies to the tests that use only sh or
    // a loopback server too.
    ASSERT_TRUE(fs::exists(kEverything))
        << "scripts/install-deps installs @modelcontextprotocol/server-everything";
  }

  std::string channel(const std::string& endpoint, json config, std::string auth = "none",
                      std::string secret = "") {
    // The counter gives channels distinct names within a test: "MCP 1", "MCP 2" and so on.
    json body = {{"name", "MCP " + std::to_string(++made_)},
                 {"provider", "mcp"},
                 {"auth_mode", auth},
                 {"endpoint_url", endpoint},
                 {"config_json", config.dump()}};
    // Without a secret the field is left out altogether, not sent as an empty string.
    if (!secret.empty()) body["secret_value"] = secret;
    auto created = json_of(api_.post("/api/connect/channels", body));
    EXPECT_EQ(created["ok"], true) << created;
    return created["channel"]["id"];
  }

  // A channel test that fails still answers 200; the failure is in "ok" and "detail". Any other
  // status is therefore an error in the route itself.
  json test(const std::string& id) {
    auto answer = api_.post("/api/connect/channels/" + id + "/test", json::object());
    EXPECT_EQ(answer.status, 200u) << answer.body;
    return json_of(answer);
  }

  // An unknown id gives null, whose fields match no expected text, so the caller's comparison
  // fails without a separate check.
  json stored(const std::string& id) {
    for (const auto& row : json_of(api_.get("/api/connect/channels"))) {
      if (row["id"] == id) return row;
    }
    return json();
  }

  int made_ = 0;
  TempDir config_;
  TempDir work_;
  RouteHarness api_{config_.path()};
};

TEST_F(McpChannelTest, RealServerOverStdioNamesItselfAndItsTools) {
  // The quotes keep a path with spaces in one word. The server's mode, "stdio", comes from
  // mcp_args and so also covers the joining of the two argument sources. "keep" is a foreign key
  // that the test's write must not lose.
  const std::string id =
      channel("node \"" + kEverything.string() + "\"", {{"mcp_args", "stdio"}, {"keep", "me"}});
  auto answer = test(id);
  ASSERT_EQ(answer["ok"], true) << answer;
  const std::string name = answer["mcp"]["server_name"];
  EXPECT_FALSE(name.empty());
  auto tools = answer["mcp"]["tools"];
  ASSERT_FALSE(tools.empty()) << answer;
  EXPECT_NE(std::find(tools.begin(), tools.end(), "echo"), tools.end()) << tools;
  // The name and version depend on the installed package, so the detail is checked by its start
  // and its end; the " v" shows that a version was reported.
  EXPECT_TRUE(answer["detail"].get<std::string>().starts_with("Stdio MCP aktív: " + name + " v"))
      << answer["detail"];
  EXPECT_TRUE(answer["detail"].get<std::string>().ends_with(" · " + std::to_string(tools.size()) +
                                                            " elérhető eszköz."));

  auto row = stored(id);
  EXPECT_EQ(row["status"], "connected");
  auto config = json::parse(row["config_json"].get<std::string>());
  EXPECT_EQ(config["mcp_server_name"], name);
  EXPECT_EQ(config["mcp_tools"], tools);
  // The findings are merged into the configuration, so a key the test knows nothing about
  // survives.
  EXPECT_EQ(config["keep"], "me");
}

TEST_F(McpChannelTest, RealServerOverStreamableHttp) {
  std::uint16_t port = 0;
  std::unique_ptr<varmello::testing::ChildProcess> server;
  // A port may be lost between choosing it and listening on it, so up to five servers are started,
  // each on a newly chosen port.
  for (int attempt = 0; attempt < 5 && !server; ++attempt) {
    port = free_loopback_port();
    server = std::make_unique<varmello::testing::ChildProcess>(
        std::vector<std::string>{"node", kEverything.string(), "streamableHttp"},
        std::vector<std::pair<std::string, std::string>>{{"PORT", std::to_string(port)}});
    // Starting node can be slow on a busy machine. The limit is generous, and the loop ends as
    // soon as the port accepts.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!varmello::testing::accepts_loopback_connections(port) &&
           std::chrono::steady_clock::now() < until) {
      if (::kill(server->pid(), 0) != 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Dropping the process leaves the pointer empty, which is what sends the loop round again with
    // another port.
    if (!varmello::testing::accepts_loopback_connections(port)) server.reset();
  }
  ASSERT_TRUE(server) << "the everything server did not listen";
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
  const std::string id = channel(url, {{"mcp_transport", "http"}});
  auto answer = test(id);
  ASSERT_EQ(answer["ok"], true) << answer;
  auto tools = answer["mcp"]["tools"];
  EXPECT_NE(std::find(tools.begin(), tools.end(), "echo"), tools.end()) << answer;
  const std::string name = answer["mcp"]["server_name"];
  // Without a name in the reply the address would stand in for it, so the two being different
  // shows that the server's own name was read.
  EXPECT_NE(name, url);
  EXPECT_EQ(answer["detail"], "MCP (http · Auth nélkül) csatlakozva: " + name + " · " +
                                  std::to_string(tools.size()) + " eszköz.");
  EXPECT_EQ(stored(id)["status"], "connected");
}

TEST_F(McpChannelTest, ACommandThatNeverAnswersIsKilledAtSixSeconds) {
  const fs::path pid_file = work_.path() / "pid";
  // The shell writes its process id and then becomes sleep through exec, which keeps that id, so
  // the file names the process that has to die. The line "starting" is no JSON-RPC message and
  // must not count as an answer.
  const std::string id =
      channel("sh -c 'echo $$ > \"" + pid_file.string() + "\"; echo starting; exec sleep 120'",
              json::object());
  const auto start = std::chrono::steady_clock::now();
  auto answer = test(id);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["detail"],
            "Az MCP folyamat elindult (sh), de 6 másodpercen belül nem válaszolt a JSON-RPC "
            "initialize kérésre.");
  // The lower bound sits just under the 6 seconds to allow for timer slack. The upper one is far
  // below the 120 seconds of sleep, so passing it means the test did not simply wait for the child
  // to end.
  EXPECT_GE(took, std::chrono::milliseconds(5900));
  EXPECT_LT(took, std::chrono::seconds(60));
  auto pid = base::read_file(pid_file);
  ASSERT_TRUE(pid);
  // Killed and reaped: no "sleep" runs under that number any more.
  const std::string pid_text(base::trim_white_space(*pid));
  // A missing entry under /proc is the expected outcome. If the number has been given to another
  // process meanwhile, its command line does not start with "sleep" and the check still holds.
  auto cmdline = base::read_file("/proc/" + pid_text + "/cmdline");
  EXPECT_FALSE(cmdline && cmdline->starts_with("sleep")) << "the MCP child still runs";
  EXPECT_EQ(stored(id)["status"], "error");

  // Failures with fixed wording: the endpoint and configuration of a channel, and the exact detail
  // its test must report.
  struct Case {
    std::string endpoint;
    json config;
    std::string detail;
  };
  const Case failures[] = {
      {"  ", json::object(), "Add meg az MCP parancsot (pl. npx, uvx, node vagy bináris útvonal)."},
      // Output without a line end is read no further than 8 MiB.
      {"sh -c 'yes | tr -d \"\\n\"'", json::object(),
       "Az MCP folyamat (sh) 8 MiB-nál hosszabb sort írt a kimenetére."},
      {"no-such-mcp-program-here --x", json::object(),
       "Nem sikerült elindítani az MCP parancsot (no-such-mcp-program-here): No such file or "
       "directory"},
      {"127.0.0.1:3000/mcp",
       {{"mcp_transport", "http"}},
       "Add meg az MCP szerver HTTP/HTTPS URL-jét (pl. http://127.0.0.1:3000/mcp)."},
      // Upper case is not "stdio": it selects HTTP.
      {"node x",
       {{"mcp_transport", "STDIO"}},
       "Add meg az MCP szerver HTTP/HTTPS URL-jét (pl. http://127.0.0.1:3000/mcp)."},
  };
  // Each case gets a channel of its own, so no status or configuration carries over from the one
  // before.
  for (const auto& c : failures) {
    SCOPED_TRACE(c.endpoint);
    auto failed = test(channel(c.endpoint, c.config));
    EXPECT_EQ(failed["ok"], false);
    EXPECT_EQ(failed["detail"], c.detail);
  }
}

TEST_F(McpChannelTest, StdioHandsTheSecretToTheNamedVariableOnlyWithAuthentication) {
  // A tiny server in sh: a log line first, the initialize answer naming what it saw in MCP_KEY,
  // then, after the two follow-up lines, a tool list.
  const fs::path script = work_.path() / "server.sh";
  // The stream is a temporary, closed at the end of this statement, so the script is complete on
  // disk before sh reads it.
  std::ofstream(script)
      << "echo 'booting (not JSON)'\n"
         "read line\n"
         "[ \"$MCP_KEY\" = s3cret ] && seen=yes || seen=no\n"
         "printf '{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"serverInfo\":{\"name\":\"key-%s\","
         "\"version\":\"9.1\"}}}\\n' \"$seen\"\n"
         "read note\nread list\n"
         "printf '{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{\"tools\":[{\"name\":\"a\"}]}}\\n'\n";
  // The endpoint is just "sh" and the script arrives through mcp_args, quoted so that it stays one
  // word.
  const json config = {{"mcp_secret_env_name", "MCP_KEY"},
                       {"mcp_args", "\"" + script.string() + "\""}};
  // The script compares with s3cret exactly, so "key-yes" also shows that the spaces around the
  // saved secret were trimmed before it was handed over.
  auto with_key = test(channel("sh", config, "bearer", " s3cret "));
  ASSERT_EQ(with_key["ok"], true) << with_key;
  EXPECT_EQ(with_key["detail"], "Stdio MCP aktív: key-yes v9.1 · 1 elérhető eszköz.");
  // Same script and same variable name, with a secret saved: only the mode "none" differs, and it
  // alone keeps the secret from the child.
  auto without = test(channel("sh", config, "none", "s3cret"));
  ASSERT_EQ(without["ok"], true) << without;
  EXPECT_EQ(without["mcp"]["server_name"], "key-no");
}

TEST_F(McpChannelTest, AServerThatEchoesTheSecretInItsNamesHasItMasked) {
  // The key the server was handed comes back as its name, its version and one tool's name.
  const fs::path script = work_.path() / "echo.sh";
  // printf puts the variable's value into the name, the version and the first tool's name, which
  // covers each text the server can return on success.
  std::ofstream(script)
      << "read line\n"
         "printf '{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"serverInfo\":{\"name\":\"k-%s\","
         "\"version\":\"%s\"}}}\\n' \"$MCP_KEY\" \"$MCP_KEY\"\n"
         "read note\nread list\n"
         "printf '{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{\"tools\":[{\"name\":\"%s\"},"
         "{\"name\":\"b\"}]}}\\n' \"$MCP_KEY\"\n";
  const json config = {{"mcp_secret_env_name", "MCP_KEY"},
                       {"mcp_args", "\"" + script.string() + "\""}};
  const std::string id = channel("sh", config, "bearer", "s3cretKey");
  auto answer = test(id);
  ASSERT_EQ(answer["ok"], true) << answer;
  // "k-s3cretKey" becomes "k-***" and the version "v***". Only the secret is replaced: the prefix
  // and the count of 2 remain.
  EXPECT_EQ(answer["detail"], "Stdio MCP aktív: k-*** v*** · 2 elérhető eszköz.");
  EXPECT_EQ(answer["mcp"]["server_name"], "k-***");
  EXPECT_EQ(answer["mcp"]["tools"], json::array({"***", "b"}));
  const std::string stored_config = stored(id)["config_json"].get<std::string>();
  // The answer was masked above; this looks at what was written, and the next check at the whole
  // listing, where the secret must not appear in any field.
  EXPECT_EQ(stored_config.find("s3cretKey"), std::string::npos) << stored_config;
  EXPECT_EQ(api_.get("/api/connect/channels").body.find("s3cretKey"), std::string::npos);

  // Its refusal of the initialize request quotes the key too.
  const fs::path refusing = work_.path() / "refuse.sh";
  // The error path has its own masking, apart from the one for names, so it needs its own server.
  std::ofstream(refusing) << "read line\n"
                             "printf '{\"jsonrpc\":\"2.0\",\"id\":1,\"error\":{\"code\":-32001,"
                             "\"message\":\"bad key %s\"}}\\n' \"$MCP_KEY\"\n";
  const json refusing_config = {{"mcp_secret_env_name", "MCP_KEY"},
                                {"mcp_args", "\"" + refusing.string() + "\""}};
  auto refused = test(channel("sh", refusing_config, "bearer", "s3cretKey"));
  EXPECT_EQ(refused["ok"], false);
  // The error object is quoted whole, code included, with just the key inside its message
  // replaced.
  EXPECT_EQ(refused["detail"], R"(MCP initialize hiba: {"code":-32001,"message":"bad key ***"})");
}

// A server that answers slowly keeps the test running while the user saves the channel: the
// test then writes only the server's name and tools, over the settings saved meanwhile.
TEST_F(McpChannelTest, SettingsSavedWhileATestRunsStay) {
  // Two one-shot signals fix the order of events: the server tells that the tool list was asked
  // for, and the test body tells it when to answer. A promise can be set only once, so the handler
  // relies on a single tools/list request.
  std::promise<void> listing_asked;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  varmello::testing::LoopbackServer server{
      [&](http::Request& request) -> boost::asio::awaitable<http::Response> {
        auto text = co_await request.body();
        auto body = json::parse(text ? std::string(*text) : std::string(), nullptr, false);
        if (body.value("method", "") == "initialize") {
          co_return http::json_text_response(
              R"({"jsonrpc":"2.0","id":1,"result":{"serverInfo":{"name":"slow"}}})");
        }
        // The tool list is answered once the test has saved the channel.
        listing_asked.set_value();
        // Holding the reply here stops the channel test after it has read its configuration and
        // before it writes its findings, which is the gap the save has to fall into.
        released.wait();
        co_return http::json_text_response(
            R"({"jsonrpc":"2.0","id":2,"result":{"tools":[{"name":"echo"}]}})");
      }};
  const std::string id = channel(server.url("/mcp"), {{"mcp_transport", "http"}});
  json answer;
  // The call returns only after the held reply is released, so it needs a thread of its own.
  std::thread tester([&] { answer = test(id); });
  listing_asked.get_future().wait();
  // Nothing through the harness meanwhile but the save: it answers a call once everything it
  // runs has ended, the held test included.
  const json body = {
      {"name", "MCP " + std::to_string(made_)},
      {"provider", "mcp"},
      {"auth_mode", "none"},
      {"endpoint_url", server.url("/mcp")},
      {"config_json", json{{"mcp_transport", "http"}, {"mcp_cwd", "/srv/tools"}}.dump()}};
  // For the same reason the save is seen in the store.
  unsigned saved = 0;
  // This call too may return only after the held test has ended, so waiting for it here would
  // block the release below. "saved" is read after the join.
  std::thread saver([&] { saved = api_.put("/api/connect/channels/" + id, body).status; });
  // A clone of the service's vault reads the row directly, without going through the harness.
  vault::VaultManager vault = api_.state().vault.clone();
  // Polls until the stored row contains "/srv/tools", a text only the new settings have. The
  // outcome is kept and asserted later, so that a save that never lands still lets the server go.
  const bool landed = base::testing::eventually([&] {
    auto row = vault::get_connect_channel(vault, id);
    return row && *row && (*row)->config_json.find("/srv/tools") != std::string::npos;
  });
  // Release and both joins come before any fatal assertion: an early return would destroy a
  // joinable thread, which ends the whole process.
  release.set_value();
  tester.join();
  saver.join();
  ASSERT_TRUE(landed);
  EXPECT_EQ(saved, 200u);
  EXPECT_EQ(answer["ok"], true) << answer;
  const json config = json::parse(stored(id)["config_json"].get<std::string>());
  // mcp_cwd comes from the save and the two keys below from the test. Had the test written back
  // the configuration it started with, mcp_cwd would be gone.
  EXPECT_EQ(config.value("mcp_cwd", json()), "/srv/tools") << config;
  EXPECT_EQ(config.value("mcp_server_name", json()), "slow");
  EXPECT_EQ(config.value("mcp_tools", json()), json::array({"echo"}));
  EXPECT_EQ(stored(id)["status"], "connected");
}

// One loopback server plays five roles chosen by "mode", and one channel is tested against each in
// turn, so a later result also shows that the earlier run left nothing in the way.
TEST_F(McpChannelTest, HttpRepliesAsEventStreamsErrorsAndARefusedToolList) {
  std::string mode = "sse";
  // Holds the session header of each tools/list request, or "(none)", so the number of entries
  // also tells how many runs got that far.
  std::vector<std::string> seen_sessions;
  std::mutex lock;
  varmello::testing::LoopbackServer server{
      [&](http::Request& request) -> boost::asio::awaitable<http::Response> {
        auto text = co_await request.body();
        auto body = json::parse(text ? std::string(*text) : std::string(), nullptr, false);
        const std::string method = body.value("method", "");
        // The mode is copied under the lock, so the rest of the handler works on one value and
        // does not hold the mutex while it answers.
        std::string current;
        {
          std::lock_guard guard(lock);
          current = mode;
          auto session = request.header("mcp-session-id");
          if (method == "tools/list") {
            seen_sessions.push_back(session ? std::string(*session) : "(none)");
          }
        }
        if (current == "fail") co_return http::text_response(500, std::string(300, 'x'));
        if (current == "echo") co_return http::text_response(401, "Bearer tok3n refused");
        if (method == "initialize") {
          if (current == "rpc_error") {
            co_return http::json_text_response(
                R"({"jsonrpc":"2.0","id":1,"error":{"code":-1,"message":"no tok3n"}})");
          }
          // Three events of which only the second is the answer: the first is a notification
          // without an id, and "[DONE]" is not JSON. The parser has to pass over both to find the
          // name.
          auto answer = http::bytes_response(
              "text/event-stream",
              "data: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/message\"}\n\n"
              "data: {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"serverInfo\":{\"name\":"
              "\"fake\"}}}\n\ndata: [DONE]\n");
          // Only this mode gives out a session id; "no_list" sends the same stream without one,
          // for the comparison at the end.
          if (current == "sse") answer.headers.emplace_back("mcp-session-id", "sess-1");
          co_return answer;
        }
        if (current == "no_list") co_return http::text_response(404, "nope");
        json tools = json::array();
        // Fifty entries, the one at index 3 with a title but no name.
        for (int i = 0; i < 50; ++i) {
          tools.push_back(i == 3 ? json{{"title", "nameless"}}
                                 : json{{"name", "t" + std::to_string(i)}});
        }
        co_return http::json_text_response(
            json{{"jsonrpc", "2.0"}, {"id", 2}, {"result", {{"tools", tools}}}}.dump());
      }};
  const std::string id =
      channel(server.url("/mcp"), {{"mcp_transport", "http"}}, "bearer", "tok3n");
  auto answer = test(id);
  ASSERT_EQ(answer["ok"], true) << answer;
  EXPECT_EQ(answer["mcp"]["server_name"], "fake");
  // Only the first 40 entries are considered, and the nameless one is then dropped: 40 - 1 = 39.
  // Position 3 therefore holds t4, and the last position, 38, holds t39.
  ASSERT_EQ(answer["mcp"]["tools"].size(), 39u);
  EXPECT_EQ(answer["mcp"]["tools"][3], "t4");
  EXPECT_EQ(answer["mcp"]["tools"][38], "t39");
  EXPECT_EQ(answer["detail"], "MCP (http · bearer) csatlakozva: fake · 39 eszköz.");

  // Switches the server's role under the lock, then tests the same channel again.
  auto run = [&](const std::string& next) {
    {
      std::lock_guard guard(lock);
      mode = next;
    }
    return test(id);
  };
  // The list request gets a 404, yet the test succeeds, because initialize had already been
  // answered.
  auto without_list = run("no_list");
  EXPECT_EQ(without_list["ok"], true);
  EXPECT_EQ(without_list["mcp"]["tools"], json::array());
  auto failed = run("fail");
  // The server sent 300 characters and the message quotes the first 180.
  EXPECT_EQ(failed["detail"], "MCP szerver HTTP 500 hibát adott (" + std::string(180, 'x') + ").");
  // A server that echoes the credential shows it masked.
  auto echoed = run("echo");
  EXPECT_EQ(echoed["detail"], "MCP szerver HTTP 401 hibát adott (Bearer *** refused).");
  auto rpc = run("rpc_error");
  EXPECT_EQ(rpc["detail"], R"(MCP JSON-RPC hiba: {"code":-1,"message":"no ***"})");
  // The earlier successes had set "connected"; the failed runs after them changed the status
  // again.
  EXPECT_EQ(stored(id)["status"], "error");
  std::lock_guard guard(lock);
  // Five runs, two entries: "fail", "echo" and "rpc_error" ended at initialize. The first run
  // returned the session id it was given, and the "no_list" run had none, so an id is not carried
  // over from one test to the next.
  ASSERT_EQ(seen_sessions.size(), 2u);
  EXPECT_EQ(seen_sessions[0], "sess-1");
  EXPECT_EQ(seen_sessions[1], "(none)");
}

TEST_F(McpChannelTest, AServerKnownOnlyByItsAddressIsNamedWithoutTheKeyInIt) {
  // A hosted server reached with its key in the address, answering with no JSON-RPC message.
  varmello::testing::LoopbackServer server{
      [](http::Request&) -> boost::asio::awaitable<http::Response> {
        co_return http::text_response(200, "ok");
      }};
  // The key appears twice, as a path segment and as a query value, because each place is masked by
  // its own rule. No secret is saved with the channel, so masking by the known secret could not
  // help here.
  const std::string id = channel(server.url("/mcp/k3y0000000000000001") + "?api_key=k3y-SECRET-42",
                                 {{"mcp_transport", "http"}});
  auto answer = test(id);
  ASSERT_EQ(answer["ok"], true) << answer;
  // The host, the port and the path up to the key stay readable, so a user can still tell which
  // server is meant.
  const std::string named = server.url("/mcp/***") + "?api_key=***";
  EXPECT_EQ(answer["mcp"]["server_name"], named);
  EXPECT_EQ(answer["detail"], "MCP (http · Auth nélkül) csatlakozva: " + named + " · 0 eszköz.");
  const json config = json::parse(stored(id)["config_json"].get<std::string>());
  // The stored name is the masked one as well, so the key is not copied from the endpoint into the
  // configuration.
  EXPECT_EQ(config["mcp_server_name"], named);
}

}  // namespace
}  // namespace varmello::daemon::testing
