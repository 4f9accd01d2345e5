// Blueprints, squads and the squad dispatch through the service's route table.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/sandbox_test_support.h"
#include "daemon/chat/hidden_room_test_support.h"
#include "daemon/core/route_test_support.h"
#include "testing/agent_model_server.h"
#include "vault/chat/messages.h"

namespace varmello::daemon {
namespace {

using nlohmann::json;
using testing::error_of;
using testing::json_of;

// Drives the blueprint, squad, workflow, protocol and marketplace routes with requests to a
// harness over a temporary directory. Each test gets its own directory and harness, so nothing
// stored by one is seen by another. Most answers pass through ok_json, which checks for status 200
// and parses the body, while expected errors are checked on the raw response. Where an answer
// cannot show the effect, the tests look behind the routes, at the vault's chat messages or at the
// requests a fake model server received.
class WorkforceRoutesTest : public ::testing::Test {
 protected:
  json ok_json(const http::Response& response) {
    EXPECT_EQ(response.status, 200u) << response.body;
    return json_of(response);
  }
  // The harness is constructed from this directory's path, so the directory has to be declared
  // first.
  varmello::base::testing::TempDir config_;
  testing::RouteHarness api_{config_.path()};
};

TEST_F(WorkforceRoutesTest, ABlueprintReadsAsTheDefaultUntilStoredAndAStoreReplacesItWhole) {
  // Nothing has been stored for this agent: the read succeeds with default tools, and an update
  // time of 0 marks it as never written.
  auto fresh = ok_json(api_.get("/api/agents/agt_x/blueprint"));
  EXPECT_EQ(fresh["agent_id"], "agt_x");
  EXPECT_EQ(fresh["updated_at_ms"], 0);
  EXPECT_EQ(fresh["tools"], json({"vfs_read", "project_task_create"}));
  auto stored = ok_json(
      api_.put("/api/agents/agt_x/blueprint",
               {{"persona", " Reviewer "}, {"tools", {"b", "a", "b"}}, {"agent_id", "other"}}));
  // The path's id wins over the "other" in the body. The persona keeps its spaces, and the tools
  // keep their order and the repeated "b".
  EXPECT_EQ(stored["agent_id"], "agt_x");
  EXPECT_EQ(stored["persona"], " Reviewer ");
  EXPECT_EQ(stored["tools"], json({"b", "a", "b"}));
  // Fields the body left out come back as defaults, since the store does not merge with what was
  // there.
  EXPECT_EQ(stored["memory"], json::array());
  EXPECT_EQ(stored["human_loop_mode"], "on_the_loop");
  EXPECT_EQ(ok_json(api_.get("/api/agents/agt_x/blueprint")), stored);
}

// A blueprint's agent id is the path's text as given, spaces around it included: " agt_x " and
// "agt_x" are two agents' blueprints, as they are two squads.
TEST_F(WorkforceRoutesTest, ABlueprintKeepsItsAgentIdAsGiven) {
  const struct {
    std::string path;
    std::string agent_id;
  } cases[] = {{"%20agt_x%20", " agt_x "}, {"agt_x", "agt_x"}, {"%09agt_y", "\tagt_y"}};
  // All cases are stored before any is read, with the id itself as the persona. If " agt_x " and
  // "agt_x" shared a record, the later store would have replaced the first persona and the second
  // loop would show it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto stored =
        ok_json(api_.put("/api/agents/" + c.path + "/blueprint", {{"persona", c.agent_id}}));
    EXPECT_EQ(stored["agent_id"], c.agent_id);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto read = ok_json(api_.get("/api/agents/" + c.path + "/blueprint"));
    EXPECT_EQ(read["agent_id"], c.agent_id);
    EXPECT_EQ(read["persona"], c.agent_id);
  }
}

TEST_F(WorkforceRoutesTest, SquadsAreStoredAndADispatchGoesToTheLeaderElseTheFirstMember) {
  // Stands in for the model behind the agent "Lead" and records each request body it gets.
  agents::testing::FakeModelServer server;
  auto lead = ok_json(api_.post(
      "/api/agents", {{"name", "Lead"}, {"provider", "ollama"}, {"endpoint_url", server.url()}}));
  auto blank = api_.post("/api/agents/squads", {{"name", " "}});
  EXPECT_EQ(blank.status, 400u);
  EXPECT_EQ(error_of(blank), "Squad name cannot be empty");
  // The leader is blank on purpose, so the dispatch has to fall back to the first member. The
  // other member, "agt_b", is not created in this test, as being counted in the header does not
  // need it.
  auto squad = ok_json(api_.post("/api/agents/squads", {{"name", "Web"},
                                                        {"leader_agent_id", "  "},
                                                        {"member_agent_ids", {lead["id"], "agt_b"}},
                                                        {"shared_memory", "brand: blue"}}));
  EXPECT_EQ(squad["strategy"], "supervisor");
  const std::string id = squad["id"];
  EXPECT_EQ(ok_json(api_.get("/api/agents/squads")).size(), 1u);

  auto dispatched =
      ok_json(api_.post("/api/agents/squads/" + id + "/dispatch", {{"prompt", "Build it"}}));
  EXPECT_EQ(dispatched["session"]["agent_id"], lead["id"]);
  EXPECT_EQ(dispatched["session"]["title"], "Squad: Web");
  // The status is already final in the answer, so the dispatch waits for the agent's run to
  // finish.
  EXPECT_EQ(dispatched["session"]["status"], "completed");
  // Two members but one request: the squad's task is not sent to each of them.
  EXPECT_EQ(server.bodies().size(), 1u);
  EXPECT_NE(server.bodies()[0].find("[SQUAD: Web | Stratégia: supervisor | Tagok: 2 db]"),
            std::string::npos);

  EXPECT_EQ(api_.post("/api/agents/squads/none/dispatch", {{"prompt", "x"}}).status, 404u);
  EXPECT_EQ(ok_json(api_.del("/api/agents/squads/" + id)), json({{"ok", true}}));
  // The second delete finds nothing, which is reported by ok false with status 200, not by a 404.
  EXPECT_EQ(ok_json(api_.del("/api/agents/squads/" + id)), json({{"ok", false}}));
}

// A squad's id is kept as the page sent it, spaces around it included: " sq1 " and "sq1" are two
// squads, as they are two workflows. An id of white space only makes a new one.
TEST_F(WorkforceRoutesTest, ASquadKeepsItsIdAsGiven) {
  const struct {
    json id;
    std::string stored;  // empty: a new "sqd_" id
  } cases[] = {{" sq1 ", " sq1 "}, {"sq1", "sq1"}, {"\tsq2", "\tsq2"}, {"   ", ""}, {nullptr, ""}};
  // Each case uses the same name, so names need not be unique and the ids alone keep the squads
  // apart.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id.dump());
    auto squad = ok_json(api_.post("/api/agents/squads", {{"id", c.id}, {"name", "Web"}}));
    const std::string id = squad["id"];
    if (c.stored.empty()) {
      EXPECT_TRUE(id.starts_with("sqd_")) << id;
    } else {
      EXPECT_EQ(id, c.stored);
    }
  }
  std::set<std::string> listed;
  for (const auto& squad : ok_json(api_.get("/api/agents/squads"))) listed.insert(squad["id"]);
  // Five cases give five squads: the blank and the null id each got an id of their own, and no
  // padded id fell together with a plain one.
  EXPECT_EQ(listed.size(), 5u);
  EXPECT_TRUE(listed.contains(" sq1 ") && listed.contains("sq1") && listed.contains("\tsq2"));
  // The padded id goes first. Were it trimmed, this delete would remove "sq1" and the next one
  // would answer ok false.
  EXPECT_EQ(ok_json(api_.del("/api/agents/squads/%20sq1%20")), json({{"ok", true}}));
  EXPECT_EQ(ok_json(api_.del("/api/agents/squads/sq1")), json({{"ok", true}}));
}

