// The MCP endpoint, the client snippets, the governance routes and the file sandbox through the
// service's route table over a temporary configuration, with real folders and symbolic links.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "daemon/chat/hidden_room_test_support.h"
#include "daemon/core/route_test_support.h"
#include "mcp/governance.h"
#include "vault/audit_chain.h"
#include "vault/chat/messages.h"
#include "vfs/archive_fixture_test_support.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::json_of;

class McpRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::canonical(work_.path());
    root_ = base_ / "project";
    outside_ = base_ / "elsewhere";
    fs::create_directories(root_ / "docs");
    fs::create_directories(outside_);
    std::ofstream(root_ / "docs" / "a.txt") << "inside text";
    std::ofstream(outside_ / "secret.txt") << "outside text";
    auto project = json_of(api_.post("/api/projects", {{"name", "Site"}}));
    project_id_ = project["id"];
    auto folder = api_.post("/api/projects/" + project_id_ + "/folders",
                            {{"label", "root"}, {"uri", "local://" + root_.string()}});
    ASSERT_EQ(folder.status, 200u) << folder.body;
  }

  json rpc(const json& body) {
    auto response = api_.post("/mcp", body);
    EXPECT_EQ(response.status, 200u) << response.body;
    return json_of(response);
  }

  // A tool call's result: {"isError", "text"}.
  std::pair<bool, std::string> call(const std::string& name, json args) {
    auto answer = rpc({{"jsonrpc", "2.0"},
                       {"id", 1},
                       {"method", "tools/call"},
                       {"params", {{"name", name}, {"arguments", std::move(args)}}}});
    return {answer["result"]["isError"].get<bool>(),
            answer["result"]["content"][0]["text"].get<std::string>()};
  }

  std::size_t audit_count(const std::string& action, const std::string& reason = "") {
    auto entries = vault::list_audit_chain_filtered(
        api_.state().vault, 2000, action, reason.empty() ? std::nullopt : std::optional(reason));
    return entries ? entries->size() : 0;
  }

  // Approves every pending request on the governance page.
  void approve_all() {
    const json page = json_of(api_.get("/api/agents/governance"));
    for (const auto& approval : page["approvals"]) {
      if (approval["status"] != "pending") continue;
      const std::string id = approval["id"];
      auto decided = api_.post("/api/agents/governance/approvals/" + id + "/decide",
                               {{"decision", "approve"}});
      ASSERT_EQ(decided.status, 200u) << decided.body;
    }
  }

  base::testing::TempDir config_;
  base::testing::TempDir work_;
  testing::RouteHarness api_{config_.path()};
  fs::path base_, root_, outside_;
  std::string project_id_;
};

TEST_F(McpRoutesTest, HttpLayerRefusalsAndNotifications) {
  EXPECT_EQ(api_.call(http::Method::post, "/mcp", "{}", {{"content-type", "text/plain"}}).status,
            415u);
  auto unparsed = api_.call(http::Method::post, "/mcp", "{nope");
  EXPECT_EQ(unparsed.status, 400u);
  EXPECT_EQ(json_of(unparsed), json({{"error", {{"code", -32700}, {"message", "Parse error"}}},
                                     {"id", nullptr},
                                     {"jsonrpc", "2.0"}}));
  // Notifications (no id; "notifications/initialized" even with one): 202 with no body.
  for (const json& note : {json{{"method", "notifications/initialized"}, {"id", 5}},
                           json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}},
                           json{{"jsonrpc", "2.0"}, {"method", "ping"}},
                           json{{"jsonrpc", "2.0"}, {"method", "no/such/method"}}}) {
    SCOPED_TRACE(note.dump());
    auto answer = api_.post("/mcp", note);
    EXPECT_EQ(answer.status, 202u);
    EXPECT_TRUE(answer.body.empty()) << answer.body;
  }
  // Not a request: a batch, a scalar, a missing or non-string method.
  for (const std::string body :
       {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", "[]", "7", R"("ping")",
        R"({"jsonrpc":"2.0","id":3})", R"({"jsonrpc":"2.0","id":3,"method":42})"}) {
    SCOPED_TRACE(body);
    auto answer = api_.call(http::Method::post, "/mcp", body);
    EXPECT_EQ(answer.status, 400u);
    auto value = json_of(answer);
    EXPECT_EQ(value["error"], json({{"code", -32600}, {"message", "Invalid Request"}}));
    EXPECT_EQ(value["id"], body.find("\"id\":3") != std::string::npos ? json(3) : json(nullptr));
  }
  auto unknown = json_of(api_.post("/mcp", {{"jsonrpc", "2.0"}, {"id", 9}, {"method", "nope"}}));
  EXPECT_EQ(unknown["error"]["code"], -32601);
  EXPECT_EQ(unknown["id"], 9);
  auto info = json_of(api_.get("/mcp"));
  EXPECT_EQ(info["tools"], 30);
  EXPECT_EQ(info["name"], "quendrial-space-mcp");
}

