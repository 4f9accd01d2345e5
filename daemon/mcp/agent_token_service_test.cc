// The agents' own tokens through the real quendrial-service: the token the MCP client settings
// carry opens "/mcp" and nothing else (in every place a token is taken from, on every route of
// the table), acts there as the agent it names, and stops opening it once replaced or revoked.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/service_test_support.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HttpReply;

std::string percent_encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The three places a token is looked for.
enum class Place { header, bearer, query };

class McpAgentTokenServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.wait_until_listening()) << service_.stderr_text();
    files_ = fs::canonical(dir_.path()) / "files";
    fs::create_directories(files_);
    std::ofstream(files_ / "secret.txt") << "the user's secret";
  }

  std::map<std::string, std::string> service_headers() const {
    return {{"x-varmello-token", service_.token()}, {"content-type", "application/json"}};
  }

  // A request carrying `token` in `place` (and nothing of the service's own token).
  HttpReply with_token(const std::string& method, std::string target, const std::string& token,
                       Place place, const std::string& body = {}) {
    std::map<std::string, std::string> headers;
    if (!body.empty()) headers["content-type"] = "application/json";
    switch (place) {
      case Place::header:
        headers["x-varmello-token"] = token;
        break;
      case Place::bearer:
        headers["authorization"] = "Bearer " + token;
        break;
      case Place::query:
        target += (target.find('?') == std::string::npos ? "?" : "&") + ("token=" + token);
        break;
    }
    return testing::http_request(service_.port(), method, target, headers, body);
  }

  // The MCP client settings for `agent`, as the MCP view asks for them.
  json settings_for(const std::string& agent) {
    auto reply =
        testing::http_request(service_.port(), "GET",
                              "/api/mcp/config?agent=" + percent_encoded(agent), service_headers());
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return json::parse(reply.body, nullptr, false);
  }
  std::string token_for(const std::string& agent) {
    return settings_for(agent)["bearer_token"].get<std::string>();
  }

  HttpReply ping(const std::string& token, Place place = Place::bearer) {
    return with_token("POST", "/mcp", token, place, R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  }

  // A tool call's result with `token` as the bearer: {"isError", "text"}.
  std::pair<bool, std::string> call(const std::string& token, const std::string& tool,
                                    const json& args) {
    const json body = {{"jsonrpc", "2.0"},
                       {"id", 1},
                       {"method", "tools/call"},
                       {"params", {{"name", tool}, {"arguments", args}}}};
    auto reply = with_token("POST", "/mcp", token, Place::bearer, body.dump());
    EXPECT_EQ(reply.status, 200u) << reply.body;
    auto answer = json::parse(reply.body, nullptr, false);
    if (!answer.contains("result")) return {true, reply.body};
    return {answer["result"]["isError"].get<bool>(),
            answer["result"]["content"][0]["text"].get<std::string>()};
  }

  HttpReply service_call(const std::string& method, const std::string& target,
                         const json& body = nullptr) {
    return testing::http_request(service_.port(), method, target, service_headers(),
                                 body.is_null() ? std::string() : body.dump());
  }

  base::testing::TempDir dir_;
  testing::ServiceProcess service_{
      {"--config-dir", (dir_.path() / "config").string(), "--bind", "127.0.0.1:0", "--isolated"},
      dir_.path() / "stderr.txt",
      {{"HOME", (dir_.path() / "home").string()},
       {"VARMELLO_CONFIG_DIR", (dir_.path() / "crash").string()},
       {"QUENDRIAL_CONFIG_DIR", ""}}};
  fs::path files_;
};

