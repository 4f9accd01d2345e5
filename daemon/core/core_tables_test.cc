// The route table's rules, the failed items of the diagnostics report and the network
// environment.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "daemon/core/diagnostics.h"
#include "daemon/core/network_environment.h"
#include "daemon/core/route_table.h"
#include "daemon/service/service_modules.h"
#include "sync/config/sovereignty.h"

namespace varmello::daemon {
namespace {

boost::asio::awaitable<http::Response> answer(AppState&, http::Request&) {
  co_return http::text_response(200, "ok");
}

// Gives admit_agent_tokens a callback of the right type; it would recognize no token.
boost::asio::awaitable<std::optional<std::string>> no_agent(AppState&, std::string) {
  co_return std::nullopt;
}

TEST(RouteTable, ServiceTableIsSound) {
  const RouteTable table = service_route_table();
  // The streamed error is evaluated only when the expectation fails, so error() is not called on a
  // successful result.
  EXPECT_TRUE(table.check()) << table.check().error();
  std::set<std::string> names;
  std::set<std::string> agent_token_paths;
  for (const auto& route : table.routes()) {
    names.insert(route.name);
    if (route.agent_tokens) agent_token_paths.insert(route.path);
  }
  // The set drops duplicates, so equal sizes mean that no two routes share a name.
  EXPECT_EQ(names.size(), table.routes().size());
  // An agent's own token opens the MCP endpoint and nothing else.
  EXPECT_EQ(agent_token_paths, std::set<std::string>{"/mcp"});
  auto listed = nlohmann::ordered_json::parse(route_table_json(table));
  ASSERT_EQ(listed.size(), table.routes().size());
  // Position 3 is the fourth route attached by mount_core_routes, so this holds only while those
  // routes come first in the service table and keep their order. The body limit shown is 2 MiB, 2
  // * 1024 * 1024 bytes.
  EXPECT_EQ(
      listed[3].dump(),
      R"({"name":"diagnostics_crash_log_delete","method":"DELETE","path":"/api/diagnostics/crash-log","protected":true,"body_limit":2097152})");
}

// One required and one optional field, so that the record listing shows both forms: "label" is
// never omitted, and "size" is left out when it is absent.
struct ListedThing {
  std::string label;
  std::optional<std::uint64_t> size;
};
VARMELLO_RECORD(ListedThing, JREQ(label), JOMIT(size));

// A route that names its answer lists the answer's shape; the records list holds each record
// once, however many routes answer with it.
TEST(RouteTable, DeclaredAnswersAreListedWithTheirRecords) {
  RouteTable table;
  table.get("things_list", "/api/things", answer)
      .returns<std::vector<ListedThing>>()
      .post("things_create", "/api/things", answer)
      .returns<ListedThing>()
      .del("things_delete", "/api/things/{id}", answer);
  const auto listed = nlohmann::ordered_json::parse(route_table_json(table));
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["response"].dump(),
            R"({"kind":"array","of":{"kind":"record","name":"ListedThing"}})");
  EXPECT_EQ(listed[1]["response"].dump(), R"({"kind":"record","name":"ListedThing"})");
  // The delete route declared no answer, so its entry lacks the key altogether instead of holding
  // null.
  EXPECT_FALSE(listed[2].contains("response"));
  auto records = route_records_json(table);
  ASSERT_TRUE(records) << records.error();
  // Two routes answer with the record, one of them as an array, yet it is listed once. The 64-bit
  // integer appears as a plain "number", wrapped in "optional".
  EXPECT_EQ(*records, R"([{"kind":"record","name":"ListedThing","fields":[)"
                      R"({"name":"label","type":{"kind":"string"},"omitted_when_absent":false},)"
                      R"({"name":"size","type":{"kind":"optional","of":{"kind":"number"}},)"
                      R"("omitted_when_absent":true}]}])");
}

// Each case breaks a single rule, and the whole message is compared, so the rule's wording and the
// name or path it reports are both fixed by this test.
TEST(RouteTable, CheckRefusesAmbiguousTables) {
  struct Case {
    std::function<void(RouteTable&)> build;
    std::string message;
  };
  const std::vector<Case> cases = {
      {[](RouteTable& t) { t.get("Health", "/api/health", answer); },
       "route name is not snake_case: Health"},
      {[](RouteTable& t) { t.get("a", "/api/a", answer).get("a", "/api/b", answer); },
       "route name used twice: a"},
      {[](RouteTable& t) { t.get("a", "/api/a", answer).get("b", "/api/a", answer); },
       "method attached twice to /api/a"},
      {[](RouteTable& t) {
         // Opening the path affects the GET already attached. The POST attached afterwards is
         // protected by default, so the two methods disagree.
         t.get("a", "/api/a", answer).open_route("/api/a").post("b", "/api/a", answer);
       },
       "methods of one path differ in protection: /api/a"},
      {[](RouteTable& t) {
         // The path is opened first, so agent tokens would be admitted where no token is checked
         // at all.
         t.get("a", "/s/{slug}", answer)
             .open_route("/s/{slug}")
             .admit_agent_tokens("/s/{slug}", no_agent);
       },
       "agent tokens on a path without the token check: /s/{slug}"},
      {[](RouteTable& t) {
         // As with protection, the setting reaches only the routes attached before it, so the
         // later POST does not admit agent tokens.
         t.get("a", "/mcp", answer).admit_agent_tokens("/mcp", no_agent).post("b", "/mcp", answer);
       },
       "methods of one path differ in agent tokens: /mcp"},
  };
  for (const auto& [build, message] : cases) {
    SCOPED_TRACE(message);
    RouteTable table;
    build(table);
    auto checked = table.check();
    // Must stop the test, because the next line reads the error, which exists only when the check
    // failed.
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message(), message);
  }
  RouteTable large;
  large.post("upload", "/api/upload", answer).body_limit("/api/upload", http::kLargeBodyLimit);
  // The limit is set by path after the route is attached, and it must show in the route itself.
  EXPECT_EQ(large.routes().front().body_limit, http::kLargeBodyLimit);
}

