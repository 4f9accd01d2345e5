/*
 * Checks the project store through its public calls: creating, reading, updating, deleting and
 * listing projects together with their folders and tasks. Tests build their rows through those
 * calls and turn to raw SQL where they need a state the calls would refuse, or want to see a
 * column exactly as stored. Time comes from a test clock that a test advances by hand, so
 * timestamps and orderings can be compared exactly. Error messages are compared word for word, so
 * changing one in the store means changing it here.
 */
#include "vault/projects/projects.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "vault/catalog/catalog_test_support.h"
#include "vault/projects/kanban_boards.h"
#include "vault/projects/project_folder_roots.h"
#include "vault/projects/project_tasks.h"
#include "vault/vault_manager.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

class ProjectsTest : public testing::VaultTest {
 protected:
  // A refused creation is recorded as a test failure but does not stop the test: the caller gets
  // an empty ProjectDto and goes on with it. An empty `parent` makes a top-level project.
  static ProjectDto create(VaultManager& vault, std::string name, std::string parent = "") {
    CreateProjectReq request;
    request.name = std::move(name);
    request.parent_id = std::move(parent);
    auto created = create_project(vault, std::move(request));
    EXPECT_TRUE(created) << created.error();
    return created.value_or(ProjectDto{});
  }
  // Reads the column itself, so a test sees what was stored and not what get_project makes of it;
  // a top-level project has an empty text here. The id is pasted into the SQL, which works for ids
  // without a quote.
  static std::string parent_of(VaultManager& vault, const std::string& id) {
    return query_text(vault, "SELECT parent_id FROM projects WHERE id='" + id + "'");
  }
  // Carries the parent and nothing else; the other fields stay absent, which update_project takes
  // as "leave as it is".
  static UpdateProjectReq reparent(std::string parent) {
    UpdateProjectReq request;
    request.parent_id = std::move(parent);
    return request;
  }
};

TEST_F(ProjectsTest, CreateStoresDefaultsAndReadsBackWhole) {
  auto vault = open_vault();
  CreateProjectReq request;
  request.name = "  Website  ";
  request.department = " Ops ";
  request.tags = {"a", "b"};
  // The request is copied in, not moved, so the refusals further down can go on using it.
  auto project = create_project(vault, request).value();
  EXPECT_TRUE(testing::has_shape(project.id, "prj_hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh")) << project.id;
  EXPECT_EQ(project.name, "Website");
  EXPECT_EQ(project.department, "Ops");
  EXPECT_EQ(project.status, "active");
  EXPECT_EQ(project.boards, default_kanban_boards());
  EXPECT_EQ(project.created_at_ms, testing::kStartMs);
  EXPECT_EQ(project.updated_at_ms, testing::kStartMs);
  // get_project yields an optional inside its result, so this comparison also fails when the
  // project is not found.
  EXPECT_EQ(get_project(vault, project.id).value(), project);

  request.name = "   ";
  auto refused = create_project(vault, request);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Project name cannot be empty");
  request.name = "Child";
  // The expected message names the id without the spaces: the parent is trimmed before it is
  // reported.
  request.parent_id = " prj_missing ";
  EXPECT_EQ(create_project(vault, request).error().message(),
            "Parent project prj_missing not found");
}

TEST_F(ProjectsTest, UnreadableStoredColumnsReadAsEmptyListsAndTheBuiltInBoard) {
  auto vault = open_vault();
  auto project = create(vault, "P");
  // Two ways of being unusable: 'not json' does not parse, while '[]' parses but holds no board.
  // Both have to read without an error.
  exec(vault,
       "UPDATE projects SET tags_json='not json', boards_json='[]' WHERE id='" + project.id + "'");
  auto read = get_project(vault, project.id).value().value();
  EXPECT_TRUE(read.tags.empty());
  EXPECT_EQ(read.boards, default_kanban_boards());
}

