// The automation routes through the service's route table and router over a temporary
// configuration, and the contact-change hand-over to the engine.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/sandbox_test_support.h"
#include "daemon/chat/hidden_room_test_support.h"
#include "daemon/core/app_state.h"
#include "daemon/core/route_test_support.h"
#include "vault/chat/messages.h"

namespace varmello::daemon {
namespace {

using nlohmann::json;
using testing::error_of;
using testing::json_of;

class AutomationsRoutesTest : public ::testing::Test {
 protected:
  // A wrong status is reported with the body, but does not end the test: the body is parsed and
  // returned all the same.
  json ok_json(const http::Response& response) {
    EXPECT_EQ(response.status, 200u) << response.body;
    return json_of(response);
  }

  // Must stay declared before the harness, which is built from its path. Members are destroyed in
  // reverse, so the directory also outlives the service that uses it.
  varmello::base::testing::TempDir config_;
  testing::RouteHarness api_{config_.path()};
};

TEST_F(AutomationsRoutesTest, LifeOfAnAutomationAndItsManualRun) {
  EXPECT_EQ(ok_json(api_.get("/api/automations")), json::array());
  // Disabled, and with a CPU condition of 1000 that is not met, so only a start that passes over
  // both can run it. The two actions use placeholders to show that the run fills them in.
  auto created = ok_json(api_.post(
      "/api/automations",
      {{"name", " Napi jegyzet "},
       {"enabled", false},
       {"trigger_kind", "schedule"},
       {"conditions", {{{"kind", "monitor_cpu_pct"}, {"value", "1000"}}}},
       {"actions",
        {{{"kind", "create_note"}, {"config", {{"title", "Fókusz {{trigger_source}}"}}}},
         {{"kind", "talk_message"}, {"config", {{"message", "Kész: {{automation_name}}"}}}}}}}));
  const std::string id = created["id"];
  // Sent with a blank on both sides; the stored name is trimmed.
  EXPECT_EQ(created["name"], "Napi jegyzet");
  EXPECT_EQ(created["next_run_ms"], 0);

  // A disabled automation whose condition does not hold still runs by hand, every step.
  auto run = ok_json(api_.post("/api/automations/" + id + "/run", json::object()));
  EXPECT_EQ(run["status"], "ok") << run.dump();
  EXPECT_EQ(run["trigger_source"], "manual");
  // Only the beginning is compared, because the text goes on with the id of the chat room, which
  // differs from run to run. The placeholder for the trigger source has become "manual".
  EXPECT_TRUE(run["output"].get<std::string>().starts_with(
      "[1] Wendolary jegyzet létrehozva: Fókusz manual → [2] Murrowen üzenet rögzítve ("))
      << run.dump();
  // Looks at the note itself, so the step is proved by its effect and not only by its output text.
  EXPECT_EQ(ok_json(api_.get("/api/notes"))[0]["title"], "Fókusz manual");
  auto runs = ok_json(api_.get("/api/automations/" + id + "/runs"));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["id"], run["id"]);
  EXPECT_EQ(ok_json(api_.get("/api/automations"))[0]["run_count"], 1);

  // The path decides which automation a PUT writes.
  auto other = ok_json(api_.post("/api/automations", {{"name", "B"}}));
  // The body names the other automation on purpose. The answer keeps the id of the path, and the
  // run count of 1 shows that replacing the content does not reset what was counted.
  auto replaced =
      ok_json(api_.put("/api/automations/" + id, {{"id", other["id"]}, {"name", "A2"}}));
  EXPECT_EQ(replaced["id"], id);
  EXPECT_EQ(replaced["run_count"], 1);
  // An id unknown so far is created by the PUT, and its status is "idle" because it has not run.
  EXPECT_EQ(ok_json(api_.put("/api/automations/auto_new", {{"name", "New"}}))["last_status"],
            "idle");