TEST_F(McpAgentTokenServiceTest, TheSnippetTokenOpensTheMcpEndpointAndNoOtherRoute) {
  const json settings = settings_for("mcp-agent");
  const std::string token = settings["bearer_token"];

  // The file reader walks round the sandbox with the service's token, never with the agent's.
  const std::string raw =
      "/api/vfs/raw?uri=" + percent_encoded("local://" + (files_ / "secret.txt").string());
  ASSERT_EQ(with_token("GET", raw, service_.token(), Place::header).body, "the user's secret");
  for (Place place : {Place::header, Place::bearer, Place::query}) {
    SCOPED_TRACE(static_cast<int>(place));
    HttpReply refused = with_token("GET", raw, token, place);
    EXPECT_EQ(refused.status, 401u);
    EXPECT_EQ(refused.body, "Unauthorized");
  }

  EXPECT_TRUE(token.starts_with("qmcp_")) << token;
  EXPECT_NE(token, service_.token());
  // Every snippet carries the agent's token (the bridge form's command carries none), none the
  // service's own.
  ASSERT_EQ(settings["clients"].size(), 7u);
  for (const auto& client : settings["clients"]) {
    SCOPED_TRACE(client["id"].get<std::string>());
    const std::string snippet = client["config_json"];
    EXPECT_NE(snippet.find(token), std::string::npos) << snippet;
    EXPECT_EQ(snippet.find(service_.token()), std::string::npos) << snippet;
  }

  // The endpoint, from either header; never from the address.
  for (Place place : {Place::header, Place::bearer}) {
    SCOPED_TRACE(static_cast<int>(place));
    HttpReply answered = ping(token, place);
    EXPECT_EQ(answered.status, 200u) << answered.body;
    EXPECT_EQ(json::parse(answered.body)["result"], json::object());
    HttpReply info = with_token("GET", "/mcp", token, place);
    EXPECT_EQ(info.status, 200u);
    EXPECT_EQ(json::parse(info.body)["tools"], 30);
  }
  EXPECT_EQ(ping(token, Place::query).status, 401u);

  // Every other route of the table, with the token in each of its places.
  const std::vector<testing::ListedRoute> routes = testing::print_routes();
  ASSERT_FALSE(routes.empty());
  static const std::regex kParameter(R"(\{[a-z_]+\})");
  std::size_t checked = 0;
  for (const auto& route : routes) {
    if (!route.is_protected || route.path == "/mcp") continue;
    const std::string target = std::regex_replace(route.path, kParameter, "x");
    SCOPED_TRACE(route.method + " " + target);
    for (Place place : {Place::header, Place::bearer, Place::query}) {
      HttpReply reply = with_token(route.method, target, token, place);
      EXPECT_EQ(reply.status, 401u);
      EXPECT_EQ(reply.body, "Unauthorized");
    }
    ++checked;
  }
  EXPECT_GT(checked, 100u);
  // The token never reaches the log.
  EXPECT_EQ(service_.stderr_text().find(token), std::string::npos);
}

TEST_F(McpAgentTokenServiceTest, AReplacedOrRevokedTokenNoLongerOpensTheEndpoint) {
  const std::string first = token_for("claude");
  ASSERT_EQ(ping(first).status, 200u);
  const std::string second = token_for("claude");
  const std::string other = token_for("codex");
  EXPECT_EQ(ping(first).status, 401u);
  ASSERT_EQ(ping(second).status, 200u);

  auto listed = json::parse(service_call("GET", "/api/mcp/agent-tokens").body);
  EXPECT_EQ(listed["tool_count"], 30);
  ASSERT_EQ(listed["tokens"].size(), 2u);
  const json claude = listed["tokens"][1];
  EXPECT_EQ(claude["agent_id"], "claude");
  EXPECT_EQ(claude["token_prefix"], second.substr(0, 11));
  EXPECT_TRUE(claude["last_used_at_ms"].is_number()) << claude.dump();
  EXPECT_TRUE(listed["tokens"][0]["last_used_at_ms"].is_null()) << listed.dump();
  // The list never holds a token.
  EXPECT_EQ(listed.dump().find(second.substr(11)), std::string::npos);

  const std::string id = claude["id"];
  auto revoked = service_call("DELETE", "/api/mcp/agent-tokens/" + id);
  ASSERT_EQ(revoked.status, 200u) << revoked.body;
  EXPECT_EQ(json::parse(revoked.body)["tokens"].size(), 1u);
  for (Place place : {Place::header, Place::bearer}) {
    HttpReply refused = ping(second, place);
    EXPECT_EQ(refused.status, 401u);
    EXPECT_EQ(refused.body, "Unauthorized");
  }
  EXPECT_EQ(ping(other).status, 200u);
  auto again = service_call("DELETE", "/api/mcp/agent-tokens/" + id);
  EXPECT_EQ(again.status, 404u);
  EXPECT_EQ(json::parse(again.body)["error"], "Nincs ilyen agent token. (No such agent token.)");
  // The agent's token cannot manage tokens either.
  EXPECT_EQ(with_token("GET", "/api/mcp/agent-tokens", other, Place::bearer).status, 401u);
  EXPECT_EQ(with_token("GET", "/api/mcp/config", other, Place::bearer).status, 401u);
}

