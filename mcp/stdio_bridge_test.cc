// The stdio bridge's line handling against the real quendrial-service on an ephemeral port, and
// against endpoints that refuse connections, hang or answer what no service of ours answers.

#include "mcp/stdio_bridge.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/sandbox_test_support.h"
#include "daemon/core/service_test_support.h"
#include "testing/raw_reply_server.h"
#include "testing/silent_server.h"

namespace varmello::mcp {
namespace {

using nlohmann::json;

json parse_error() {
  return {{"error", {{"code", -32700}, {"message", "Parse error"}}},
          {"id", nullptr},
          {"jsonrpc", "2.0"}};
}

// The one line written for `line`, parsed; none when nothing is written. A written answer is
// always a single line.
std::optional<json> answer_of(const StdioBridge& bridge, std::string_view line) {
  auto answer = bridge.relay_line(line);
  if (!answer) return std::nullopt;
  EXPECT_EQ(answer->find('\n'), std::string::npos) << *answer;
  return json::parse(*answer);
}

// A loopback port that refuses every connection for as long as the object lives: bound, never
// listening, so nothing else can take it meanwhile.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      socklen_t length = sizeof address;
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
      port_ = ntohs(address.sin_port);
    }
  }
  ~RefusingPort() { ::close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/mcp"; }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

class StdioBridgeServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service_.wait_until_listening()) << service_.stderr_text(); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(service_.port()) + "/mcp"; }

  base::testing::TempDir dir_;
  daemon::testing::ServiceProcess service_{
      {"--config-dir", (dir_.path() / "config").string(), "--bind", "127.0.0.1:0", "--isolated"},
      dir_.path() / "stderr.txt",
      {{"HOME", (dir_.path() / "home").string()},
       {"VARMELLO_CONFIG_DIR", (dir_.path() / "crash").string()},
       {"QUENDRIAL_CONFIG_DIR", ""}}};
};

TEST_F(StdioBridgeServiceTest, EachKindOfLineGetsTheAnswerTheServiceGivesOrNone) {
  StdioBridge bridge({.url = url(), .token = service_.token()});
  struct Case {
    const char* name;
    std::string line;
    std::optional<json> expected;
  };
  const std::vector<Case> cases = {
      {"request", R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
       json{{"id", 1}, {"jsonrpc", "2.0"}, {"result", json::object()}}},
      {"string id, CR LF line end", "{\"jsonrpc\":\"2.0\",\"id\":\"a\",\"method\":\"ping\"}\r",
       json{{"id", "a"}, {"jsonrpc", "2.0"}, {"result", json::object()}}},
      {"unknown method", R"({"jsonrpc":"2.0","id":7,"method":"bogus/method"})",
       json{{"error", {{"code", -32601}, {"message", "Method not found: bogus/method"}}},
            {"id", 7},
            {"jsonrpc", "2.0"}}},
      {"initialized notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
       std::nullopt},
      {"cancel notification",
       R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})",
       std::nullopt},
      // The service refuses a batch with 400 and a JSON-RPC error, passed on as it came.
      {"batch", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
       json{{"error", {{"code", -32600}, {"message", "Invalid Request"}}},
            {"id", nullptr},
            {"jsonrpc", "2.0"}}},
      {"not JSON", R"({"jsonrpc":"2.0","id":1,"method":)", parse_error()},
      {"ill-formed UTF-8", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"\xff\"}", parse_error()},
      {"nested too deep", std::string(200, '[') + std::string(200, ']'), parse_error()},
      {"blank", " \t", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& [name, line, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(answer_of(bridge, line), expected);
  }
}

TEST_F(StdioBridgeServiceTest, ToolsAreListedAndCalledThroughTheService) {
  StdioBridge bridge({.url = url(), .token = service_.token()});
  auto listed = answer_of(bridge, R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
  ASSERT_TRUE(listed);
  ASSERT_EQ((*listed)["result"]["tools"].size(), 30u);
  EXPECT_EQ((*listed)["result"]["tools"][0]["name"], "quendrial_list_files");

  auto created = answer_of(bridge, R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":)"
                                   R"({"name":"quendrial_create_project","arguments":)"
                                   R"({"name":"Over stdio"}}})");
  ASSERT_TRUE(created);
  EXPECT_EQ((*created)["result"]["isError"], false);
  auto projects = daemon::testing::http_request(service_.port(), "GET", "/api/projects",
                                                {{"authorization", "Bearer " + service_.token()}});
  ASSERT_EQ(projects.status, 200u);
  ASSERT_EQ(json::parse(projects.body).size(), 1u);
  EXPECT_EQ(json::parse(projects.body)[0]["name"], "Over stdio");
}

TEST_F(StdioBridgeServiceTest, AWrongTokenIsAnErrorNamingTheAddressAndTheCause) {
  const std::string token = "wrong-token-" + service_.token();
  StdioBridge bridge({.url = url(), .token = token});
  auto answer = answer_of(bridge, R"({"jsonrpc":"2.0","id":4,"method":"ping"})");
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["id"], 4);
  EXPECT_EQ((*answer)["error"]["code"], -32603);
  EXPECT_EQ((*answer)["error"]["message"],
            "The Quendrial service at " + url() +
                " answered HTTP 401 Unauthorized: the API token is missing or wrong (give it "
                "with --token, --token-file or QUENDRIAL_MCP_TOKEN)");
  EXPECT_EQ(answer_of(bridge, R"({"jsonrpc":"2.0","method":"notifications/initialized"})"),
            std::nullopt);
  EXPECT_EQ(answer->dump().find(token), std::string::npos);
  // Without a token: the same refusal.
  auto without =
      answer_of(StdioBridge({.url = url()}), R"({"jsonrpc":"2.0","id":5,"method":"ping"})");
  ASSERT_TRUE(without);
  EXPECT_EQ((*without)["error"]["message"], (*answer)["error"]["message"]);
}

