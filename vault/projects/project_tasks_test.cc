/*
 * Runs the folder and task store against a vault that each test opens for itself. The fixture's
 * helpers create the project and tasks, the tests call the store, and results are checked on the
 * returned records, through get_project and by raw SQL on the stored rows. Raw SQL also puts in
 * states the store's own calls would not write, such as unreadable JSON or a trigger that refuses
 * an update. Time moves only when a test advances the clock, so expected update times are exact
 * sums from the start time.
 */
#include "vault/projects/project_tasks.h"

#include <gtest/gtest.h>

#include "vault/catalog/catalog_test_support.h"
#include "vault/projects/projects.h"
#include "vault/vault_manager.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

class ProjectTasksTest : public testing::VaultTest {
 protected:
  // With no boards passed, the project gets the built-in board, which the tests below expect under
  // the id "default".
  static std::string project(VaultManager& vault, std::vector<KanbanBoardDto> boards = {}) {
    CreateProjectReq request;
    request.name = "P";
    request.boards = std::move(boards);
    return create_project(vault, std::move(request)).value().id;
  }
  // A failure is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
  // value; the test then goes on with an empty record.
  static ProjectTaskDto task(VaultManager& vault, const std::string& project_id,
                             CreateProjectTaskReq request) {
    auto created = create_project_task(vault, project_id, std::move(request));
    EXPECT_TRUE(created) << created.error();
    return created.value_or(ProjectTaskDto{});
  }
};

TEST_F(ProjectTasksTest, FolderLinksTrimUriAndLabelAndRefuseBlankUri) {
  auto vault = open_vault();
  const std::string id = project(vault);
  // Without this step the project's update time would equal its creation time, and the check for a
  // raise of 3 ms below would prove nothing.
  clock().advance(std::chrono::milliseconds(3));
  auto folder = add_project_folder(vault, id, {.label = "  ", .uri = " /srv/a ", .kind = " k "});
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_TRUE(testing::has_shape(folder->id, "pf_hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh"));
  EXPECT_EQ(folder->label, "/srv/a");
  EXPECT_EQ(folder->uri, "/srv/a");
  // Only the URI and label are trimmed; the kind keeps its spaces.
  EXPECT_EQ(folder->kind, " k ");
  EXPECT_EQ(get_project(vault, id).value()->updated_at_ms, testing::kStartMs + 3);
  // The project does not exist either, so getting the URI message shows that the URI is checked
  // before the project is looked up.
  EXPECT_EQ(add_project_folder(vault, "nothing", {.label = "", .uri = "  "}).error().message(),
            "Folder URI cannot be empty");
  // Project ids are matched exactly. The leading space makes this one unknown, and the message
  // repeats it as given, hence the two spaces after "Project".
  EXPECT_EQ(add_project_folder(vault, " " + id, {.label = "", .uri = "/x"}).error().message(),
            "Project  " + id + " not found");
  EXPECT_TRUE(delete_project_folder(vault, id, folder->id).value());
  // Deleting a link that is already gone gives false, not an error.
  EXPECT_FALSE(delete_project_folder(vault, id, folder->id).value());
}

TEST_F(ProjectTasksTest, NewTaskBoardRule) {
  auto vault = open_vault();
  const std::string builtin = project(vault);
  const std::string custom =
      project(vault, {{.id = "sprint", .name = "Sprint", .columns = {{.id = "a", .name = "A"}}}});
  const std::string broken = project(vault);
  exec(vault, "UPDATE projects SET boards_json='oops' WHERE id='" + broken + "'");
  // A board id that is not blank is trimmed but not checked against the project's boards: " x "
  // becomes "x" and "nowhere" is kept. Boards text that is not JSON counts as having no boards, so
  // the broken project gives "default".
  const struct {
    std::string project;
    std::string board_id;
    std::string expected;
  } cases[] = {{builtin, "", "default"}, {custom, "", "sprint"}, {custom, "   ", "sprint"},
               {broken, "", "default"},  {builtin, " x ", "x"},  {custom, "nowhere", "nowhere"}};
  for (const auto& [project_id, board_id, expected] : cases) {
    SCOPED_TRACE(board_id);
    EXPECT_EQ(task(vault, project_id, {.title = " T ", .board_id = board_id}).board_id, expected);
  }
  auto created = task(vault, builtin,
                      {.title = "  Write  ",
                       .parent_task_id = " tsk_x ",
                       .description = " d ",
                       .source_ref = " s "});
  EXPECT_EQ(created.title, "Write");
  EXPECT_EQ(created.parent_task_id, "tsk_x");
  EXPECT_EQ(created.description, " d ");
  EXPECT_EQ(created.source_ref, " s ");
  // The request names no status, so this value comes from a default.
  EXPECT_EQ(created.status, "todo");
  EXPECT_EQ(create_project_task(vault, builtin, {.title = "  "}).error().message(),
            "Task title cannot be empty");
}