// An agent's request nested a million levels deep (two megabytes) in its id, its parameters or
// a tool's arguments is a parse error like any text that is not JSON: the id is echoed and the
// arguments handed on, and copying or writing such a tree ran the stack out and ended the service.
TEST_F(McpRoutesTest, RequestsNestedTooDeepAreParseErrorsAndTheEndpointAnswersAfterThem) {
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  const std::string deep = nested(1'000'000);
  const std::string deepest_kept = nested(126);
  struct Case {
    std::string body;
    unsigned status;
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","method":"ping","id":)" + deep + "}", 400},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"quendrial_list_projects","arguments":{"x":)" +
           deep + "}}}",
       400},
      {R"({"jsonrpc":"2.0","method":"ping","params":)" + deep + "}", 400},  // a notification
      {R"({"jsonrpc":"2.0","method":"ping","id":)" + std::string(1'000'000, '['), 400},
      {R"({"jsonrpc":"2.0","method":"ping","id":)" + deepest_kept + "}", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 60));
    auto answer = api_.call(http::Method::post, "/mcp", c.body);
    EXPECT_EQ(answer.status, c.status) << answer.body.substr(0, 200);
    if (c.status == 400) {
      EXPECT_EQ(json_of(answer)["error"]["code"], -32700);
    }
  }
  auto ping = rpc({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "ping"}});
  EXPECT_EQ(ping["result"], json::object());
}

TEST_F(McpRoutesTest, ProjectToolsReachTheStore) {
  auto [failed, text] =
      call("quendrial_create_task", {{"project_id", project_id_}, {"title", "Ship"}});
  ASSERT_FALSE(failed) << text;
  auto task = json::parse(text);
  EXPECT_EQ(task["status"], "todo");
  EXPECT_EQ(task["priority"], "medium");
  EXPECT_EQ(task["source_ref"], "mcp");
  auto projects = json_of(api_.get("/api/projects"));
  ASSERT_EQ(projects[0]["tasks"].size(), 1u);
  EXPECT_EQ(projects[0]["tasks"][0]["title"], "Ship");

  auto updated = call("quendrial_update_task", {{"project_id", project_id_},
                                                {"task_id", task["id"]},
                                                {"status", "done"},
                                                {"title", nullptr}});
  ASSERT_FALSE(updated.first) << updated.second;
  EXPECT_EQ(json::parse(updated.second)["title"], "Ship");
  EXPECT_EQ(json::parse(updated.second)["status"], "done");
  auto missing = call("quendrial_list_tasks", {{"project_id", "NOPE"}});
  EXPECT_TRUE(missing.first);
  EXPECT_EQ(missing.second, "Error: Project NOPE not found");
  for (const char* uri :
       {"quendrial://projects", "quendrial://talk/channels", "quendrial://agents",
        "quendrial://drives", "quendrial://contacts", "quendrial://sync/status"}) {
    SCOPED_TRACE(uri);
    auto read = rpc({{"id", 2}, {"method", "resources/read"}, {"params", {{"uri", uri}}}});
    EXPECT_TRUE(read.contains("result")) << read.dump();
  }
}

