/*
 * Pins the JSON form of the board, task and request records: which keys may be absent, which
 * values stand in for them, and how null, unknown and repeated keys are treated. The board tests
 * also run the filter and its fallback on records read from JSON.
 */
#include "vault/projects/project_records.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "vault/projects/kanban_boards.h"

namespace varmello::vault {
namespace {

using base::json::read_json;
using base::json::to_json;

TEST(ProjectRecordsTest, BuiltInBoardRoundTripsWithItsHungarianNames) {
  const auto boards = default_kanban_boards();
  ASSERT_EQ(boards.size(), 1u);
  const std::string text = to_json(boards);
  // The prefix fixes the key order as declared in the record and the accented letters as plain
  // UTF-8, not escapes.
  EXPECT_TRUE(text.starts_with(
      "[{\"id\":\"default\",\"name\":\"Fő tábla\",\"description\":\"\",\"color\":\"#2563eb\","
      "\"columns\":[{\"id\":\"todo\",\"name\":\"Teendő\",\"color\":\"#64748b\",\"is_done\":false}"))
      << text;
  EXPECT_EQ(read_json<std::vector<KanbanBoardDto>>(text).value(), boards);
  EXPECT_TRUE(boards[0].columns[3].is_done);
}

TEST(ProjectRecordsTest, BoardsReadWithDefaultsAndUnusableOnesAreDropped) {
  // The record has no "position" field, so this also shows that an unknown key is ignored.
  auto board = read_json<KanbanBoardDto>(R"({"id":"b","name":"x","position":3})").value();
  EXPECT_EQ(board.color, "#2563eb");
  EXPECT_TRUE(board.columns.empty());
  // A default covers an absent key only; an explicit null for a plain string is refused.
  EXPECT_FALSE(read_json<KanbanBoardDto>(R"({"id":"b","name":"x","color":null})"));
  auto column = read_json<KanbanColumnDto>(R"({"id":"c","name":"C"})").value();
  EXPECT_EQ(column.color, "#64748b");
  EXPECT_FALSE(column.is_done);

  KanbanBoardDto usable{.id = "s", .name = " Sprint ", .columns = {{.id = "a", .name = "A"}}};
  KanbanBoardDto blank{.id = "b", .name = "   ", .columns = {{.id = "a", .name = "A"}}};
  // The first board falls for its blank name and the last for its missing columns, which leaves
  // one.
  auto kept = sanitize_boards_or_default({blank, usable, board});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].name, " Sprint ");
  EXPECT_EQ(sanitize_boards_or_default({blank}), default_kanban_boards());
  EXPECT_EQ(sanitize_boards_or_default({}), default_kanban_boards());
}

TEST(ProjectRecordsTest, TaskRequiredKeysAndDefaults) {
  // The four keys with defaults are left out here: board_id, parent_task_id, folder_uri and
  // checklist.
  const std::string complete =
      R"({"id":"t","project_id":"p","title":"T","description":"","status":"todo",)"
      R"("priority":"low","assignee":"","due_date":"","attachments":[],"source_ref":"",)"
      R"("created_at_ms":0,"updated_at_ms":1})";
  auto task = read_json<ProjectTaskDto>(complete).value();
  EXPECT_EQ(task.board_id, "default");
  EXPECT_TRUE(task.checklist.empty());
  EXPECT_EQ(read_json<ProjectTaskDto>(to_json(task)).value(), task);

  // Differs from the complete text only in the missing source_ref, so the refusal can have no
  // other cause.
  const std::string without_source =
      R"({"id":"t","project_id":"p","title":"T","description":"","status":"todo",)"
      R"("priority":"low","assignee":"","due_date":"","attachments":[],)"
      R"("created_at_ms":0,"updated_at_ms":1})";
  auto refused = read_json<ProjectTaskDto>(without_source);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("missing field `source_ref`"), std::string::npos);
}

TEST(ProjectRecordsTest, RequestsTakeTheirDefaultsAndUpdatesKeepNull) {
  auto create = read_json<CreateProjectReq>(R"({"name":"P"})").value();
  EXPECT_EQ(create.status, "active");
  EXPECT_EQ(create.color, "#2563eb");
  EXPECT_EQ(create.priority, "medium");
  // Null is refused here but accepted by the update request below, where the field is optional and
  // null means no change.
  EXPECT_FALSE(read_json<CreateProjectReq>(R"({"name":"P","tags":null})"));
  EXPECT_FALSE(read_json<CreateProjectReq>(R"({"name":"P","name":"Q"})"));
  // An empty string is a value, not an absence: it is kept as a change that clears the
  // description.
  auto update = read_json<UpdateProjectReq>(R"({"tags":null,"description":""})").value();
  EXPECT_FALSE(update.tags);
  EXPECT_EQ(update.description, "");
  auto task = read_json<CreateProjectTaskReq>(R"({"title":"T"})").value();
  EXPECT_EQ(task.status, "todo");
  EXPECT_EQ(task.priority, "medium");
  // The reader lets an empty label through; add_project_folder_conn later puts the location in its
  // place.
  auto folder = read_json<AddProjectFolderReq>(R"({"label":"","uri":"/x"})").value();
  EXPECT_EQ(folder.kind, "local");
}

}  // namespace
}  // namespace varmello::vault