TEST_F(ProjectsTest, ParentRulesRefuseSelfUnknownAndCycles) {
  auto vault = open_vault();
  auto top = create(vault, "Top");
  auto middle = create(vault, "Middle", top.id);
  auto bottom = create(vault, "Bottom", middle.id);
  // The rows run in order on one vault. The four refusals come first and must leave Top > Middle >
  // Bottom intact, since the third relies on Bottom still being below Top. The fifth then moves
  // Bottom directly under Top, and the sixth clears its parent with a blank text.
  const struct {
    std::string project;
    std::string parent;
    std::string error;  // empty: accepted
  } cases[] = {
      {top.id, top.id, "A projekt nem lehet saját maga alprojektje."},
      {top.id, "prj_none", "Parent project prj_none not found"},
      {top.id, bottom.id, "Ciklikus alprojekt hierarchia nem engedélyezett."},
      {top.id, middle.id, "Ciklikus alprojekt hierarchia nem engedélyezett."},
      {bottom.id, top.id, ""},
      {bottom.id, "  ", ""},
  };
  for (const auto& [project, parent, error] : cases) {
    SCOPED_TRACE(project + " under " + parent);
    auto updated = update_project(vault, project, reparent(parent));
    if (error.empty()) {
      EXPECT_TRUE(updated) << updated.error();
    } else {
      // error() can be read only after a refusal, so a row that is wrongly accepted ends the test
      // here.
      ASSERT_FALSE(updated);
      EXPECT_EQ(updated.error().message(), error);
    }
  }
  EXPECT_EQ(parent_of(vault, top.id), "");
  EXPECT_EQ(parent_of(vault, bottom.id), "");
}

// A chain of parents that does not reach its top within the walk's 64 steps is refused as a
// loop: a longer chain could otherwise close into one, and so could a loop stored earlier.
TEST_F(ProjectsTest, ParentRulesRefuseAChainLongerThanTheWalk) {
  auto vault = open_vault();
  // chain[0] is the top and chain[n] has n projects above it. Creating 100 levels works although
  // the walk is shorter: a project that is only now being made has nothing below it, so it cannot
  // close a loop.
  std::vector<std::string> chain = {create(vault, "Top").id};
  for (int level = 0; level < 100; ++level)
    chain.push_back(create(vault, "Level", chain.back()).id);
  const std::string cycle = "Ciklikus alprojekt hierarchia nem engedélyezett.";
  // From chain[100] up to Top there are 101 projects, so the walk gives up before it can meet Top
  // and see the loop. Giving up therefore has to count as a refusal.
  auto closing = update_project(vault, chain.front(), reparent(chain.back()));
  ASSERT_FALSE(closing) << "a loop of 101 projects";
  EXPECT_EQ(closing.error().message(), cycle);
  EXPECT_EQ(parent_of(vault, chain.front()), "");

  auto outside = create(vault, "Outside");
  // Counting the new parent itself, chain[63] has a line of 64 projects up to Top, the longest
  // that is accepted; chain[64] makes it 65 and is refused.
  EXPECT_TRUE(update_project(vault, outside.id, reparent(chain[63]))) << "64 ancestors above";
  auto deep = update_project(vault, outside.id, reparent(chain[64]));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message(), cycle);
  // The refused move leaves the parent set by the accepted one before it.
  EXPECT_EQ(parent_of(vault, outside.id), chain[63]);

  auto first = create(vault, "First");
  auto second = create(vault, "Second", first.id);
  // update_project would refuse this loop, so it is written straight into the table. First and
  // Second now point at each other. Outside is not part of the loop, yet it must be refused,
  // because a walk from First never reaches a top.
  exec(vault, "UPDATE projects SET parent_id='" + second.id + "' WHERE id='" + first.id + "'");
  auto looped = update_project(vault, outside.id, reparent(first.id));
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().message(), cycle);
}

// The project sheet sends the parent with every save: a project deeper than the walk keeps
// taking changes while its parent stays the one it has, and only a new parent is walked.
TEST_F(ProjectsTest, AProjectDeeperThanTheWalkTakesChangesThatKeepItsParent) {
  auto vault = open_vault();
  // The chain has 71 projects. The last one, chain[70], sits under chain[69], whose line up to Top
  // is 70 projects long and so over the limit of 64.
  std::vector<std::string> chain = {create(vault, "Top").id};
  for (int level = 0; level < 70; ++level) chain.push_back(create(vault, "Level", chain.back()).id);
  // The spaces matter: the parent has to be trimmed before it is compared with the stored one, or
  // the same parent would look new, be walked and be refused.
  UpdateProjectReq sheet = reparent(" " + chain[69] + " ");
  sheet.name = "Renamed";
  auto saved = update_project(vault, chain.back(), sheet);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->name, "Renamed");
  EXPECT_EQ(parent_of(vault, chain.back()), chain[69]);

  // This parent is one level nearer to Top than the present one, but its line is still 69 projects
  // long. Moving upwards is no exception to the limit.
  auto moved = update_project(vault, chain.back(), reparent(chain[68]));
  ASSERT_FALSE(moved) << "a new parent 68 levels deep";
  EXPECT_EQ(moved.error().message(), "Ciklikus alprojekt hierarchia nem engedélyezett.");
  EXPECT_EQ(parent_of(vault, chain.back()), chain[69]);
}