TEST_F(WorkforceRoutesTest, WorkflowsRunIntoTheChatAndProtocolsAreStored) {
  EXPECT_EQ(api_.post("/api/agents/workflows", {{"name", " "}}).status, 400u);
  auto workflow = ok_json(api_.post("/api/agents/workflows",
                                    {{"name", "Release"},
                                     {"steps",
                                      {{{"id", "s1"}, {"name", "Build"}, {"kind", "agent"}},
                                       {{"id", "s2"}, {"name", "Ship"}, {"kind", "agent"}}}}}));
  EXPECT_EQ(workflow["last_status"], "idle");
  // The steps were sent without on_fail, so this is the default filled in when they are stored.
  EXPECT_EQ(workflow["steps"][0]["on_fail"], "escalate");
  const std::string id = workflow["id"];
  auto ran = ok_json(api_.post("/api/agents/workflows/" + id + "/run", json::object()));
  EXPECT_EQ(ran["last_status"], "completed");
  // Sending the id updates the workflow in place: the name changes, while the status of the
  // earlier run and the creation time stay.
  auto again = ok_json(api_.post("/api/agents/workflows", {{"id", id}, {"name", "Release 2"}}));
  EXPECT_EQ(again["last_status"], "completed");
  EXPECT_EQ(again["created_at_ms"], workflow["created_at_ms"]);
  EXPECT_EQ(api_.post("/api/agents/workflows/none/run", json::object()).status, 404u);

  auto protocol = ok_json(api_.post("/api/agents/protocols",
                                    {{"name", "On error"}, {"actions", {{{"kind", "notify"}}}}}));
  EXPECT_EQ(protocol["event_trigger"], "on_error");
  EXPECT_EQ(protocol["severity"], "medium");
  EXPECT_EQ(ok_json(api_.get("/api/agents/protocols")).size(), 1u);
  EXPECT_EQ(ok_json(api_.del("/api/agents/protocols/" + std::string(protocol["id"]))),
            json({{"ok", true}}));
  EXPECT_EQ(ok_json(api_.del("/api/agents/workflows/" + id)), json({{"ok", true}}));
}

