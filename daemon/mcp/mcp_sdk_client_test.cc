// The real MCP client: the official TypeScript SDK (npm, in build/npm-test-tools) drives the
// running quendrial-service over its HTTP client transport with the token the client settings
// carry. Also the snippets of the running service name the port it really listens on.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/process.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/service_test_support.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Starts a fresh service process for each test and checks it from outside over HTTP. One test
// hands the endpoint address and the default agent's token to a Node script, then compares the
// script's JSON report with what the service's own routes answer afterwards. The other checks that
// callers without a token are refused and that the client settings carry the real address. Two
// tokens stay apart throughout: the service's token authorises the direct requests here, the
// agent's token goes to the script.
class McpRealServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process is already starting when the fixture is built, so the port is usable only after
    // this wait. A fatal failure here also skips the test body.
    ASSERT_TRUE(service_.wait_until_listening()) << service_.stderr_text();
    headers_ = {{"authorization", "Bearer " + service_.token()}};
  }
  base::testing::TempDir dir_;
  // Declared after dir_, because members are built in order and destroyed in reverse: the folder
  // exists before the process starts and outlasts this object. Port 0 lets the system pick a free
  // port, hence the calls to port() for every address.
  testing::ServiceProcess service_{
      {"--config-dir", (dir_.path() / "config").string(), "--bind", "127.0.0.1:0", "--isolated"},
      dir_.path() / "stderr.txt",
      {{"HOME", (dir_.path() / "home").string()},
       {"VARMELLO_CONFIG_DIR", (dir_.path() / "crash").string()},
       {"QUENDRIAL_CONFIG_DIR", ""}}};
  std::map<std::string, std::string> headers_;
};

TEST_F(McpRealServiceTest, OfficialSdkClientListsReadsCallsAndSeesErrors) {
  const fs::path tools = VARMELLO_NPM_TEST_TOOLS_DIR;
  ASSERT_TRUE(fs::exists(tools / "node_modules/@modelcontextprotocol/sdk/package.json"))
      << "scripts/install-deps installs the MCP SDK into " << tools;
  const std::string url = "http://127.0.0.1:" + std::to_string(service_.port()) + "/mcp";
  // The client holds what the MCP view hands it: the default agent's own token.
  auto settings = testing::http_request(service_.port(), "GET", "/api/mcp/config", headers_);
  ASSERT_EQ(settings.status, 200u) << settings.body;
  const std::string token = json::parse(settings.body)["bearer_token"];
  // The script's whole standard output is parsed as one JSON document below, so anything else it
  // prints there would break the test.
  auto run = base::run_process({.program = "node",
                                .args = {MCP_SDK_CLIENT_SCRIPT, tools.string(), url, token},
                                .timeout = std::chrono::seconds(120)});
  ASSERT_TRUE(run) << run.error();
  ASSERT_TRUE(run->success()) << run->stdout_text << run->stderr_text;
  auto seen = json::parse(run->stdout_text);

  // The count together with entries 0 and 29 pins both ends of the tool list, so adding or
  // reordering tools can mean changing these lines.
  ASSERT_EQ(seen["tools"].size(), 30u);
  EXPECT_EQ(seen["tools"][0], "quendrial_list_files");
  EXPECT_EQ(seen["tools"][29], "tessorin_void_envelope");
  ASSERT_EQ(seen["resources"].size(), 6u);
  for (const auto& resource : seen["resources"]) EXPECT_EQ(resource["parsed"], true);
  EXPECT_EQ(seen["server"]["name"], "quendrial-space-mcp");
  // Protocol mistakes come back as JSON-RPC errors (-32601 unknown method, -32602 invalid params),
  // while a tool that fails gives an ordinary result with isError set.
  EXPECT_EQ(seen["unknown_method"]["code"], -32601);
  EXPECT_EQ(seen["bad_params"]["code"], -32602);
  EXPECT_EQ(seen["failing_tool"]["isError"], true);
  EXPECT_EQ(seen["failing_tool"]["text"], "Error: Project missing not found");
  EXPECT_EQ(seen["missing_argument"]["text"], "Error: Missing required string parameter 'uri'");

  auto projects = testing::http_request(service_.port(), "GET", "/api/projects", headers_);
  ASSERT_EQ(projects.status, 200u);
  auto listed = json::parse(projects.body);
  ASSERT_EQ(listed.size(), 1u);
  ASSERT_EQ(listed[0]["tasks"].size(), 1u);
  EXPECT_EQ(listed[0]["tasks"][0]["title"], "Task from the SDK");
  // Equal ids show that the task the script was told about is the one the service stored.
  EXPECT_EQ(listed[0]["tasks"][0]["id"], seen["task"]["id"]);

  const std::string envelope = seen["draft"]["id"];
  EXPECT_EQ(seen["draft"]["title"], "Draft from the SDK");
  EXPECT_EQ(seen["reviewed"]["status"], "ready_for_review");
  EXPECT_EQ(seen["send"]["isError"], true);
  EXPECT_EQ(seen["send"]["text"],
            "Error: Human approval required in Thaddrien -> Governance before 'mcp-agent' can "
            "execute 'tessorin_send_envelope' on 'tessorin:" +
                envelope + "'.");
  EXPECT_EQ(seen["sign"]["isError"], true);
  EXPECT_NE(seen["sign"]["text"].get<std::string>().find("TESSORIN_MCP_FORBIDDEN_SIGN_ATTEMPT"),
            std::string::npos);
  auto stored = testing::http_request(service_.port(), "GET", "/api/tessorin/envelopes/" + envelope,
                                      headers_);
  ASSERT_EQ(stored.status, 200u) << stored.body;
  EXPECT_EQ(json::parse(stored.body)["status"], "ready_for_review");
  auto governance =
      testing::http_request(service_.port(), "GET", "/api/agents/governance", headers_);
  auto approvals = json::parse(governance.body)["approvals"];
  // Two tools were refused for this envelope, yet only one request waits for a decision.
  ASSERT_EQ(approvals.size(), 1u);
  EXPECT_EQ(approvals[0]["target_uri"], "tessorin:" + envelope);
}

TEST_F(McpRealServiceTest, SnippetsNameTheListeningAddressAndNeedTheToken) {
  EXPECT_EQ(testing::http_request(service_.port(), "GET", "/api/mcp/config").status, 401u);
  EXPECT_EQ(testing::http_request(service_.port(), "POST", "/mcp",
                                  {{"content-type", "application/json"}}, R"({"method":"ping"})")
                .status,
            401u);
  auto reply = testing::http_request(service_.port(), "GET", "/api/mcp/config", headers_);
  ASSERT_EQ(reply.status, 200u);
  auto config = json::parse(reply.body);
  const std::string url = "http://127.0.0.1:" + std::to_string(service_.port()) + "/mcp";
  EXPECT_EQ(config["http_url"], url);
  // config_json is a string that itself holds JSON, so it needs a second parse.
  auto http_form = json::parse(config["clients"][0]["config_json"].get<std::string>());
  EXPECT_EQ(http_form["mcpServers"]["quendrial-space"]["url"], url);
  // The agent's own token, never the service's.
  const std::string token = config["bearer_token"];
  EXPECT_NE(token, service_.token());
  EXPECT_EQ(http_form["mcpServers"]["quendrial-space"]["headers"]["Authorization"],
            "Bearer " + token);
  // Neither token may reach the service's error output.
  EXPECT_EQ(service_.stderr_text().find(service_.token()), std::string::npos);
  EXPECT_EQ(service_.stderr_text().find(token), std::string::npos);
}

}  // namespace
}  // namespace varmello::daemon