TEST_F(StdioBridgeServiceTest, ASnippetOfABuildTreeServiceNamesTheBareCommand) {
  // quendrial-service and quendrial are built in folders of their own: no "quendrial" beside it.
  auto reply = daemon::testing::http_request(service_.port(), "GET", "/api/mcp/config",
                                             {{"authorization", "Bearer " + service_.token()}});
  ASSERT_EQ(reply.status, 200u);
  auto config = json::parse(reply.body);
  EXPECT_EQ(config["stdio_command"], "quendrial");
  auto claude = json::parse(config["clients"][1]["config_json"].get<std::string>());
  EXPECT_EQ(claude["mcpServers"]["quendrial-space"]["command"], "quendrial");
  // The agent's own token, which the bridge relays as it does the service's.
  const std::string token = config["bearer_token"];
  EXPECT_NE(token, service_.token());
  EXPECT_EQ(claude["mcpServers"]["quendrial-space"]["args"],
            json::array({"mcp", "--url", url(), "--token", token}));
  auto answer = answer_of(StdioBridge({.url = url(), .token = token}),
                          R"({"jsonrpc":"2.0","id":6,"method":"ping"})");
  EXPECT_EQ(answer, (json{{"id", 6}, {"jsonrpc", "2.0"}, {"result", json::object()}}));
  auto bridge = json::parse(config["clients"][6]["config_json"].get<std::string>());
  EXPECT_EQ(bridge["stdio_bridge"], "quendrial mcp --url " + url());
}

TEST(StdioBridgeTest, AnUnreachableServiceAnswersEveryRequestAndNoNotification) {
  RefusingPort port;
  ASSERT_NE(port.port(), 0);
  StdioBridge bridge({.url = port.url(), .token = "token"});
  const std::string reason_start = "Cannot reach the Quendrial service at " + port.url() + ": ";

  auto answer = answer_of(bridge, R"({"jsonrpc":"2.0","id":9,"method":"tools/list"})");
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["id"], 9);
  EXPECT_EQ((*answer)["jsonrpc"], "2.0");
  EXPECT_EQ((*answer)["error"]["code"], -32603);
  const std::string message = (*answer)["error"]["message"];
  EXPECT_TRUE(message.starts_with(reason_start)) << message;
  EXPECT_GT(message.size(), reason_start.size()) << message;

  EXPECT_EQ(answer_of(bridge, R"({"jsonrpc":"2.0","method":"notifications/initialized"})"),
            std::nullopt);
  // A batch: one error for each of its requests, none for its notification.
  auto batch = answer_of(bridge, R"([{"jsonrpc":"2.0","id":1,"method":"ping"},)"
                                 R"({"jsonrpc":"2.0","method":"notifications/initialized"},)"
                                 R"({"jsonrpc":"2.0","id":"two","method":"ping"}])");
  ASSERT_TRUE(batch);
  ASSERT_TRUE(batch->is_array());
  ASSERT_EQ(batch->size(), 2u);
  EXPECT_EQ((*batch)[0]["id"], 1);
  EXPECT_EQ((*batch)[1]["id"], "two");
  EXPECT_EQ((*batch)[1]["error"]["code"], -32603);
  EXPECT_EQ(answer_of(bridge, "not json"), parse_error());
}

TEST(StdioBridgeTest, AServiceThatDoesNotAnswerInTimeIsAnError) {
  testing::SilentServer silent;
  StdioBridge bridge({.url = silent.url("/mcp"), .timeout = std::chrono::seconds(1)});
  auto answer = answer_of(bridge, R"({"jsonrpc":"2.0","id":"slow","method":"ping"})");
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["id"], "slow");
  EXPECT_EQ((*answer)["error"]["code"], -32603);
  EXPECT_EQ((*answer)["error"]["message"],
            "The Quendrial service at " + silent.url("/mcp") + " did not answer within 1 s");
}