TEST_F(ProjectsTest, UpdateKeepsAbsentKeysAndRefusesBoardsWithoutColumns) {
  auto vault = open_vault();
  auto project = create(vault, "P");
  // Without this step the update would bear the creation time, and the check for kStartMs + 5
  // could not tell the two apart.
  clock().advance(std::chrono::milliseconds(5));
  UpdateProjectReq request;
  // An update treats a blank name like an absent one and keeps "P", whereas create_project refuses
  // it.
  request.name = "  ";
  request.description = "new";
  auto updated = update_project(vault, project.id, request).value();
  EXPECT_EQ(updated.name, "P");
  EXPECT_EQ(updated.description, "new");
  EXPECT_EQ(updated.updated_at_ms, testing::kStartMs + 5);

  // Starting again from an empty request makes the board list the only thing carried, so the
  // refusal can come from nothing else.
  request = {};
  request.boards = std::vector<KanbanBoardDto>{{.id = "x", .name = "X"}};
  EXPECT_EQ(update_project(vault, project.id, request).error().message(),
            "At least one Kanban board with one column is required");
  EXPECT_EQ(update_project(vault, "prj_none", {}).error().message(), "Project prj_none not found");
}

// A list column whose text does not read (here a board of a newer shape with a column this
// version refuses) shows as an empty list or as the built-in board; a change that does not carry
// that list, such as a new name, leaves the text as it is, and only a change that carries the
// list replaces it.
TEST_F(ProjectsTest, UpdateKeepsAnUnreadableListItDoesNotCarry) {
  const std::vector<KanbanBoardDto> boards = {
      {.id = "sprint", .name = "Sprint", .columns = {{.id = "todo", .name = "Teendő"}}}};
  // `text` is put into `column` with raw SQL; `carrying` is an update holding just that list, and
  // `written` is the exact text it must leave behind.
  struct Case {
    std::string column;
    std::string text;
    UpdateProjectReq carrying;
    std::string written;
  };
  // Each text is valid JSON with one value of the wrong type: the number 2, a null member, a null
  // column name. The members row carries an empty list, which is present and so writes "[]",
  // unlike an absent one.
  const std::vector<Case> cases = {
      {"tags_json", R"(["a",2])", {.tags = std::vector<std::string>{"n"}}, R"(["n"])"},
      {"members_json",
       R"(["anna@example.com",null])",
       {.members = std::vector<std::string>{}},
       "[]"},
      {"boards_json",
       R"([{"id":"sprint","name":"Sprint","columns":[{"id":"todo","name":null}]}])",
       {.boards = boards},
       base::json::to_json(boards)},
  };
  auto vault = open_vault();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    const ProjectDto stored = create(vault, "P");
    exec(vault,
         "UPDATE projects SET " + c.column + "='" + c.text + "' WHERE id='" + stored.id + "'");
    const std::string stored_text =
        "SELECT " + c.column + " FROM projects WHERE id='" + stored.id + "'";

    UpdateProjectReq renamed;
    renamed.name = "Renamed";
    renamed.due_date = "2027-01-31";
    auto changed = update_project(vault, stored.id, renamed);
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_EQ(changed->name, "Renamed");
    EXPECT_EQ(changed->due_date, "2027-01-31");
    // Compares the raw column: read through the DTO, the unreadable text shows as an empty list or
    // the built-in board, and its loss would go unnoticed.
    EXPECT_EQ(query_text(vault, stored_text), c.text);

    ASSERT_TRUE(update_project(vault, stored.id, c.carrying));
    EXPECT_EQ(query_text(vault, stored_text), c.written);
  }
}

