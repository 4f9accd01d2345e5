// The project list of a real quendrial-service over loopback, on a real database: without page
// parameters every project carries all its tasks as before; with `tasks_offset` / `tasks_limit`
// each carries that window of its tasks (most recently changed first) and "tasks_total".

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "daemon/core/service_calls_test_support.h"
#include "daemon/core/service_test_support.h"

namespace varmello::daemon {
namespace {

using nlohmann::json;
using testing::call;
using testing::send;
using testing::ServiceProcess;
using testing::TempDir;

std::vector<std::string> task_ids(const json& project) {
  std::vector<std::string> ids;
  for (const auto& task : project["tasks"]) ids.push_back(task["id"]);
  return ids;
}

const json& named(const json& projects, const std::string& name) {
  for (const auto& project : projects) {
    if (project["name"] == name) return project;
  }
  static const json none;
  ADD_FAILURE() << "no project " << name;
  return none;
}

TEST(ProjectTasksPagingTest, PagesEachProjectsTasksAndKeepsTheWholeListForOtherCallers) {
  TempDir dir;
  ServiceProcess service(
      {"--config-dir", (dir.path() / "config").string(), "--bind", "127.0.0.1:0", "--isolated"},
      dir.path() / "stderr.txt", {{"HOME", (dir.path() / "home").string()}});
  ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();

  const std::string big = call(service, "POST", "/api/projects", {{"name", "Big"}})["id"];
  const std::string small = call(service, "POST", "/api/projects", {{"name", "Small"}})["id"];
  call(service, "POST", "/api/projects", {{"name", "Empty"}});
  for (int index = 0; index < 17; ++index) {
    call(service, "POST", "/api/projects/" + big + "/tasks",
         {{"title", "Task " + std::to_string(index)}});
  }
  call(service, "POST", "/api/projects/" + small + "/tasks", {{"title", "Only"}});

  const json whole = call(service, "GET", "/api/projects");
  ASSERT_EQ(whole.size(), 3u);
  for (const auto& project : whole) EXPECT_FALSE(project.contains("tasks_total"));
  const std::vector<std::string> all_big = task_ids(named(whole, "Big"));
  ASSERT_EQ(all_big.size(), 17u);

  // The windows, read one after another, give the big project's tasks once each, in order;
  // the other projects and their fields come whole with every page.
  std::vector<std::string> paged;
  for (int offset = 0; offset < 20; offset += 5) {
    const json page = call(
        service, "GET", "/api/projects?tasks_offset=" + std::to_string(offset) + "&tasks_limit=5");
    ASSERT_EQ(page.size(), 3u);
    for (std::size_t index = 0; index < page.size(); ++index) {
      EXPECT_EQ(page[index]["id"], whole[index]["id"]);
      EXPECT_EQ(page[index]["boards"], whole[index]["boards"]);
    }
    EXPECT_EQ(named(page, "Big")["tasks_total"], 17);
    EXPECT_EQ(named(page, "Small")["tasks_total"], 1);
    EXPECT_EQ(named(page, "Empty")["tasks_total"], 0);
    EXPECT_EQ(named(page, "Small")["tasks"].size(), offset == 0 ? 1u : 0u);
    for (const auto& id : task_ids(named(page, "Big"))) paged.push_back(id);
  }
  EXPECT_EQ(paged, all_big);

  struct Case {
    std::string query;
    std::size_t big_tasks;
  };
  const std::vector<Case> cases = {
      {"tasks_limit=3", 3},
      {"tasks_offset=15", 2},  // a default window from 15
      {"tasks_offset=18446744073709551615", 0},
      {"tasks_limit=0", 0},
  };
  for (const auto& [query, big_tasks] : cases) {
    SCOPED_TRACE(query);
    const json page = call(service, "GET", "/api/projects?" + query);
    EXPECT_EQ(named(page, "Big")["tasks"].size(), big_tasks);
    EXPECT_EQ(named(page, "Big")["tasks_total"], 17);
  }
  EXPECT_EQ(send(service, "GET", "/api/projects?tasks_limit=-1").status, 400u);
}

}  // namespace
}  // namespace varmello::daemon