TEST(StdioBridgeTest, AnswersThatAreNotJsonRpcBecomeErrorsWithTheStatus) {
  struct Case {
    const char* name;
    std::string reply;
    std::string expected_after_url;
  };
  const std::vector<Case> cases = {
      {"server error, text body",
       "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 19\r\n"
       "Connection: close\r\n\r\nShutting\r\ndown now.",
       " answered HTTP 503 Service Unavailable: Shutting  down now."},
      {"not found, no body",
       "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
       " answered HTTP 404 Not Found"},
      {"success that is a web page",
       "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 13\r\n"
       "Connection: close\r\n\r\n<html></html>",
       " answered HTTP 200 OK without a JSON-RPC answer"},
      {"success with JSON that is no answer",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n"
       "Connection: close\r\n\r\n{\"ok\":true}",
       " answered HTTP 200 OK without a JSON-RPC answer"},
  };
  for (const auto& [name, reply, expected_after_url] : cases) {
    SCOPED_TRACE(name);
    testing::RawReplyServer server({reply});
    StdioBridge bridge({.url = server.url("/mcp"), .token = "token"});
    auto answer = answer_of(bridge, R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["id"], 1);
    EXPECT_EQ((*answer)["error"]["code"], -32603);
    EXPECT_EQ((*answer)["error"]["message"],
              "The Quendrial service at " + server.url("/mcp") + expected_after_url);
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(answer_of(bridge, R"({"jsonrpc":"2.0","method":"notifications/initialized"})"),
              std::nullopt);
  }
}

TEST(StdioBridgeTest, TheRunAnswersEveryLineReadUpToTheEndOfInput) {
  RefusingPort port;
  StdioBridge bridge({.url = port.url()});
  // A line past the limit is answered and skipped; the lines around it are relayed.
  std::istringstream in(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                        "\n" +
                        std::string(kMaxBridgeLineBytes + 1, ' ') + "\n" +
                        R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                        "\n"
                        "not json\n"
                        R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  std::ostringstream out;
  ASSERT_TRUE(run_stdio_bridge(bridge, in, out));
  std::map<std::string, json> answers;
  std::istringstream written(out.str());
  for (std::string line; std::getline(written, line);) {
    json answer = json::parse(line);
    answers[answer["id"].dump() + " " + answer["error"]["code"].dump()] = answer;
  }
  ASSERT_EQ(answers.size(), 4u) << out.str();
  EXPECT_TRUE(answers.contains("1 -32603"));
  EXPECT_TRUE(answers.contains("2 -32603"));
  EXPECT_TRUE(answers.contains("null -32700"));
  EXPECT_EQ(answers["null -32600"]["error"]["message"],
            "Invalid Request: message longer than 67108864 bytes");
  EXPECT_TRUE(out.str().ends_with("\n"));
}

TEST(StdioBridgeTest, AnOutputThatFailsEndsTheRunWithAnError) {
  RefusingPort port;
  StdioBridge bridge({.url = port.url()});
  std::istringstream in("not json\nnot json either\n");
  std::ostream out(nullptr);
  auto run = run_stdio_bridge(bridge, in, out);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().message(), "cannot write to standard output");
}

TEST(StdioBridgeTest, EndpointAddresses) {
  struct Case {
    std::string text;
    std::optional<std::string> url;  // none: refused
    std::string message;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:47832/mcp", "http://127.0.0.1:47832/mcp", ""},
      {" HTTPS://Quendrial.Example:443/mcp ", "https://quendrial.example/mcp", ""},
      {"http://[::1]:47832/mcp", "http://[::1]:47832/mcp", ""},
      {"ftp://127.0.0.1/mcp", std::nullopt, "'ftp://127.0.0.1/mcp' is not an http or https URL"},
      {"file:///tmp/mcp", std::nullopt, "'file:///tmp/mcp' is not an http or https URL"},
      {"127.0.0.1:47832/mcp", std::nullopt, "is not"},
      {"/mcp", std::nullopt, "is not a URL (relative URL without a base)"},
      {"", std::nullopt, "is not a URL"},
      {"http://user:secret@127.0.0.1/mcp", std::nullopt,
       "the URL carries a user name or password; give the API token with --token, "
       "--token-file or QUENDRIAL_MCP_TOKEN instead"},
  };
  for (const auto& [text, url, message] : cases) {
    SCOPED_TRACE(text);
    auto checked = check_mcp_endpoint_url(text);
    if (url) {
      ASSERT_TRUE(checked) << checked.error();
      EXPECT_EQ(*checked, *url);
    } else {
      ASSERT_FALSE(checked);
      EXPECT_NE(checked.error().message().find(message), std::string::npos)
          << checked.error().message();
      EXPECT_EQ(checked.error().message().find("secret"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace varmello::mcp
