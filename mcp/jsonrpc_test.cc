// The JSON-RPC dispatcher with a stand-in executor: envelopes, notifications, ids, invalid
// requests, resources and how tool values and errors become MCP content.

#include "mcp/jsonrpc.h"

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "mcp/tool_defs.h"

namespace varmello::mcp {
namespace {

using nlohmann::json;

// Counts every entry into fake_tool for the whole test process and is never reset, so a test has
// to compare it with a value read beforehand, not with a fixed number.
int tool_runs = 0;

// Picks its outcome by tool name: a value, an error that depends on the arguments, an error with a
// cause, or not-found for any other name. The parameters are taken by value so the coroutine frame
// owns them for as long as it lives.
boost::asio::awaitable<base::Result<json>> fake_tool(std::string name, json args) {
  ++tool_runs;
  // "b" is given before "a", yet nlohmann::json keeps object keys sorted, so the text checked in
  // ToolCallWrapsValuesAndErrorsAsContent has "a" first.
  if (name == "quendrial_list_projects") co_return json{{"b", 1}, {"a", json::array()}};
  if (name == "quendrial_read_file") {
    auto uri = arg_str(args, "uri");
    if (!uri) co_return std::move(uri).error();
    co_return json{{"uri", *uri}};
  }
  if (name == "quendrial_list_agents") {
    // The cause is there to be seen: tool calls and resource reads are both expected to report
    // "store failed: disk gone".
    co_return base::Error::io("store failed").with_cause(base::Error::io("disk gone"));
  }
  co_return base::Error::not_found("Unknown MCP tool: " + name);
}

// Runs one request to its end on the calling thread, with a fresh io_context each time. An empty
// optional means that no answer is to be sent.
std::optional<json> dispatch(const json& body) {
  boost::asio::io_context context;
  ToolExecutor executor = fake_tool;
  auto future =
      boost::asio::co_spawn(context, handle_mcp_jsonrpc(body, executor), boost::asio::use_future);
  // Must come before get(): no other thread drives the context, so waiting on the future first
  // would block forever.
  context.run();
  return future.get();
}

TEST(McpJsonRpc, NotificationsAnswerNothingUnlessTheyCarryAnId) {
  // This method stays silent even with an id, unlike notifications/cancelled with id 7 below.
  EXPECT_FALSE(dispatch({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}, {"id", 5}}));
  EXPECT_FALSE(dispatch({{"method", "notifications/cancelled"}}));
  // Any request without an id is a notification: no answer, and no tool runs for it.
  EXPECT_FALSE(dispatch({{"jsonrpc", "2.0"}, {"method", "ping"}}));
  EXPECT_FALSE(dispatch({{"jsonrpc", "2.0"}, {"method", "bogus"}}));
  // fake_tool counts before it looks at the name, so even a call that ends in an error would show
  // up here.
  const int runs = tool_runs;
  EXPECT_FALSE(
      dispatch({{"method", "tools/call"}, {"params", {{"name", "quendrial_list_agents"}}}}));
  EXPECT_EQ(tool_runs, runs);
  // With an id it is an ordinary request, and its method is answered as unknown.
  auto answered = dispatch({{"method", "notifications/cancelled"}, {"id", 7}});
  ASSERT_TRUE(answered);
  EXPECT_EQ((*answered)["error"]["code"], -32601);
  EXPECT_EQ((*answered)["error"]["message"], "Method not found: notifications/cancelled");
  EXPECT_EQ((*answered)["id"], 7);
}

TEST(McpJsonRpc, IdsAreEchoedAsTheyCame) {
  // A null id that is present differs from an absent one: the ping is answered, with null as its
  // id.
  for (const json& id : {json("abc"), json({{"k", 1}}), json(nullptr), json(3)}) {
    SCOPED_TRACE(id.dump());
    auto answer = dispatch({{"method", "ping"}, {"id", id}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, json({{"id", id}, {"jsonrpc", "2.0"}, {"result", json::object()}}));
  }
}

TEST(McpJsonRpc, InvalidRequestsGetInvalidRequestAndUnknownMethodsMethodNotFound) {
  struct Case {
    json body;
    json id;
  };
  // The id comes back when the body is an object that has one, otherwise it is null. The batch
  // holds a ping with id 1 and still gets null, as the ids inside an array are not used.
  const Case invalid[] = {
      {json::array({{{"method", "ping"}, {"id", 1}}}), nullptr},  // a batch
      {json::array(), nullptr},
      {json(5), nullptr},
      {json("ping"), nullptr},
      {json(nullptr), nullptr},
      {{{"id", 1}}, 1},                 // no method
      {{{"method", 5}, {"id", 2}}, 2},  // not a string
      {{{"method", nullptr}, {"id", "x"}}, "x"},
      {{{"jsonrpc", "2.0"}, {"params", {}}}, nullptr},  // no method and no id: still answered
  };
  for (const auto& c : invalid) {
    SCOPED_TRACE(c.body.dump());
    auto answer = dispatch(c.body);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, json({{"error", {{"code", -32600}, {"message", "Invalid Request"}}},
                             {"id", c.id},
                             {"jsonrpc", "2.0"}}));
  }
  EXPECT_EQ((*dispatch({{"method", "bogus"}, {"id", 1}}))["error"],
            json({{"code", -32601}, {"message", "Method not found: bogus"}}));
}

TEST(McpJsonRpc, InitializeAndToolsList) {
  // The requested version "x" is neither echoed nor refused; the server answers with its own.
  auto init =
      dispatch({{"method", "initialize"}, {"id", 1}, {"params", {{"protocolVersion", "x"}}}});
  EXPECT_EQ((*init)["result"]["protocolVersion"], "2024-11-05");
  EXPECT_EQ((*init)["result"]["serverInfo"]["name"], "quendrial-space-mcp");
  auto tools = (*dispatch({{"method", "tools/list"}, {"id", 2}}))["result"]["tools"];
  // Stops the test on a wrong count, since front(), back() and tools[3] below need those elements.
  // The checks by position also tie the test to the order of the list.
  ASSERT_EQ(tools.size(), 30u);
  EXPECT_EQ(tools.front()["name"], "quendrial_list_files");
  EXPECT_EQ(tools.back()["name"], "tessorin_void_envelope");
  for (const auto& tool : tools) {
    EXPECT_NE(tool["name"], "tessorin_sign_document");
    EXPECT_EQ(tool["inputSchema"]["type"], "object");
  }
  EXPECT_FALSE(tools[3]["inputSchema"].contains("required"));
}

// A failing tool still yields a "result", with isError true and the message as text, not a
// JSON-RPC "error".
TEST(McpJsonRpc, ToolCallWrapsValuesAndErrorsAsContent) {
  auto ok = dispatch(
      {{"method", "tools/call"}, {"id", 1}, {"params", {{"name", "quendrial_list_projects"}}}});
  EXPECT_EQ((*ok)["result"]["isError"], false);
  EXPECT_EQ((*ok)["result"]["content"][0]["text"], "{\n  \"a\": [],\n  \"b\": 1\n}");
  EXPECT_EQ((*ok)["result"]["content"][0]["type"], "text");

  struct Case {
    json params;
    std::string text;
  };
  // A call without a name is reported with an empty one, names are case-sensitive, and null
  // arguments count as having no uri.
  const Case cases[] = {
      {json::object(), "Error: Unknown MCP tool: "},
      {{{"name", "Quendrial_list_projects"}}, "Error: Unknown MCP tool: Quendrial_list_projects"},
      {{{"name", "quendrial_read_file"}, {"arguments", nullptr}},
       "Error: Missing required string parameter 'uri'"},
      {{{"name", "quendrial_list_agents"}}, "Error: store failed: disk gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params.dump());
    auto answer = dispatch({{"method", "tools/call"}, {"id", 1}, {"params", c.params}});
    ASSERT_TRUE(answer->contains("result"));
    EXPECT_EQ((*answer)["result"]["isError"], true);
    EXPECT_EQ((*answer)["result"]["content"][0]["text"], c.text);
  }
}

TEST(McpJsonRpc, ResourcesListAndRead) {
  auto list = (*dispatch({{"method", "resources/list"}, {"id", 1}}))["result"]["resources"];
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[0], json({{"mimeType", "application/json"},
                           {"name", "Haldervinor Projects"},
                           {"uri", "quendrial://projects"}}));
  auto read = dispatch(
      {{"method", "resources/read"}, {"id", 1}, {"params", {{"uri", "quendrial://projects"}}}});
  EXPECT_EQ((*read)["result"]["contents"][0]["uri"], "quendrial://projects");
  EXPECT_EQ((*read)["result"]["contents"][0]["mimeType"], "application/json");
  // URIs are matched exactly, so one trailing slash makes a known resource unknown.
  auto slash = dispatch(
      {{"method", "resources/read"}, {"id", 1}, {"params", {{"uri", "quendrial://projects/"}}}});
  EXPECT_EQ((*slash)["error"]["code"], -32602);
  EXPECT_EQ((*slash)["error"]["message"], "Unknown resource URI: quendrial://projects/");
  auto missing = dispatch({{"method", "resources/read"}, {"id", 1}});
  EXPECT_EQ((*missing)["error"]["message"], "Unknown resource URI: ");
  // Unlike a tool call, a resource read whose tool fails answers with a JSON-RPC error.
  auto failing = dispatch(
      {{"method", "resources/read"}, {"id", 1}, {"params", {{"uri", "quendrial://agents"}}}});
  EXPECT_EQ((*failing)["error"]["code"], -32000);
  EXPECT_EQ((*failing)["error"]["message"], "store failed: disk gone");
}

}  // namespace
}  // namespace varmello::mcp