TEST_F(McpAgentTokenServiceTest, ACallActsAsTheTokensAgentAndMayNameNoOther) {
  // The folder is a project's, so a call that names no agent may write there with the
  // service's token; agent_ro's policy keeps agent_ro to reading it.
  auto project = service_call("POST", "/api/projects", {{"name", "Site"}});
  ASSERT_EQ(project.status, 200u) << project.body;
  const std::string project_id = json::parse(project.body)["id"];
  ASSERT_EQ(service_call("POST", "/api/projects/" + project_id + "/folders",
                         {{"label", "files"}, {"uri", "local://" + files_.string()}})
                .status,
            200u);
  ASSERT_EQ(service_call("PUT", "/api/agents/governance/policies",
                         {{"agent_id", "agent_ro"},
                          {"allowed_roots", {"local://" + files_.string()}},
                          {"allow_write", false}})
                .status,
            200u);
  const std::string token = token_for("agent_ro");
  const std::string target = "local://" + (files_ / "new.txt").string();

  // Left out, the agent is the token's: read-only.
  auto left_out = call(token, "quendrial_write_file", {{"uri", target}, {"content", "x"}});
  EXPECT_TRUE(left_out.first) << left_out.second;
  EXPECT_NE(left_out.second.find("'agent_ro' csak olvasási jogosultsággal"), std::string::npos)
      << left_out.second;
  // Named, it must be the token's.
  for (const std::string other : {"agent_rw", "someone", "AGENT_RO"}) {
    SCOPED_TRACE(other);
    auto named = call(token, "quendrial_write_file",
                      {{"uri", target}, {"content", "x"}, {"agent_id", other}});
    EXPECT_TRUE(named.first);
    EXPECT_EQ(named.second, "Error: Ez a token a(z) 'agent_ro' agenté, '" + other +
                                "' nevében nem használható. (This token belongs to agent "
                                "'agent_ro', not '" +
                                other + "'.)");
  }
  auto as_itself = call(token, "quendrial_write_file",
                        {{"uri", target}, {"content", "x"}, {"agent_id", "agent_ro"}});
  EXPECT_TRUE(as_itself.first);
  EXPECT_FALSE(fs::exists(files_ / "new.txt"));
  // The service's own token keeps its way: a call naming no agent writes in the project folder.
  auto as_service =
      call(service_.token(), "quendrial_write_file", {{"uri", target}, {"content", "by the page"}});
  ASSERT_FALSE(as_service.first) << as_service.second;
  EXPECT_EQ(base::read_file(files_ / "new.txt").value_or(""), "by the page");
  // Reading stays open to it, inside its folder.
  auto read =
      call(token, "quendrial_read_file", {{"uri", "local://" + (files_ / "secret.txt").string()}});
  ASSERT_FALSE(read.first) << read.second;
  EXPECT_EQ(json::parse(read.second)["content"], "the user's secret");

  // The refusals are in the audit chain.
  auto audit = service_call("GET", "/api/vault/audit-chain?format=csv");
  ASSERT_EQ(audit.status, 200u);
  EXPECT_NE(audit.body.find("token_agent_mismatch"), std::string::npos);
  EXPECT_NE(audit.body.find("mcp_agent_token_issued"), std::string::npos);
}

}  // namespace
}  // namespace varmello::daemon