TEST_F(ProjectTasksTest, UpdateAppliesPresentKeysOnly) {
  auto vault = open_vault();
  const std::string id = project(vault);
  auto created = task(vault, id, {.title = "T", .parent_task_id = "tsk_p", .status = "todo"});
  // Half a JSON text stands in the column from here on; the update below carries no checklist and
  // must leave it alone.
  exec(vault, "UPDATE project_tasks SET checklist_json='{' WHERE id='" + created.id + "'");
  clock().advance(std::chrono::milliseconds(7));
  // A blank means something different in each field: the title keeps its old value, the parent
  // link is cleared and the empty status is stored as it is.
  UpdateProjectTaskReq request;
  request.title = " ";
  request.board_id = " ";
  request.parent_task_id = " ";
  request.status = "";
  auto updated = update_project_task(vault, id, created.id, request).value();
  EXPECT_EQ(updated.title, "T");
  EXPECT_EQ(updated.board_id, "default");
  EXPECT_EQ(updated.parent_task_id, "");
  EXPECT_EQ(updated.status, "");
  EXPECT_EQ(updated.updated_at_ms, testing::kStartMs + 7);
  EXPECT_EQ(updated.created_at_ms, testing::kStartMs);
  EXPECT_EQ(query_text(vault, "SELECT checklist_json FROM project_tasks"), "{");
  EXPECT_EQ(get_project(vault, id).value()->updated_at_ms, testing::kStartMs + 7);

  // Starts from an empty request so that the blanks of the first update are not sent again.
  request = {};
  request.status = "done";
  request.checklist = std::vector<TaskChecklistItemDto>{{.id = "c", .text = "x", .done = true}};
  updated = update_project_task(vault, id, created.id, request).value();
  EXPECT_EQ(updated.status, "done");
  EXPECT_EQ(get_project(vault, id).value()->tasks.at(0), updated);

  // A task is addressed by project and task id together, so a valid task id under another project
  // is not found, and the delete below removes nothing.
  EXPECT_EQ(update_project_task(vault, "prj_other", created.id, {}).error().message(),
            "Task " + created.id + " not found in project prj_other");
  EXPECT_FALSE(delete_project_task(vault, "prj_other", created.id).value());
  EXPECT_TRUE(delete_project_task(vault, id, created.id).value());
  EXPECT_FALSE(delete_project_task(vault, id, created.id).value());
}

// A list column whose text does not read (here an entry this version refuses) shows as an empty
// list; a change that does not carry that list, such as a card moved to another column or board,
// leaves the text as it is, and only a change that carries the list replaces it.
TEST_F(ProjectTasksTest, UpdateKeepsAnUnreadableListItDoesNotCarry) {
  struct Case {
    std::string column;
    std::string text;
    UpdateProjectTaskReq carrying;
    std::string written;
  };
  // The second case carries a list that is present but empty. That still counts as carried, so
  // "[]" replaces the stored text, unlike a list that is left out.
  const std::vector<Case> cases = {
      {"checklist_json",
       R"([{"id":"c","text":"milk","done":1}])",
       {.checklist = std::vector<TaskChecklistItemDto>{{.id = "d", .text = "t"}}},
       R"([{"id":"d","text":"t","done":false}])"},
      {"attachments_json",
       R"([{"name":"plan.pdf","uri":"local:///plan.pdf","kind":null}])",
       {.attachments = std::vector<TaskAttachmentDto>{}},
       "[]"},
  };
  auto vault = open_vault();
  const std::string id = project(vault);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    const ProjectTaskDto stored = task(vault, id, {.title = "T", .status = "todo"});
    // The text is pasted between single quotes, so a case must not contain one.
    exec(vault,
         "UPDATE project_tasks SET " + c.column + "='" + c.text + "' WHERE id='" + stored.id + "'");
    const std::string stored_text =
        "SELECT " + c.column + " FROM project_tasks WHERE id='" + stored.id + "'";

    UpdateProjectTaskReq moved;
    moved.board_id = "sprint";
    moved.status = "done";
    auto changed = update_project_task(vault, id, stored.id, moved);
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_EQ(changed->board_id, "sprint");
    EXPECT_EQ(changed->status, "done");
    EXPECT_EQ(query_text(vault, stored_text), c.text);

    ASSERT_TRUE(update_project_task(vault, id, stored.id, c.carrying));
    EXPECT_EQ(query_text(vault, stored_text), c.written);
  }
}