  EXPECT_EQ(ok_json(api_.del("/api/automations/" + id)), json({{"ok", true}}));
  // The second delete finds nothing and says so with ok false, still under status 200. The runs of
  // the deleted automation read as an empty list, not as an error.
  EXPECT_EQ(ok_json(api_.del("/api/automations/" + id)), json({{"ok", false}}));
  EXPECT_EQ(ok_json(api_.get("/api/automations/" + id + "/runs")), json::array());
}

// A chat step writes only into rooms the user sees: without a room named it takes the most
// recently active visible one, and a private room of other people's, named or not, is never
// written into (nor replicated to its members).
TEST_F(AutomationsRoutesTest, AChatStepNeverWritesIntoAPrivateRoomHiddenFromThisUser) {
  // Made before the private room, so a default chosen by newest room alone would pick the wrong
  // one.
  const std::string open_room = ok_json(api_.post("/api/talk/channels", {{"name", "Nyílt"}}))["id"];
  auto room = ok_json(api_.post("/api/talk/channels", {{"name", "Zárt"},
                                                       {"visibility", "private"},
                                                       {"created_by_device", "elsewhere"},
                                                       {"created_by_sub", "someone"}}));
  const std::string hidden = room["id"];
  // Done directly in the vault. The test stops here if it fails, since with a room this user can
  // see the checks below would prove nothing.
  ASSERT_TRUE(testing::make_room_someone_elses(api_.state().vault, hidden));
  // The first step names no room and has to fall back to the open one; the second names the hidden
  // room outright.
  auto created = ok_json(api_.post(
      "/api/automations", {{"name", "Riport"},
                           {"actions",
                            {{{"kind", "talk_message"}, {"config", {{"message", "Első"}}}},
                             {{"kind", "talk_message"},
                              {"config", {{"message", "Második"}, {"channel_id", hidden}}}}}}}));
  auto run =
      ok_json(api_.post("/api/automations/" + std::string(created["id"]) + "/run", json::object()));
  // One failed step makes the whole run an error, though the first step has posted its message.
  // The route itself still answers 200, as ok_json checks.
  EXPECT_EQ(run["status"], "error") << run.dump();
  const std::string output = run["output"];
  EXPECT_NE(output.find("[1] Murrowen üzenet rögzítve (" + open_room + ")."), std::string::npos)
      << output;
  // The refusal says "not found" and does not reveal that the room exists but is private.
  EXPECT_NE(output.find("[2] Hiba: Talk channel " + hidden + " not found"), std::string::npos)
      << output;
  // Read straight from the vault, so the visibility rules of the chat routes cannot hide a message
  // that was written by mistake.
  EXPECT_TRUE(vault::list_talk_messages(api_.state().vault, hidden).value().empty());
  auto posted = vault::list_talk_messages(api_.state().vault, open_room).value();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].body, "Első");
}

TEST_F(AutomationsRoutesTest, RefusalsAnswerTheirStatus) {
  // An empty error text means that only the status is compared. A blank name can be parsed and is
  // refused for its content with 400, while a missing name or a null for the cooldown already
  // fails as a body with 422.
  const struct {
    http::Method method;
    std::string target;
    std::string body;
    unsigned status;
    std::string error;
  } cases[] = {
      {http::Method::post, "/api/automations", R"({"name":"  "})", 400,
       "Az automatizmus neve kötelező."},
      {http::Method::post, "/api/automations", "{}", 422, ""},
      {http::Method::post, "/api/automations", R"({"name":"x","cooldown_minutes":null})", 422, ""},
      {http::Method::post, "/api/automations/auto_x/run", "", 404, "Automation not found"},
  };
  for (const auto& c : cases) {
    // Names the target and body in a failure message, as all cases share the same checks.
    SCOPED_TRACE(c.target + " " + c.body);
    auto response = api_.call(c.method, c.target, c.body);
    EXPECT_EQ(response.status, c.status) << response.body;
    if (!c.error.empty()) {
      EXPECT_EQ(error_of(response), c.error);
    }
  }
}

TEST_F(AutomationsRoutesTest, PersonChangeStartsTheContactAutomations) {
  auto automation = ok_json(api_.post(
      "/api/automations", {{"name", "Új kontakt"},
                           {"trigger_kind", "event"},
                           {"event_type", "contact_created"},
                           {"actions",
                            {{{"kind", "create_note"},
                              {"config", {{"title", "{{contact_name}} {{entity_kind}}"}}}}}}}));
  // Calling an empty std::function would throw, so a slot that was not filled ends the test here
  // with a clear failure.
  ASSERT_TRUE(api_.state().contact_automations);
  // Returns before the automation has run, because the dispatcher is spawned detached; the outcome
  // can only be seen by polling the runs.
  api_.state().contact_automations(api_.state(), "contact_created", "person", "p1",
                                   {{"contact_name", "Anna"}});
  const std::string id = automation["id"];
  json runs;
  // Waits up to 20 seconds, asking again every 10 milliseconds and stopping at the first run seen.
  // If none appears, the list stays empty and the size check below fails instead of the test
  // hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    runs = ok_json(api_.get("/api/automations/" + id + "/runs"));
    if (!runs.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["trigger_source"], "event:contact");
  // The name comes from the context map and "person" from the entity kind argument, so the title
  // template turns into "Anna person".
  EXPECT_EQ(runs[0]["output"], "[1] Wendolary jegyzet létrehozva: Anna person");
}

}  // namespace
}  // namespace varmello::daemon