// The input holds 60 failed items, 20 in each of three jobs, so the limit of 30 takes all of job-0
// and the first ten of job-1. The jobs are passed newest first, and the report keeps that order.
TEST(DiagnosticsRecentErrors, FailedItemsNewestJobFirstAtMostThirty) {
  std::vector<core::TransferJob> jobs(3);
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    jobs[j].id = "job-" + std::to_string(j);
    for (int i = 0; i < 20; ++i) {
      core::TransferItem item;
      item.source_path = "/src/" + std::to_string(i);
      item.status = core::TransferItemStatus::failed;
      // Item 0 failed without a message. It must still be listed, with a null error.
      if (i != 0) item.error = "disk full";
      jobs[j].items.push_back(item);
    }
    core::TransferItem skipped;
    skipped.status = core::TransferItemStatus::skipped;
    skipped.error = "exists";
    // The skipped item goes to the front and carries an error text, so a filter that looked at the
    // text instead of the status would put it first in the report.
    jobs[j].items.insert(jobs[j].items.begin(), skipped);
  }
  const nlohmann::json errors = recent_transfer_errors(jobs);
  ASSERT_EQ(errors.size(), 30u);
  EXPECT_EQ(errors[0].dump(), R"({"error":null,"job_id":"job-0","source_path":"/src/0"})");
  EXPECT_EQ(errors[19]["job_id"], "job-0");
  EXPECT_EQ(errors[20]["job_id"], "job-1");
  // Index 29 is the tenth entry of job-1, since entries 0 to 19 belong to job-0, and items count
  // from 0.
  EXPECT_EQ(errors[29]["source_path"], "/src/9");
  EXPECT_EQ(recent_transfer_errors({}).size(), 0u);
}

// The blank variable is removed while the others pass through unchanged. Without the removal, it
// would hide the "local" value of the second variable from the mode lookup.
TEST(NetworkEnvironment, BlankModeCountsAsUnset) {
  const std::map<std::string, std::string> variables = {
      {"VARMELLO_NETWORK_MODE", "  "}, {"QUENDRIAL_NETWORK_MODE", "local"}, {"HOME", "/h"}};
  const sync::Environment env = network_environment(sync::Environment::from_map(variables));
  EXPECT_EQ(env.raw("VARMELLO_NETWORK_MODE"), std::nullopt);
  EXPECT_EQ(env.raw("HOME"), "/h");
  // The next variable is consulted, as if the blank one were not there.
  EXPECT_EQ(sync::network_sovereignty_mode_from_env(env), sync::NetworkSovereigntyMode::LocalOnly);
  EXPECT_EQ(sync::network_sovereignty_mode_from_env(network_environment(
                sync::Environment::from_map({{"VARMELLO_NETWORK_MODE", "standard"}}))),
            sync::NetworkSovereigntyMode::Standard);
}

}  // namespace
}  // namespace varmello::daemon