// A run's summary goes to the most recently active room this user sees, never into a private
// room of other people's that happens to be the most recent one.
TEST_F(WorkforceRoutesTest, AWorkflowRunSkipsAPrivateRoomHiddenFromThisUser) {
  // The open room is created before the private one, so the private room is the more recent of the
  // two and would be chosen if the run did not filter by visibility.
  const std::string open_room = ok_json(api_.post("/api/talk/channels", {{"name", "Nyílt"}}))["id"];
  auto room = ok_json(api_.post("/api/talk/channels", {{"name", "Zárt"},
                                                       {"visibility", "private"},
                                                       {"created_by_device", "elsewhere"},
                                                       {"created_by_sub", "someone"}}));
  const std::string hidden = room["id"];
  // The room's ownership is changed in the vault itself. This is fatal because the checks below
  // mean nothing if the room is still this user's.
  ASSERT_TRUE(testing::make_room_someone_elses(api_.state().vault, hidden));
  const std::string id = ok_json(api_.post("/api/agents/workflows", {{"name", "Release"}}))["id"];
  ok_json(api_.post("/api/agents/workflows/" + id + "/run", json::object()));
  // The hidden room is read straight from the vault, since the routes answer as this user.
  EXPECT_TRUE(vault::list_talk_messages(api_.state().vault, hidden).value().empty());
  auto posted = vault::list_talk_messages(api_.state().vault, open_room).value();
  // Exactly one message, and fatal because its first element is read next.
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].sender, "Workflow · Release");
}

TEST_F(WorkforceRoutesTest, TheMarketplaceFiltersItsBuiltInCatalogueByCategoryAndSearchText) {
  auto all = ok_json(api_.get("/api/agents/marketplace"));
  // Fatal, as the positions up to 33 are read below and serve as the yardstick for the filtered
  // lists.
  ASSERT_EQ(all.size(), 34u);
  EXPECT_EQ(all[0]["id"], "mkt_0_files");
  EXPECT_EQ(all[33]["id"], "mkt_33_subagents");
  EXPECT_EQ(all[11]["spec_value"], "https://openrouter.ai/api/v1");
  EXPECT_EQ(all[29]["spec_value"], "on_the_loop");
  // The positions are indexes into the unfiltered answer, in the order the route is expected to
  // return the items.
  struct Case {
    std::string query;
    std::vector<int> positions;
  };
  const std::vector<int> every = [] {
    std::vector<int> out;
    for (int i = 0; i < 34; ++i) out.push_back(i);
    return out;
  }();
  // "+" and "%20" both decode to a space, and the category is trimmed and compared without regard
  // to case. Both filters must hold: "task" finds 6, 16 and 17, and adding the category tools
  // leaves 16 and 17. Case folding in the search covers ASCII letters alone: "Üzleti" and "ÜZLETI"
  // find item 27, while "üzleti" with a small ü finds nothing.
  for (const Case& c : {Case{"category=ALL", every},
                        Case{"category=+all+", every},
                        Case{"category=%20Files%20", {0, 1}},
                        Case{"category=xyz", {}},
                        Case{"q=mcp", {8, 9, 10}},
                        Case{"q=task", {6, 16, 17}},
                        Case{"category=tools&q=task", {16, 17}},
                        Case{"category=mcps&q=git", {9}},
                        Case{"q=human_loop", {28, 29}},
                        Case{"q=core", {}},
                        Case{"q=%C3%9CZLETI", {27}},
                        Case{"q=%C3%9Czleti", {27}},
                        Case{"q=%C3%BCzleti", {}},
                        Case{"category=tools", {14, 15, 16, 17}}}) {
    SCOPED_TRACE(c.query);
    auto items = ok_json(api_.get("/api/agents/marketplace?" + c.query));
    std::vector<int> got;
    for (const auto& item : items) {
      // Turns each returned item back into its position by id. Since whole vectors are compared, a
      // wrong order fails as well as a missing or extra item.
      for (int i = 0; i < 34; ++i)
        if (all[i]["id"] == item["id"]) got.push_back(i);
    }
    EXPECT_EQ(got, c.positions);
  }
  // A key given twice is refused rather than resolved to one of its values.
  EXPECT_EQ(api_.get("/api/agents/marketplace?q=a&q=b").status, 400u);
}

}  // namespace
}  // namespace varmello::daemon
