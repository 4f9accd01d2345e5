#include "connect/mcp_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "base/syscall.h"

namespace varmello::connect {
namespace {

using nlohmann::json;
using Words = std::vector<std::string>;

TEST(McpClient, SplitsCommandLinesLikeTheChannelFormSays) {
  struct Case {
    std::string text;
    Words words;
  };
  const Case cases[] = {
      {R"(node "/srv/my server.js" --stdio)", {"node", "/srv/my server.js", "--stdio"}},
      {R"(a "it's" b)", {"a", "it's", "b"}},
      {R"(ab"c d"e)", {"abc de"}},
      {R"(x "" y '')", {"x", "y"}},
      {"  one \t two\u00a0three  ", {"one", "two", "three"}},
      {R"(run "unclosed rest)", {"run", "unclosed rest"}},
      {R"(back\slash)", {R"(back\slash)"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_shell_args(c.text), c.words);
  }
}

TEST(McpClient, ReadsJsonOrEventStreamReplies) {
  EXPECT_EQ(parse_mcp_jsonrpc_body("  {\"id\":1}  "), json({{"id", 1}}));
  EXPECT_FALSE(parse_mcp_jsonrpc_body("   "));
  EXPECT_FALSE(parse_mcp_jsonrpc_body("data: [DONE]\n"));
  auto stream = parse_mcp_jsonrpc_body(
      "event: message\r\ndata: {\"method\":\"note\"}\r\n\r\ndata:{\"id\":1,\"result\":{}}\r\n"
      "data: [DONE]\n");
  ASSERT_TRUE(stream);
  EXPECT_EQ((*stream)["id"], 1);
  // An array is not taken whole, but its lines are still tried.
  auto lines = parse_mcp_jsonrpc_body("[1,\n{\"error\":{\"code\":1}}\n]");
  ASSERT_TRUE(lines);
  EXPECT_TRUE(lines->contains("error"));
  // A reply nested a million levels deep is no reply: the caller writes its error into a text.
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  EXPECT_FALSE(parse_mcp_jsonrpc_body(R"({"id":1,"error":)" + deep + "}").has_value());
  EXPECT_FALSE(parse_mcp_jsonrpc_body(R"(data: {"id":1,"error":)" + deep + "}\n").has_value());
}

TEST(McpClient, MessagesAndToolNames) {
  EXPECT_EQ(mcp_initialize_request(),
            R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},)"
            R"("clientInfo":{"name":"Quendrial-Draevolinth","version":"2.32.0"},)"
            R"("protocolVersion":"2024-11-05"}})");
  EXPECT_EQ(mcp_tools_list_request(), R"({"id":2,"jsonrpc":"2.0","method":"tools/list"})");
  EXPECT_EQ(kMcpStdioFollowUp.size(), 102u);
  json tools = json::array();
  for (int i = 0; i < 45; ++i) tools.push_back({{"name", "t" + std::to_string(i)}});
  tools[0] = {{"name", 5}};
  auto names = mcp_tool_names({{"result", {{"tools", tools}}}});
  ASSERT_EQ(names.size(), 39u);
  EXPECT_EQ(names.front(), "t1");
  EXPECT_EQ(names.back(), "t39");
  EXPECT_TRUE(mcp_tool_names({{"result", {{"tools", "x"}}}}).empty());
  EXPECT_EQ(mcp_server_info({{"result", {{"serverInfo", {{"version", "1.0"}}}}}}, "version"),
            "1.0");
  EXPECT_FALSE(mcp_server_info({{"result", {{"serverInfo", {{"name", 3}}}}}}, "name"));
}

TEST(McpClient, StdioServerGetsOnlyItsThreePipes) {
  // A descriptor this process holds without close-on-exec (as Asio opens the service's sockets)
  // must not reach the server the user configured.
  base::testing::TempDir dir;
  const auto held = dir.path() / "held";
  ASSERT_TRUE(base::write_file(held, "service state"));
  const base::UniqueFd file(::open(held.c_str(), O_RDONLY));
  ASSERT_TRUE(file);
  // The server names itself after the descriptors it holds beyond its three pipes.
  const std::string server =
      "read line; held=''; for fd in $(ls /proc/$$/fd); do case $fd in 0|1|2) ;; *) "
      "[ -e /proc/$$/fd/$fd ] && held=\"$held $fd\";; esac; done; "
      "printf "
      "'{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"serverInfo\":{\"name\":\"held%s\"}}}\\n' "
      "\"$held\"; read note; read list; "
      "printf '{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{\"tools\":[]}}\\n'";
  auto found = run_mcp_stdio_exchange(McpStdioLaunch{.program = "sh", .args = {"-c", server}});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->server_name, "held");
}

TEST(McpClient, AProgramFoundOnARelativePathEntryIsTheOneThatRuns) {
  // The PATH names a folder relative to the service's directory; the server's working directory
  // holds a folder of the same name with another program of the same name.
  base::testing::TempDir dir;
  auto server = [](const std::filesystem::path& at, std::string_view name) {
    std::filesystem::create_directories(at.parent_path());
    EXPECT_TRUE(base::write_file(
        at,
        "#!/bin/sh\nread line\nprintf '{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":"
        "{\"serverInfo\":{\"name\":\"" +
            std::string(name) +
            "\"}}}\\n'\nread note\nread list\n"
            "printf '{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{\"tools\":[]}}\\n'\n"));
    std::filesystem::permissions(at, std::filesystem::perms::owner_all);
  };
  server(dir.path() / "tools" / "mcp-fixture", "found");
  server(dir.path() / "work" / "tools" / "mcp-fixture", "planted");
  const std::filesystem::path previous_dir = std::filesystem::current_path();
  const char* previous_path = std::getenv("PATH");
  const std::string kept_path = previous_path != nullptr ? previous_path : "";
  std::filesystem::current_path(dir.path());
  ::setenv("PATH", ("tools:" + kept_path).c_str(), 1);
  auto found = run_mcp_stdio_exchange(
      McpStdioLaunch{.program = "mcp-fixture", .working_dir = (dir.path() / "work").string()});
  ::setenv("PATH", kept_path.c_str(), 1);
  std::filesystem::current_path(previous_dir);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->server_name, "found");
}

}  // namespace
}  // namespace varmello::connect