TEST_F(McpRoutesTest, SandboxAllowsTheRootsAndRefusesEscapes) {
  auto read = call("quendrial_read_file", {{"uri", "local://" + (root_ / "docs/a.txt").string()}});
  ASSERT_FALSE(read.first) << read.second;
  EXPECT_EQ(json::parse(read.second)["content"], "inside text");
  auto wrote = call("quendrial_write_file",
                    {{"uri", "local://" + (root_ / "docs/new.txt").string()}, {"content", "é"}});
  ASSERT_FALSE(wrote.first) << wrote.second;
  EXPECT_EQ(json::parse(wrote.second)["bytes"], 2);
  EXPECT_EQ(*base::read_file(root_ / "docs/new.txt"), "é");
  auto listed = call("quendrial_list_files", {{"uri", "local://" + root_.string() + "/docs"}});
  ASSERT_FALSE(listed.first) << listed.second;

  fs::create_symlink(outside_ / "secret.txt", root_ / "docs" / "planted.txt");
  // The planted link is listed as the link itself, never with the size of the file outside.
  auto with_link = call("quendrial_list_files", {{"uri", "local://" + root_.string() + "/docs"}});
  ASSERT_FALSE(with_link.first) << with_link.second;
  const json with_link_listing = json::parse(with_link.second);
  bool planted_listed = false;
  for (const auto& entry : with_link_listing["entries"]) {
    if (entry["name"] != "planted.txt") continue;
    planted_listed = true;
    EXPECT_EQ(entry["size"], (outside_ / "secret.txt").string().size()) << entry.dump();
    EXPECT_EQ(entry["is_dir"], false);
  }
  EXPECT_TRUE(planted_listed) << with_link_listing.dump();
  std::ofstream(root_ / ".env") << "VARMELLO_KEY=abc";
  std::ofstream(root_ / "catalog.db-wal") << "wal";
  struct Case {
    std::string tool;
    std::string uri;
    std::string reason;
  };
  const Case cases[] = {
      {"quendrial_read_file", (root_ / "docs/../../elsewhere/secret.txt").string(),
       "outside_allowed_roots"},
      {"quendrial_read_file", "local://" + (outside_ / "secret.txt").string(),
       "outside_allowed_roots"},
      {"quendrial_read_file", (root_ / "docs/planted.txt").string(), "outside_allowed_roots"},
      {"quendrial_write_file", (root_ / "docs/planted.txt").string(), "outside_allowed_roots"},
      {"quendrial_read_file", (root_ / ".env").string(), "sensitive_path_blocked"},
      {"quendrial_write_file", (root_ / "catalog.db-wal").string(), "sensitive_path_blocked"},
      {"quendrial_read_file", (config_.path() / "agent-governance.json").string(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    auto before = audit_count("mcp_access_denied", c.reason);
    auto [failed, text] = call(c.tool, {{"uri", c.uri}, {"content", "evil"}});
    EXPECT_TRUE(failed) << text;
    if (!c.reason.empty()) {
      EXPECT_EQ(audit_count("mcp_access_denied", c.reason), before + 1);
    }
  }
  EXPECT_EQ(*base::read_file(outside_ / "secret.txt"), "outside text");
}

// What the file tools answer at the edges: the read limit, lenient text, hidden entries, and
// archive members, which are listed and read but never written.
TEST_F(McpRoutesTest, FileToolsAtTheirEdges) {
  constexpr std::size_t kLimit = 2 * 1024 * 1024;
  std::ofstream(root_ / "exact.txt") << std::string(kLimit, 'a');
  std::ofstream(root_ / "over.txt") << std::string(kLimit + 1, 'a');
  std::ofstream(root_ / "bad.txt") << "\xC3(";
  std::ofstream(root_ / "docs" / ".hidden") << "h";
  vfs::test_support::write_fixture(root_ / "a.zip", vfs::test_support::FixtureFormat::zip,
                                   {vfs::test_support::file_member("in/b.txt", "zipped")});
  const std::string local = "local://" + root_.string();

  auto exact = call("quendrial_read_file", {{"uri", local + "/exact.txt"}});
  ASSERT_FALSE(exact.first) << exact.second.substr(0, 200);
  EXPECT_EQ(json::parse(exact.second)["content"].get<std::string>().size(), kLimit);
  auto over = call("quendrial_read_file", {{"uri", local + "/over.txt"}});
  EXPECT_TRUE(over.first);
  EXPECT_EQ(over.second,
            "Error: File '" + (root_ / "over.txt").string() + "' exceeds the 2 MB raw view limit");
  auto bad = call("quendrial_read_file", {{"uri", local + "/bad.txt"}});
  ASSERT_FALSE(bad.first) << bad.second;
  EXPECT_EQ(json::parse(bad.second)["content"], "\xEF\xBF\xBD(");

  auto names = [&](const json& show_hidden) {
    auto listed =
        call("quendrial_list_files", {{"uri", local + "/docs"}, {"show_hidden", show_hidden}});
    EXPECT_FALSE(listed.first) << listed.second;
    const json listing = json::parse(listed.second);
    std::vector<std::string> out;
    for (const auto& entry : listing["entries"]) out.push_back(entry["name"]);
    return out;
  };
  EXPECT_EQ(names("true"), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(names(true), (std::vector<std::string>{".hidden", "a.txt"}));

  const std::string member = "archive://" + (root_ / "a.zip").string() + "!/in/b.txt";
  auto listed =
      call("quendrial_list_files", {{"uri", "archive://" + (root_ / "a.zip").string() + "!/in"}});
  ASSERT_FALSE(listed.first) << listed.second;
  EXPECT_EQ(json::parse(listed.second)["entries"][0]["name"], "b.txt");
  auto read = call("quendrial_read_file", {{"uri", member}});
  ASSERT_FALSE(read.first) << read.second;
  EXPECT_EQ(json::parse(read.second)["content"], "zipped");
  auto written = call("quendrial_write_file", {{"uri", member}, {"content", "x"}});
  EXPECT_EQ(written,
            std::pair(true, std::string("Error: write_text currently supports local:// files")));
  // An archive is judged as its own file: one outside the roots is refused, members and all.
  vfs::test_support::write_fixture(outside_ / "o.zip", vfs::test_support::FixtureFormat::zip,
                                   {vfs::test_support::file_member("s.txt", "secret")});
  auto refused = call("quendrial_read_file",
                      {{"uri", "archive://" + (outside_ / "o.zip").string() + "!/s.txt"}});
  EXPECT_TRUE(refused.first);
  EXPECT_NE(refused.second.find("is outside permitted"), std::string::npos) << refused.second;
}

// Outside the permitted folders a path that is missing is refused as one that exists is, so that
// the answers tell an agent nothing of what is there; inside them a missing path says so.
TEST_F(McpRoutesTest, WhatIsOutsideTheRootsIsRefusedWhetherItExistsOrNot) {
  const std::string outside = "local://" + outside_.string();
  struct Case {
    std::string tool;
    json args;
  };
  const std::vector<Case> cases = {
      {"quendrial_read_file", {{"uri", outside + "/secret.txt"}}},
      {"quendrial_read_file", {{"uri", outside + "/no-such.txt"}}},
      {"quendrial_read_file", {{"uri", outside + "/no-such-folder/a.txt"}}},
      {"quendrial_list_files", {{"uri", outside}}},
      {"quendrial_list_files", {{"uri", outside + "/no-such-folder"}}},
      {"quendrial_write_file", {{"uri", outside + "/new.txt"}, {"content", "x"}}},
      {"quendrial_write_file", {{"uri", outside + "/no-such-folder/new.txt"}, {"content", "x"}}},
      {"quendrial_read_file", {{"uri", "local://" + root_.string() + "/../elsewhere/no-such.txt"}}},
  };
  for (const auto& c : cases) {
    auto answer = call(c.tool, c.args);
    EXPECT_TRUE(answer.first) << c.args.dump();
    EXPECT_NE(answer.second.find("is outside permitted"), std::string::npos)
        << c.args.dump() << ": " << answer.second;
  }
  EXPECT_FALSE(fs::exists(outside_ / "new.txt"));

  const std::string inside = "local://" + root_.string();
  auto missing = call("quendrial_read_file", {{"uri", inside + "/no-such.txt"}});
  EXPECT_TRUE(missing.first);
  EXPECT_NE(missing.second.find("does not exist"), std::string::npos) << missing.second;
  auto no_parent =
      call("quendrial_write_file", {{"uri", inside + "/no-such-folder/new.txt"}, {"content", "x"}});
  EXPECT_TRUE(no_parent.first);
  EXPECT_NE(no_parent.second.find("must exist"), std::string::npos) << no_parent.second;
}

// A listing shows the folder that was judged: a link standing outside the roots and leading to
// a file inside them lists the file's own folder, never the folder the link stands in; and a
// file that is itself an agent's root lists nothing of the folder around it, yet reads as itself.
TEST_F(McpRoutesTest, ListingsShowOnlyTheJudgedFolder) {
  fs::create_symlink(root_ / "docs" / "a.txt", outside_ / "way-in.txt");
  auto names = [&](const json& args) {
    auto [failed, text] = call("quendrial_list_files", args);
    std::vector<std::string> out;
    if (failed) return std::pair(text, out);
    const json listing = json::parse(text);
    for (const auto& entry : listing["entries"]) out.push_back(entry["name"]);
    return std::pair(listing["uri"].get<std::string>(), out);
  };
  auto through_link = names({{"uri", "local://" + (outside_ / "way-in.txt").string()}});
  EXPECT_EQ(through_link.first, "local://" + (root_ / "docs").string());
  EXPECT_EQ(through_link.second, std::vector<std::string>{"a.txt"});

  ASSERT_EQ(api_.put("/api/agents/governance/policies",
                     {{"agent_id", "one-file"},
                      {"allowed_roots", {"local://" + (root_ / "docs" / "a.txt").string()}}})
                .status,
            200u);
  auto [failed, text] = call("quendrial_list_files", {{"uri", (root_ / "docs" / "a.txt").string()},
                                                      {"agent_id", "one-file"}});
  EXPECT_TRUE(failed) << text;
  EXPECT_NE(text.find("is outside permitted"), std::string::npos) << text;
  // The file that is the root reads as itself.
  auto read =
      call("quendrial_read_file",
           {{"uri", "local://" + (root_ / "docs" / "a.txt").string()}, {"agent_id", "one-file"}});
  ASSERT_FALSE(read.first) << read.second;
  EXPECT_EQ(json::parse(read.second)["content"], "inside text");
}

// A root given as a relative path names no folder the user chose (it would be read against the
// service's working folder): nothing is granted through it.
TEST_F(McpRoutesTest, ARelativeRootGrantsNothing) {
  const fs::path before = fs::current_path();
  fs::current_path(root_);
  for (const std::string relative : {".", "docs", "local://docs", "./docs/../docs"}) {
    ASSERT_EQ(api_.put("/api/agents/governance/policies",
                       {{"agent_id", "relative"}, {"allowed_roots", {relative}}})
                  .status,
              200u);
    auto [failed, text] = call("quendrial_read_file", {{"uri", (root_ / "docs" / "a.txt").string()},
                                                       {"agent_id", "relative"}});
    EXPECT_TRUE(failed) << relative << ": " << text;
  }
  fs::current_path(before);
}

TEST_F(McpRoutesTest, ReadOnlyAgentsAndApprovalGatedWrites) {
  auto put =
      api_.put("/api/agents/governance/policies", {{"agent_id", " reader "}, {"agent_name", "  "}});
  ASSERT_EQ(put.status, 200u) << put.body;
  EXPECT_EQ(json_of(put)["policy"]["agent_name"], "reader");
  auto target = (root_ / "docs/gated.txt").string();
  auto refused =
      call("quendrial_write_file", {{"uri", target}, {"content", "x"}, {"agent_id", "reader"}});
  EXPECT_TRUE(refused.first);
  EXPECT_NE(refused.second.find("csak olvasási"), std::string::npos);
  EXPECT_EQ(audit_count("mcp_access_denied", "policy_read_only"), 1u);

  ASSERT_EQ(api_.put("/api/agents/governance/policies",
                     {{"agent_id", "writer"}, {"agent_name", "Writer"}, {"allow_write", true}})
                .status,
            200u);
  auto args = json{{"uri", target}, {"content", "gated"}, {"agent_id", "writer"}};
  auto first = call("quendrial_write_file", args);
  EXPECT_TRUE(first.first);
  EXPECT_NE(first.second.find("Human approval required in Thaddrien -> Governance"),
            std::string::npos);
  EXPECT_TRUE(call("quendrial_write_file", args).first);
  auto governance = json_of(api_.get("/api/agents/governance"));
  ASSERT_EQ(governance["approvals"].size(), 1u);
  EXPECT_EQ(governance["approvals"][0]["target_uri"], "local://" + target);
  EXPECT_EQ(audit_count("agent_approval_requested"), 2u);
  EXPECT_FALSE(fs::exists(target));

  const std::string id = governance["approvals"][0]["id"];
  auto bad = api_.post("/api/agents/governance/approvals/" + id + "/decide", {{"decision", "yes"}});
  EXPECT_EQ(bad.status, 400u);
  EXPECT_EQ(api_.post("/api/agents/governance/approvals/apv_none/decide", {{"decision", "approve"}})
                .status,
            404u);
  auto decided =
      api_.post("/api/agents/governance/approvals/" + id + "/decide", {{"decision", " Approve "}});
  ASSERT_EQ(decided.status, 200u) << decided.body;
  auto done = call("quendrial_write_file", args);
  ASSERT_FALSE(done.first) << done.second;
  EXPECT_EQ(*base::read_file(target), "gated");

  api_.post("/api/agents/governance/approvals/" + id + "/decide", {{"decision", "DENIED"}});
  EXPECT_TRUE(call("quendrial_write_file", args).first);
  EXPECT_EQ(json_of(api_.get("/api/agents/governance"))["approvals"].size(), 2u);
}

TEST_F(McpRoutesTest, AgentDispatchToolsReachTheAgentWork) {
  auto agent = json_of(api_.post("/api/agents", {{"name", "Coder"}, {"provider", "codex"}}));
  const std::string agent_id = agent["id"];
  auto missing =
      call("quendrial_assign_task_to_agent", {{"agent_id", agent_id}, {"project_id", project_id_}});
  EXPECT_TRUE(missing.first);
  EXPECT_EQ(missing.second, "Error: Missing required string parameter 'prompt'");
  auto unknown = call("quendrial_assign_task_to_agent",
                      {{"agent_id", "nobody"}, {"project_id", project_id_}, {"prompt", "Go"}});
  EXPECT_TRUE(unknown.first);
  EXPECT_NE(unknown.second.find("nobody"), std::string::npos);
  auto [failed, text] = call("quendrial_assign_task_to_agent", {{"agent_id", agent_id},
                                                                {"project_id", project_id_},
                                                                {"prompt", "Write the page"},
                                                                {"execute_live", false}});
  ASSERT_FALSE(failed) << text;
  auto result = json::parse(text);
  EXPECT_EQ(result["session"]["agent_id"], agent_id);
  EXPECT_FALSE(result["talk_channel_id"].get<std::string>().empty());
  auto ingested =
      call("quendrial_ingest_agent_tasks",
           {{"session_id", result["session"]["id"]}, {"raw_text", "- First step\n- Second step"}});
  ASSERT_FALSE(ingested.first) << ingested.second;
  EXPECT_EQ(json::parse(ingested.second)["created_tasks"].size(), 2u);
}

TEST_F(McpRoutesTest, ChatToolsPostAndRead) {
  auto channels = call("quendrial_list_talk_channels", json::object());
  ASSERT_FALSE(channels.first) << channels.second;
  const std::string channel = json::parse(channels.second)[0]["id"];
  auto blank = call("quendrial_post_talk_message", {{"channel_id", channel}, {"body", "  "}});
  EXPECT_TRUE(blank.first);
  auto [failed, text] =
      call("quendrial_post_talk_message",
           {{"channel_id", channel}, {"body", "Hello from MCP"}, {"sender", " "}});
  ASSERT_FALSE(failed) << text;
  auto posted = json::parse(text);
  EXPECT_EQ(posted["sender"], "MCP Agent");
  EXPECT_EQ(posted["sender_type"], "agent");
  EXPECT_EQ(posted["sender_agent_provider"], "mcp");
  auto messages = call("quendrial_get_talk_messages", {{"channel_id", channel}});
  ASSERT_FALSE(messages.first);
  EXPECT_EQ(json::parse(messages.second).back()["body"], "Hello from MCP");
  EXPECT_EQ(call("quendrial_get_talk_messages", {{"channel_id", "none"}}).second, "[]");
}

// An agent reaches only the rooms its user sees: a private room that names neither this
// account, this machine nor the local user is not listed, read or posted to through the tools.
TEST_F(McpRoutesTest, ChatToolsLeaveOutAPrivateRoomHiddenFromThisUser) {
  const std::string open_room = json_of(api_.post("/api/talk/channels", {{"name", "Nyílt"}}))["id"];
  auto room = json_of(api_.post("/api/talk/channels", {{"name", "Zárt"},
                                                       {"visibility", "private"},
                                                       {"created_by_device", "elsewhere"},
                                                       {"created_by_sub", "someone"}}));
  const std::string hidden = room["id"];
  ASSERT_FALSE(
      call("quendrial_post_talk_message", {{"channel_id", hidden}, {"body", "before"}}).first);
  ASSERT_TRUE(testing::make_room_someone_elses(api_.state().vault, hidden));
  auto channels = call("quendrial_list_talk_channels", json::object());
  ASSERT_FALSE(channels.first) << channels.second;
  std::vector<std::string> ids;
  for (const auto& channel : json::parse(channels.second)) ids.push_back(channel["id"]);
  EXPECT_NE(std::find(ids.begin(), ids.end(), open_room), ids.end());
  EXPECT_EQ(std::find(ids.begin(), ids.end(), hidden), ids.end());

  for (const auto& [tool, args] : std::vector<std::pair<std::string, json>>{
           {"quendrial_get_talk_messages", {{"channel_id", hidden}}},
           {"quendrial_post_talk_message", {{"channel_id", hidden}, {"body", "after"}}}}) {
    SCOPED_TRACE(tool);
    auto [failed, text] = call(tool, args);
    EXPECT_TRUE(failed) << text;
    EXPECT_NE(text.find("Talk channel " + hidden + " not found"), std::string::npos) << text;
    EXPECT_EQ(text.find("before"), std::string::npos) << text;
  }
  EXPECT_EQ(vault::list_talk_messages(api_.state().vault, hidden).value().size(), 1u);
}

TEST_F(McpRoutesTest, KnowledgeToolsKeepToTheStatedScope) {
  auto open_doc = json_of(api_.post("/api/brain/ingest/manual",
                                    {{"title", "Handbook"}, {"raw_markdown", "# Open handbook"}}));
  auto secret = json_of(api_.post("/api/brain/ingest/manual", {{"title", "Payroll"},
                                                               {"raw_markdown", "# Payroll plan"},
                                                               {"allowed_agent_ids", {"hr_bot"}}}));
  const std::string secret_id = secret["doc"]["id"];
  auto all = call("quendrial_brain_search", json::object());
  ASSERT_FALSE(all.first) << all.second;
  EXPECT_EQ(json::parse(all.second).size(), 2u);
  auto scoped = call("quendrial_brain_search", {{"agent_id", "coder"}, {"limit", "x"}});
  ASSERT_EQ(json::parse(scoped.second).size(), 1u);
  EXPECT_EQ(json::parse(scoped.second)[0]["title"], "Handbook");
  auto hidden = call("quendrial_brain_read", {{"doc_id", secret_id}, {"agent_id", "coder"}});
  EXPECT_TRUE(hidden.first);
  EXPECT_NE(hidden.second.find("nem létezik"), std::string::npos);
  auto read = call("quendrial_brain_read", {{"doc_id", secret_id}, {"agent_id", " hr_bot "}});
  ASSERT_FALSE(read.first) << read.second;
  EXPECT_EQ(json::parse(read.second)["title"], "Payroll");
  EXPECT_EQ(audit_count("mcp_brain_access"), 3u);
}

TEST_F(McpRoutesTest, SigningIsAlwaysRefusedAndAudited) {
  auto [failed, text] = call("tessorin_sign_document", {{"envelope_id", "env_1"}});
  EXPECT_TRUE(failed);
  EXPECT_NE(text.find("TESSORIN_MCP_FORBIDDEN_SIGN_ATTEMPT"), std::string::npos);
  EXPECT_EQ(audit_count("TESSORIN_MCP_FORBIDDEN_SIGN_ATTEMPT"), 1u);
}

// The snippets carry a token of the agent they are for, never the service's own; each request
// issues anew and replaces that agent's earlier token.
TEST_F(McpRoutesTest, SnippetsCarryANewTokenOfTheNamedAgentAndTheAddress) {
  auto config = json_of(api_.get("/api/mcp/config"));
  const std::string token = config["bearer_token"];
  EXPECT_TRUE(token.starts_with("qmcp_")) << token;
  EXPECT_NE(token, std::string(testing::kRouteTestToken));
  EXPECT_EQ(config["tool_count"], 30);
  EXPECT_EQ(config["stdio_args"], json::array({"mcp"}));
  ASSERT_EQ(config["clients"].size(), 7u);
  const std::string url = config["http_url"];
  auto antigravity = json::parse(config["clients"][0]["config_json"].get<std::string>());
  EXPECT_EQ(antigravity["mcpServers"]["quendrial-space"]["headers"]["Authorization"],
            "Bearer " + token);
  auto claude = json::parse(config["clients"][1]["config_json"].get<std::string>());
  EXPECT_EQ(claude["mcpServers"]["quendrial-space"]["args"],
            json::array({"mcp", "--url", url, "--token", token}));
  auto bridge = json::parse(config["clients"][6]["config_json"].get<std::string>());
  EXPECT_EQ(bridge["authorization"], "Bearer " + token);
  EXPECT_EQ(bridge["stdio_bridge"].get<std::string>().find(token), std::string::npos);
  for (const auto& client : config["clients"]) {
    EXPECT_EQ(client["config_json"].get<std::string>().find(testing::kRouteTestToken),
              std::string::npos);
  }

  // Without a name the settings are the default agent's; a name is taken without its blanks.
  auto tokens = json_of(api_.get("/api/mcp/agent-tokens"));
  EXPECT_EQ(tokens["tool_count"], 30);
  ASSERT_EQ(tokens["tokens"].size(), 1u);
  EXPECT_EQ(tokens["tokens"][0]["agent_id"], "mcp-agent");
  EXPECT_EQ(tokens["tokens"][0]["token_prefix"], token.substr(0, 11));
  EXPECT_NE(json_of(api_.get("/api/mcp/config?agent=%20claude%20"))["bearer_token"], token);
  EXPECT_NE(json_of(api_.get("/api/mcp/config"))["bearer_token"], token);
  tokens = json_of(api_.get("/api/mcp/agent-tokens"));
  ASSERT_EQ(tokens["tokens"].size(), 2u);
  std::set<std::string> agents;
  for (const auto& entry : tokens["tokens"]) agents.insert(entry["agent_id"]);
  EXPECT_EQ(agents, (std::set<std::string>{"claude", "mcp-agent"}));

  for (const std::string& bad :
       {std::string("a%0Ab"), std::string(129, 'a'), std::string("a%09b"), std::string("a%7F")}) {
    SCOPED_TRACE(bad);
    auto refused = api_.get("/api/mcp/config?agent=" + bad);
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(testing::error_of(refused),
              "Érvénytelen agent azonosító: legfeljebb 128 bájt, vezérlőkarakterek és szélső "
              "szóközök nélkül. (Invalid agent id: at most 128 bytes, without control characters "
              "or blanks at either end.)");
  }
  // HEAD issues nothing.
  EXPECT_EQ(api_.call(http::Method::head, "/api/mcp/config?agent=peek").status, 200u);
  EXPECT_EQ(json_of(api_.get("/api/mcp/agent-tokens"))["tokens"].size(), 2u);
  EXPECT_EQ(audit_count("mcp_agent_token_issued"), 3u);

  const std::string id = tokens["tokens"][0]["id"];
  auto revoked = api_.del("/api/mcp/agent-tokens/" + id);
  ASSERT_EQ(revoked.status, 200u) << revoked.body;
  EXPECT_EQ(json_of(revoked)["tokens"].size(), 1u);
  EXPECT_EQ(audit_count("mcp_agent_token_revoked"), 1u);
  EXPECT_EQ(api_.del("/api/mcp/agent-tokens/" + id).status, 404u);
}

TEST_F(McpRoutesTest, ANewProjectFolderIsAllowedAtOnceAndAnUnlinkedOneRefusedAtOnce) {
  const fs::path later = base_ / "later";
  fs::create_directories(later);
  std::ofstream(later / "note.txt") << "later text";
  const std::string uri = "local://" + (later / "note.txt").string();
  // The first check keeps the project folders in memory.
  EXPECT_TRUE(call("quendrial_read_file", {{"uri", uri}}).first);
  auto project = json_of(api_.post("/api/projects", {{"name", "Later"}}));
  const std::string id = project["id"];
  auto folder = json_of(api_.post("/api/projects/" + id + "/folders",
                                  {{"label", "later"}, {"uri", "local://" + later.string()}}));
  auto read = call("quendrial_read_file", {{"uri", uri}});
  ASSERT_FALSE(read.first) << read.second;
  EXPECT_EQ(json::parse(read.second)["content"], "later text");

  const std::string folder_id = folder["id"];
  ASSERT_EQ(api_.del("/api/projects/" + id + "/folders/" + folder_id).status, 200u);
  EXPECT_TRUE(call("quendrial_read_file", {{"uri", uri}}).first);
  // Linked again through the MCP tool once a person approved it, then the whole project removed.
  const json link = {{"project_id", id}, {"label", "l"}, {"uri", "local://" + later.string()}};
  auto held = call("quendrial_add_project_folder", link);
  ASSERT_TRUE(held.first) << held.second;
  EXPECT_TRUE(call("quendrial_read_file", {{"uri", uri}}).first);
  approve_all();
  auto linked = call("quendrial_add_project_folder", link);
  ASSERT_FALSE(linked.first) << linked.second;
  EXPECT_FALSE(call("quendrial_read_file", {{"uri", uri}}).first);
  ASSERT_EQ(api_.del("/api/projects/" + id).status, 200u);
  EXPECT_TRUE(call("quendrial_read_file", {{"uri", uri}}).first);
}

TEST_F(McpRoutesTest, ExtraRootsFromTheEnvironmentSkipEmptyPieces) {
  const fs::path a = base_ / "extra-a";
  const fs::path b = base_ / "extra-b";
  fs::create_directories(a);
  fs::create_directories(b);
  std::ofstream(a / "x.txt") << "from a";
  std::ofstream(b / "y.txt") << "from b";
  const std::string value = ":" + a.string() + "::" + b.string() + ":";
  ASSERT_EQ(setenv("QUENDRIAL_MCP_ALLOWED_ROOTS", value.c_str(), 1), 0);
  auto roots = json_of(api_.get("/api/agents/governance"))["effective_sandbox_roots"];
  auto reads_a = call("quendrial_read_file", {{"uri", (a / "x.txt").string()}});
  auto reads_b = call("quendrial_read_file", {{"uri", (b / "y.txt").string()}});
  auto outside = call("quendrial_read_file", {{"uri", (outside_ / "secret.txt").string()}});
  unsetenv("QUENDRIAL_MCP_ALLOWED_ROOTS");
  ASSERT_GE(roots.size(), 3u);
  EXPECT_EQ(roots[roots.size() - 2], a.string());
  EXPECT_EQ(roots[roots.size() - 1], b.string());
  for (const auto& root : roots) EXPECT_FALSE(root.get<std::string>().empty()) << roots.dump();
  EXPECT_FALSE(reads_a.first) << reads_a.second;
  EXPECT_FALSE(reads_b.first) << reads_b.second;
  EXPECT_TRUE(outside.first);
  auto after = json_of(api_.get("/api/agents/governance"))["effective_sandbox_roots"];
  EXPECT_EQ(after.size(), roots.size() - 2);
}

// A governance file already holding 200 requests, "apv_old0" the newest.
bool save_full_approval_list(const fs::path& dir) {
  mcp::AgentGovernanceFile file;
  for (int i = 0; i < 200; ++i) {
    file.approvals.push_back(mcp::pending_approval("old" + std::to_string(i), "a", "A",
                                                   "quendrial_write_file", "local:///t", ""));
  }
  return mcp::save_agent_governance(dir, file).has_value();
}

TEST_F(McpRoutesTest, TheApprovalRouteKeepsTwoHundredRequests) {
  ASSERT_TRUE(save_full_approval_list(config_.path()));
  auto filed = api_.post("/api/agents/governance/approvals",
                         {{"agent_id", "writer"}, {"target_uri", "local:///new"}});
  ASSERT_EQ(filed.status, 200u) << filed.body;
  auto approvals = json_of(filed)["approvals"];
  ASSERT_EQ(approvals.size(), 200u);
  EXPECT_EQ(approvals[0]["target_uri"], "local:///new");
  EXPECT_EQ(approvals[1]["id"], "apv_old0");
  EXPECT_EQ(approvals[199]["id"], "apv_old198");
}

// Every gate that files a request keeps the same two hundred: an agent asking about ever new
// targets (envelopes that do not exist, files to write, folders to link) pushes out the oldest
// requests instead of growing the file, which each call reads and writes whole.
TEST_F(McpRoutesTest, EveryApprovalGateKeepsTwoHundredRequests) {
  ASSERT_TRUE(save_full_approval_list(config_.path()));
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(
        call("tessorin_remind_signers", {{"envelope_id", "env_" + std::to_string(i)}}).first);
  }
  auto stored = json_of(api_.get("/api/agents/governance"))["approvals"];
  ASSERT_EQ(stored.size(), 200u);
  EXPECT_EQ(stored[0]["target_uri"], "tessorin:env_4");
  EXPECT_EQ(stored[5]["id"], "apv_old0");
  EXPECT_EQ(stored[199]["id"], "apv_old194");

  ASSERT_EQ(api_.put("/api/agents/governance/policies",
                     {{"agent_id", "writer"}, {"agent_name", "Writer"}, {"allow_write", true}})
                .status,
            200u);
  for (int i = 0; i < 3; ++i) {
    const std::string target = (root_ / "docs" / ("new" + std::to_string(i) + ".txt")).string();
    EXPECT_TRUE(
        call("quendrial_write_file", {{"uri", target}, {"content", "x"}, {"agent_id", "writer"}})
            .first);
  }
  stored = json_of(api_.get("/api/agents/governance"))["approvals"];
  ASSERT_EQ(stored.size(), 200u);
  EXPECT_EQ(stored[0]["target_uri"], "local://" + (root_ / "docs" / "new2.txt").string());
  EXPECT_EQ(stored[3]["target_uri"], "tessorin:env_4");
}

}  // namespace
}  // namespace varmello::daemon
