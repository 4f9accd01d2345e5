// The note and clipboard-history routes through the service's route table and router over a
// temporary configuration.

#include <gtest/gtest.h>

#include "base/sandbox_test_support.h"
#include "daemon/core/route_test_support.h"

namespace varmello::daemon {
namespace {

using nlohmann::json;
using testing::error_of;
using testing::json_of;

class NotesRoutesTest : public ::testing::Test {
 protected:
  json ok_json(const http::Response& response) {
    EXPECT_EQ(response.status, 200u) << response.body;
    return json_of(response);
  }

  varmello::base::testing::TempDir config_;
  testing::RouteHarness api_{config_.path()};
};

TEST_F(NotesRoutesTest, NoteLifeAndPromotion) {
  EXPECT_EQ(ok_json(api_.get("/api/notes")), json::array());
  auto note = ok_json(api_.post(
      "/api/notes",
      {{"title", "Launch"},
       {"checklist", {{{"id", "c1"}, {"text", "Write"}}, {{"id", "c2"}, {"text", "Ship"}}}},
       {"attachments", {{{"id", "a1"}, {"name", "plan.txt"}, {"uri", "file:///plan.txt"}}}}}));
  const std::string id = note["id"];
  EXPECT_EQ(note["attachments"][0]["kind"], "file");
  EXPECT_EQ(ok_json(api_.put("/api/notes/" + id, json::object()))["title"], "Launch");

  auto project = ok_json(api_.post("/api/projects", {{"name", "Site"}}));
  const std::string project_id = project["id"];
  auto promoted = ok_json(api_.post("/api/notes/" + id + "/to-task",
                                    {{"project_id", project_id},
                                     {"promote_checklist_as_subtasks", true}}));
  EXPECT_EQ(promoted["note"]["linked_task_id"], promoted["task"]["id"]);
  EXPECT_EQ(promoted["task"]["source_ref"], "wendolary:" + id);
  auto tasks = ok_json(api_.get("/api/projects"))[0]["tasks"];
  EXPECT_EQ(tasks.size(), 3u);

  auto listed = ok_json(api_.get("/api/notes"));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["linked_project_id"], project_id);
  EXPECT_EQ(ok_json(api_.del("/api/notes/" + id)), json({{"ok", true}}));
  EXPECT_EQ(ok_json(api_.del("/api/notes/" + id)), json({{"ok", false}}));
}

TEST_F(NotesRoutesTest, RefusalsAnswerTheirStatus) {
  const struct {
    http::Method method;
    std::string target;
    std::string body;
    unsigned status;
    std::string error;
  } cases[] = {
      {http::Method::post, "/api/notes", "{}", 400, "A jegyzet nem lehet teljesen üres."},
      {http::Method::put, "/api/notes/note_x", "{}", 400, "Note note_x not found"},
      {http::Method::post, "/api/notes/note_x/to-task", R"({"project_id":"p"})", 400,
       "Note note_x not found"},
      {http::Method::post, "/api/notes/note_x/to-task", "{}", 422, ""},
      {http::Method::post, "/api/notes", R"({"pinned":1})", 422, ""},
      {http::Method::post, "/api/pellinor/items", R"({"content":"  "})", 400,
       "A vágólap elem tartalma nem lehet üres."},
      {http::Method::put, "/api/pellinor/items/clip_x", "{}", 400,
       "Clipboard item clip_x not found"},
      {http::Method::post, "/api/pellinor/copy/clip_x", "", 400, "Clipboard item not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " " + c.body);
    auto response = api_.call(c.method, c.target, c.body);
    EXPECT_EQ(response.status, c.status) << response.body;
    if (!c.error.empty()) {
      EXPECT_EQ(error_of(response), c.error);
    }
  }
  auto unlabelled = api_.call(http::Method::post, "/api/notes", R"({"title":"x"})",
                              {{"content-type", "text/plain"}});
  EXPECT_EQ(unlabelled.status, 415u);
}

TEST_F(NotesRoutesTest, ClipboardHistoryAndItsBodyLimits) {
  auto listed = ok_json(api_.get("/api/pellinor/items"));
  EXPECT_EQ(listed.size(), 4u);  // the starter items of a new vault
  EXPECT_EQ(listed[0]["source_app"], "Quendrial Starter");
  const std::string image(10u * 1024 * 1024, 'A');
  auto big = ok_json(api_.post("/api/pellinor/items", {{"image_data", image}}));
  EXPECT_EQ(big["title"], "Vágólap elem");
  const std::string id = big["id"];
  auto over = api_.put("/api/pellinor/items/" + id, {{"image_data", image}});
  EXPECT_EQ(over.status, 413u);
  auto pinned = ok_json(api_.put("/api/pellinor/items/" + id, {{"pinned", true}}));
  EXPECT_TRUE(pinned["pinned"]);
  EXPECT_EQ(ok_json(api_.get("/api/pellinor/items")).size(), 5u);
  EXPECT_EQ(ok_json(api_.del("/api/pellinor/items/" + id)), json({{"ok", true}}));
  EXPECT_EQ(ok_json(api_.del("/api/pellinor/items/" + id)), json({{"ok", false}}));
}

}  // namespace
}  // namespace varmello::daemon
