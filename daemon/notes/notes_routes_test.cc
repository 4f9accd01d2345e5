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

// Each test gets a fresh fixture and so a new vault, which is why the tests can rely on exact
// counts and on index 0.
class NotesRoutesTest : public ::testing::Test {
 protected:
  // Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value; the
  // body is printed on failure and still parsed.
  json ok_json(const http::Response& response) {
    EXPECT_EQ(response.status, 200u) << response.body;
    return json_of(response);
  }

  // Must stay declared before api_, which is built from its path and has to be destroyed first.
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
  // The attachment was sent without a kind, so "file" is filled in by the service.
  EXPECT_EQ(note["attachments"][0]["kind"], "file");
  // An empty object is a valid update that leaves every field it does not name, here the title, as
  // it was.
  EXPECT_EQ(ok_json(api_.put("/api/notes/" + id, json::object()))["title"], "Launch");

  auto project = ok_json(api_.post("/api/projects", {{"name", "Site"}}));
  const std::string project_id = project["id"];
  auto promoted =
      ok_json(api_.post("/api/notes/" + id + "/to-task",
                        {{"project_id", project_id}, {"promote_checklist_as_subtasks", true}}));
  EXPECT_EQ(promoted["note"]["linked_task_id"], promoted["task"]["id"]);
  EXPECT_EQ(promoted["task"]["source_ref"], "wendolary:" + id);
  auto tasks = ok_json(api_.get("/api/projects"))[0]["tasks"];
  // One task for the note itself and one for each of the two checklist items.
  EXPECT_EQ(tasks.size(), 3u);

  // Promotion keeps the note and links it to the project instead of removing it.
  auto listed = ok_json(api_.get("/api/notes"));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["linked_project_id"], project_id);
  EXPECT_EQ(ok_json(api_.del("/api/notes/" + id)), json({{"ok", true}}));
  // A repeated delete is still a 200; only the ok flag tells that nothing was removed.
  EXPECT_EQ(ok_json(api_.del("/api/notes/" + id)), json({{"ok", false}}));
}

TEST_F(NotesRoutesTest, RefusalsAnswerTheirStatus) {
  // Two kinds of refusal are told apart: a well-formed body the vault rejects gives 400, while one
  // that does not fit the record gives 422, such as a missing project_id or a number for pinned.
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
    // An empty error in the table means that only the status is checked.
    if (!c.error.empty()) {
      EXPECT_EQ(error_of(response), c.error);
    }
  }
  // The JSON is valid and would create a note; the content type alone causes the 415.
  auto unlabelled = api_.call(http::Method::post, "/api/notes", R"({"title":"x"})",
                              {{"content-type", "text/plain"}});
  EXPECT_EQ(unlabelled.status, 415u);
}

// Two windows load one note; each changes a different field. The second window's save, made
// from its stale copy, is refused and nothing of the first is lost; a save of only its field
// without a revision keeps the first window's change too.
TEST_F(NotesRoutesTest, StaleSaveFromAnotherWindowIsRefused) {
  auto created = ok_json(api_.post(
      "/api/notes", {{"title", "Plan"}, {"checklist", {{{"id", "c1"}, {"text", "Write"}}}}}));
  const std::string path = "/api/notes/" + created["id"].get<std::string>();
  const json first_copy = ok_json(api_.get("/api/notes"))[0];
  // Both windows start from the same revision; this copy is left alone while the first window
  // saves.
  const json second_copy = first_copy;

  json checklist = first_copy["checklist"];
  checklist[0]["done"] = true;
  auto first_save = ok_json(api_.put(
      path, {{"checklist", checklist}, {"expected_updated_at_ms", first_copy["updated_at_ms"]}}));
  // The revision has to move with a save, or the stale copy below could not be told from a current
  // one.
  EXPECT_NE(first_save["updated_at_ms"], first_copy["updated_at_ms"]);

  // Changes a different field from the first save, yet is refused: the check is on the whole
  // note's revision, not field by field.
  auto stale = api_.put(
      path, {{"title", "Plan B"}, {"expected_updated_at_ms", second_copy["updated_at_ms"]}});
  EXPECT_EQ(stale.status, 409u) << stale.body;
  EXPECT_EQ(error_of(stale), "A rekordot időközben egy másik ablak módosította. Töltsd újra.");
  EXPECT_EQ(json_of(stale)["error_en"],
            "This record was changed in another window since you opened it. Reload to see the "
            "change.");
  // Read back from the service to show that the refused save wrote nothing and the first window's
  // tick is still there.
  auto stored = ok_json(api_.get("/api/notes"))[0];
  EXPECT_EQ(stored["title"], "Plan");
  EXPECT_EQ(stored["checklist"][0]["done"], true);

  // Reloaded, the second window's save passes with the fresh revision.
  auto fresh = ok_json(
      api_.put(path, {{"title", "Plan B"}, {"expected_updated_at_ms", stored["updated_at_ms"]}}));
  EXPECT_EQ(fresh["checklist"][0]["done"], true);

  // A save without a revision changes only the field it sends.
  auto unchecked = ok_json(api_.put(path, {{"color", "blue"}}));
  EXPECT_EQ(unchecked["title"], "Plan B");
  EXPECT_EQ(unchecked["checklist"][0]["done"], true);
  EXPECT_EQ(unchecked["color"], "blue");
}

TEST_F(NotesRoutesTest, ClipboardHistoryAndItsBodyLimits) {
  auto listed = ok_json(api_.get("/api/pellinor/items"));
  EXPECT_EQ(listed.size(), 4u);  // the starter items of a new vault
  EXPECT_EQ(listed[0]["source_app"], "Quendrial Starter");
  // 10 MiB fits under the 64 MiB limit of the collection path but is over the limit that applies
  // to a single item's path, so one image tests both.
  const std::string image(10u * 1024 * 1024, 'A');
  auto big = ok_json(api_.post("/api/pellinor/items", {{"image_data", image}}));
  // Neither title nor content was sent: image data alone is enough for an item, and the title is a
  // default.
  EXPECT_EQ(big["title"], "Vágólap elem");
  const std::string id = big["id"];
  auto over = api_.put("/api/pellinor/items/" + id, {{"image_data", image}});
  EXPECT_EQ(over.status, 413u);
  // A small body on the same path passes, so the 413 came from the size and not from the route or
  // the item.
  auto pinned = ok_json(api_.put("/api/pellinor/items/" + id, {{"pinned", true}}));
  EXPECT_TRUE(pinned["pinned"]);
  // The four starter items and the image; the refused PUT added nothing.
  EXPECT_EQ(ok_json(api_.get("/api/pellinor/items")).size(), 5u);
  EXPECT_EQ(ok_json(api_.del("/api/pellinor/items/" + id)), json({{"ok", true}}));
  EXPECT_EQ(ok_json(api_.del("/api/pellinor/items/" + id)), json({{"ok", false}}));
}

}  // namespace
}  // namespace varmello::daemon