TEST_F(ProjectsTest, DeleteRemovesFoldersAndTasksAndLiftsSubProjects) {
  auto vault = open_vault();
  auto top = create(vault, "Top");
  auto middle = create(vault, "Middle", top.id);
  auto child = create(vault, "Child", middle.id);
  ASSERT_TRUE(add_project_folder(vault, middle.id, {.label = "", .uri = "/srv"}));
  ASSERT_TRUE(create_project_task(vault, middle.id, {.title = "T"}));
  ASSERT_TRUE(create_project_task(vault, child.id, {.title = "Kept"}));

  // Child moves up to Top, its former grandparent, and keeps its own task, so one of the two tasks
  // is left.
  EXPECT_TRUE(delete_project(vault, middle.id).value());
  EXPECT_EQ(parent_of(vault, child.id), top.id);
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM project_folders"), 0);
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM project_tasks"), 1);
  // Deleting a project that is already gone succeeds with the value false; it is not an error.
  EXPECT_FALSE(delete_project(vault, middle.id).value());
}

// A failure half-way through a delete must not leave a project without its tasks or with its
// sub-projects moved: the steps run in one transaction.
TEST_F(ProjectsTest, FailedDeleteChangesNothing) {
  auto vault = open_vault();
  auto top = create(vault, "Top");
  auto child = create(vault, "Child", top.id);
  ASSERT_TRUE(add_project_folder(vault, top.id, {.label = "F", .uri = "/srv"}));
  ASSERT_TRUE(create_project_task(vault, top.id, {.title = "T"}));
  // RAISE(ABORT) undoes just the statement it interrupts. Whatever the delete did before reaching
  // the tasks comes back only if the whole transaction is rolled back.
  exec(vault,
       "CREATE TRIGGER block_task_delete BEFORE DELETE ON project_tasks "
       "BEGIN SELECT RAISE(ABORT, 'blocked'); END;");

  EXPECT_FALSE(delete_project(vault, top.id));
  EXPECT_EQ(parent_of(vault, child.id), top.id);
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM project_folders"), 1);
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM projects"), 2);
}

TEST_F(ProjectsTest, ListIsMostRecentlyUpdatedFirst) {
  auto vault = open_vault();
  auto first = create(vault, "First");
  clock().advance(std::chrono::milliseconds(1));
  auto second = create(vault, "Second");
  clock().advance(std::chrono::milliseconds(1));
  // Adding a task counts as an update of its project: First now stands at two milliseconds after
  // the start, past Second at one, and moves to the front.
  ASSERT_TRUE(create_project_task(vault, first.id, {.title = "T"}));
  auto projects = list_projects(vault).value();
  ASSERT_EQ(projects.size(), 2u);
  EXPECT_EQ(projects[0].id, first.id);
  EXPECT_EQ(projects[0].tasks.size(), 1u);
  EXPECT_EQ(projects[1].id, second.id);
}

// Rows made within one millisecond keep the order they were made in: projects newest first,
// a project's folders (and the folder list of every project) oldest first, and the tasks of one
// source in the order of the project's task list.
TEST_F(ProjectsTest, RowsOfOneMillisecondKeepTheOrderTheyWereMadeIn) {
  auto vault = open_vault();
  // The helper returns the ids in the order the rows were made, and the expected orders are built
  // from that.
  const auto projects = testing::make_rows_in_shared_milliseconds(
      clock(), 100, 3, [&](int k) { return create(vault, "Project " + std::to_string(k)).id; });
  EXPECT_EQ(testing::ids_of(list_projects(vault).value()), testing::newest_made_first(projects));

  std::vector<std::string> uris;
  const auto folders = testing::make_rows_in_shared_milliseconds(clock(), 100, 3, [&](int k) {
    // Collected in call order, which makes `uris` the expected oldest-first list for
    // project_folder_uris.
    uris.push_back("/work/folder-" + std::to_string(k));
    return add_project_folder(vault, projects[0], {.uri = uris.back()}).value().id;
  });
  EXPECT_EQ(testing::ids_of(get_project(vault, projects[0]).value()->folders), folders);
  EXPECT_EQ(project_folder_uris(vault).value(), uris);

  // These tasks share one project and one source reference, so both lists below hold the same
  // rows; they are compared with each other, not with the order of making.
  testing::make_rows_in_shared_milliseconds(clock(), 100, 3, [&](int k) {
    return create_project_task(vault, projects[1],
                               {.title = "Task " + std::to_string(k), .source_ref = "msg_1"})
        .value()
        .id;
  });
  EXPECT_EQ(testing::ids_of(find_project_tasks_by_source_ref(vault, "msg_1").value()),
            testing::ids_of(get_project(vault, projects[1]).value()->tasks));
}

}  // namespace
}  // namespace varmello::vault
