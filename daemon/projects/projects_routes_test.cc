// The project, task, ticket and remote-host routes through the service's route table and
// router over a temporary configuration.

#include <gtest/gtest.h>

#include "base/sandbox_test_support.h"
#include "daemon/core/route_test_support.h"

namespace varmello::daemon {
namespace {

using nlohmann::json;
using testing::error_of;
using testing::json_of;

class ProjectsRoutesTest : public ::testing::Test {
 protected:
  json ok_json(const http::Response& response) {
    EXPECT_EQ(response.status, 200u) << response.body;
    return json_of(response);
  }

  varmello::base::testing::TempDir config_;
  testing::RouteHarness api_{config_.path()};
};

TEST_F(ProjectsRoutesTest, ProjectWithSubProjectFolderAndTasks) {
  EXPECT_EQ(ok_json(api_.get("/api/projects")), json::array());
  auto top = ok_json(api_.post("/api/projects", {{"name", " Website "}}));
  EXPECT_EQ(top["name"], "Website");
  EXPECT_EQ(top["boards"][0]["id"], "default");
  const std::string id = top["id"];
  auto child = ok_json(api_.post("/api/projects", {{"name", "Blog"}, {"parent_id", id}}));
  EXPECT_EQ(child["parent_id"], id);

  auto folder = ok_json(
      api_.post("/api/projects/" + id + "/folders", {{"label", ""}, {"uri", " /srv/site "}}));
  EXPECT_EQ(folder["label"], "/srv/site");
  auto task = ok_json(api_.post("/api/projects/" + id + "/tasks", {{"title", "Design"}}));
  EXPECT_EQ(task["status"], "todo");
  const std::string task_id = task["id"];
  auto moved =
      ok_json(api_.put("/api/projects/" + id + "/tasks/" + task_id, {{"status", "in_progress"}}));
  EXPECT_EQ(moved["status"], "in_progress");
  EXPECT_EQ(moved["title"], "Design");

  auto listed = ok_json(api_.get("/api/projects"));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["id"], id);  // the task change made it the most recent
  EXPECT_EQ(listed[0]["tasks"][0]["status"], "in_progress");
  EXPECT_EQ(listed[0]["folders"].size(), 1u);

  auto cycle = api_.put("/api/projects/" + id, {{"parent_id", child["id"]}});
  EXPECT_EQ(cycle.status, 400u);
  EXPECT_EQ(error_of(cycle), "Ciklikus alprojekt hierarchia nem engedélyezett.");

  EXPECT_EQ(ok_json(api_.del("/api/projects/" + id + "/tasks/" + task_id)), json({{"ok", true}}));
  EXPECT_EQ(ok_json(api_.del("/api/projects/" + id + "/tasks/" + task_id)), json({{"ok", false}}));
  EXPECT_EQ(ok_json(api_.del("/api/projects/" + id)), json({{"ok", true}}));
  auto after = ok_json(api_.get("/api/projects"));
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]["parent_id"], "");
}

// The board and a task dialog load one task; the board moves it to another column, then the
// dialog saves its checklist from the stale copy: refused, and the column change is kept. The
// dialog's save without a revision changes only the checklist.
TEST_F(ProjectsRoutesTest, StaleTaskSaveFromAnotherWindowIsRefused) {
  auto project = ok_json(api_.post("/api/projects", {{"name", "Site"}}));
  const std::string id = project["id"];
  auto created = ok_json(
      api_.post("/api/projects/" + id + "/tasks", {{"title", "Design"}, {"assignee", "Anna"}}));
  const std::string path = "/api/projects/" + id + "/tasks/" + created["id"].get<std::string>();
  const json board_copy = ok_json(api_.get("/api/projects"))[0]["tasks"][0];
  const json dialog_copy = board_copy;

  auto moved = ok_json(api_.put(
      path, {{"status", "done"}, {"expected_updated_at_ms", board_copy["updated_at_ms"]}}));
  EXPECT_EQ(moved["status"], "done");
  EXPECT_NE(moved["updated_at_ms"], board_copy["updated_at_ms"]);

  const json checklist = {{{"id", "k1"}, {"text", "Sketch"}, {"done", false}}};
  auto stale = api_.put(
      path, {{"checklist", checklist}, {"expected_updated_at_ms", dialog_copy["updated_at_ms"]}});
  EXPECT_EQ(stale.status, 409u) << stale.body;
  EXPECT_EQ(error_of(stale), "A rekordot időközben egy másik ablak módosította. Töltsd újra.");
  auto stored = ok_json(api_.get("/api/projects"))[0]["tasks"][0];
  EXPECT_EQ(stored["status"], "done");
  EXPECT_EQ(stored["checklist"], json::array());

  auto unchecked = ok_json(api_.put(path, {{"checklist", checklist}}));
  EXPECT_EQ(unchecked["status"], "done");
  EXPECT_EQ(unchecked["assignee"], "Anna");
  EXPECT_EQ(unchecked["checklist"], checklist);
}