TEST_F(ProjectTasksTest, FindBySourceReference) {
  auto vault = open_vault();
  const std::string first = project(vault);
  const std::string second = project(vault);
  // The clock steps between the tasks give a, b and c different update times, so the expected
  // order c, b, a rests on time and not on a tie-break.
  auto a = task(vault, first, {.title = "a", .source_ref = "tessorin:env1"});
  clock().advance(std::chrono::milliseconds(1));
  auto b = task(vault, second, {.title = "b", .source_ref = "tessorin:env1"});
  clock().advance(std::chrono::milliseconds(1));
  auto c = task(vault, first, {.title = "c", .source_ref = "tessorin:env1"});
  // Only the searched reference is trimmed, not the stored one. This task keeps its leading space
  // and is not matched, which leaves three of four.
  task(vault, first, {.title = "d", .source_ref = " tessorin:env1"});
  auto found = find_project_tasks_by_source_ref(vault, "  tessorin:env1 ").value();
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].id, c.id);
  EXPECT_EQ(found[1].id, b.id);
  EXPECT_EQ(found[2].id, a.id);
  EXPECT_TRUE(find_project_tasks_by_source_ref(vault, "  ").value().empty());
}

// When the project's update time cannot be written (a full disk, a damaged page), the link, the
// task or the change that came before it is not kept either: the caller is told it failed, so
// the store must not hold it.
TEST_F(ProjectTasksTest, RefusedProjectTouchKeepsNothing) {
  auto vault = open_vault();
  const std::string id = project(vault);
  const ProjectTaskDto kept = task(vault, id, {.title = "kept"});
  // The trigger watches only the projects table, so the folder or task row is written first and
  // the failure comes afterwards. ABORT undoes just the failing statement; the earlier write goes
  // away only if the store rolls back its transaction.
  exec(vault,
       "CREATE TRIGGER refuse_touch BEFORE UPDATE OF updated_at_ms ON projects "
       "BEGIN SELECT RAISE(ABORT, 'touch refused'); END");

  auto folder = add_project_folder(vault, id, {.label = "src", .uri = "/srv/src"});
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().message().find("touch refused"), std::string::npos);
  EXPECT_EQ(query_text(vault, "SELECT CAST(COUNT(*) AS TEXT) FROM project_folders"), "0");

  auto created = create_project_task(vault, id, {.title = "new"});
  ASSERT_FALSE(created);
  // The one task left is `kept`, made before the trigger existed.
  EXPECT_EQ(query_text(vault, "SELECT CAST(COUNT(*) AS TEXT) FROM project_tasks"), "1");

  UpdateProjectTaskReq change;
  change.title = "renamed";
  ASSERT_FALSE(update_project_task(vault, id, kept.id, change));
  EXPECT_EQ(query_text(vault, "SELECT title FROM project_tasks"), "kept");

  // With the trigger gone the same calls go through, whole.
  exec(vault, "DROP TRIGGER refuse_touch");
  ASSERT_TRUE(add_project_folder(vault, id, {.label = "src", .uri = "/srv/src"}));
  ASSERT_TRUE(create_project_task(vault, id, {.title = "new"}));
  ASSERT_TRUE(update_project_task(vault, id, kept.id, change));
  EXPECT_EQ(query_text(vault, "SELECT CAST(COUNT(*) AS TEXT) FROM project_folders"), "1");
  // `kept` and one "new": the refused creation above left no second copy.
  EXPECT_EQ(query_text(vault, "SELECT CAST(COUNT(*) AS TEXT) FROM project_tasks"), "2");
}

}  // namespace
}  // namespace varmello::vault