TEST_F(ProjectsRoutesTest, RefusalsAnswerTheirStatus) {
  const struct {
    http::Method method;
    std::string target;
    std::string body;
    unsigned status;
    std::string error;
  } cases[] = {
      {http::Method::post, "/api/projects", R"({"name":"  "})", 400,
       "Project name cannot be empty"},
      {http::Method::post, "/api/projects", R"({"description":"x"})", 422, ""},
      {http::Method::post, "/api/projects/prj_none/tasks", R"({"title":"T"})", 400,
       "Project prj_none not found"},
      {http::Method::put, "/api/projects/prj_none/tasks/tsk_x", R"({})", 400,
       "Task tsk_x not found in project prj_none"},
      {http::Method::post, "/api/tickets", R"({"title":" "})", 400, "Ticket title cannot be empty"},
      {http::Method::post, "/api/remote/hosts/rmt_x/rotate-pin", "", 400,
       "Remote host rmt_x not found"},
  };
  for (const auto& [method, target, body, status, error] : cases) {
    SCOPED_TRACE(target + " " + body);
    auto response = api_.call(method, target, body);
    EXPECT_EQ(response.status, status) << response.body;
    if (!error.empty()) {
      EXPECT_EQ(error_of(response), error);
    }
  }
}

TEST_F(ProjectsRoutesTest, TicketsAndRemoteHosts) {
  auto ticket = ok_json(api_.post("/api/tickets", {{"title", "Help"}}));
  EXPECT_EQ(ticket["status"], "open");
  auto changed =
      ok_json(api_.put("/api/tickets/" + ticket["id"].get<std::string>(), {{"status", "closed"}}));
  EXPECT_EQ(changed["status"], "closed");
  EXPECT_EQ(ok_json(api_.get("/api/tickets")).size(), 1u);
  EXPECT_EQ(ok_json(api_.del("/api/tickets/" + ticket["id"].get<std::string>())),
            json({{"ok", true}}));

  auto host = ok_json(api_.post("/api/remote/hosts", {{"name", "Office"}}));
  const std::string host_id = host["id"];
  auto renamed =
      ok_json(api_.put("/api/remote/hosts/" + host_id, {{"id", "other"}, {"name", "Home"}}));
  EXPECT_EQ(renamed["id"], host_id);
  auto rotated =
      ok_json(api_.call(http::Method::post, "/api/remote/hosts/" + host_id + "/rotate-pin"));
  EXPECT_EQ(rotated["access_pin"].get<std::string>().size(), 6u);
  auto hosts = ok_json(api_.get("/api/remote/hosts"));
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts[0]["name"], "Home");
}

// A host's access PIN is answered by the save that sets it and by a rotation, never by a list:
// the hosts' own list and the remote-access overview show it empty.
TEST_F(ProjectsRoutesTest, RemoteHostListsShowNoAccessPin) {
  auto saved =
      ok_json(api_.post("/api/remote/hosts", {{"name", "Office"}, {"access_pin", "482913"}}));
  EXPECT_EQ(saved["access_pin"], "482913");
  const std::string host_id = saved["id"];
  auto generated = ok_json(api_.post("/api/remote/hosts", {{"name", "Lab"}}));
  EXPECT_EQ(generated["access_pin"].get<std::string>().size(), 6u);
  auto rotated =
      ok_json(api_.call(http::Method::post, "/api/remote/hosts/" + host_id + "/rotate-pin"));
  EXPECT_EQ(rotated["access_pin"].get<std::string>().size(), 6u);

  auto hosts = ok_json(api_.get("/api/remote/hosts"));
  ASSERT_EQ(hosts.size(), 2u);
  for (const auto& host : hosts) {
    EXPECT_EQ(host["access_pin"], "") << host.dump();
    EXPECT_FALSE(host["name"].get<std::string>().empty());
  }
  auto overview = ok_json(api_.get("/api/remote/devices"));
  ASSERT_EQ(overview["saved_hosts"].size(), 2u);
  for (const auto& host : overview["saved_hosts"]) EXPECT_EQ(host["access_pin"], "") << host.dump();
  EXPECT_EQ(overview.dump().find(rotated["access_pin"].get<std::string>()), std::string::npos);
}

}  // namespace
}  // namespace varmello::daemon
