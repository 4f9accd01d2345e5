/*
 * Promotes notes to project tasks in an opened vault and checks the tasks made, the link written
 * to the note and what is left after a failure. The tests with a vault make a project and notes
 * through the public functions, promote, and then read tasks or notes again, so they check stored
 * state and not only the returned result. SQLite triggers refuse a single chosen write to make a
 * promotion fail part of the way through. The title rule needs no vault and runs on plain records.
 */
#include "vault/notes/note_promotion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "base/record_revision.h"

#include "vault/notes/notes.h"
#include "vault/projects/project_tasks.h"
#include "vault/projects/projects.h"
#include "vault/vault_manager.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

class NotePromotionTest : public testing::VaultTest {
 protected:
  static std::string project(VaultManager& vault) {
    CreateProjectReq request;
    request.name = "P";
    return create_project(vault, std::move(request)).value().id;
  }
  // Sub-tasks are in this list next to their main task, and the counts in the tests rely on that.
  static std::vector<ProjectTaskDto> tasks_of(VaultManager& vault, const std::string& project) {
    return get_project(vault, project).value()->tasks;
  }
};

TEST_F(NotePromotionTest, TitleRule) {
  const std::string hundred(100, 'a');
  // Each "é" takes two bytes in UTF-8, so 80 characters are 81 bytes here. A cut at 80 bytes would
  // split the letter; a cut by characters keeps the first "é" whole and drops the second.
  const std::string accented = std::string(79, 'x') + "éé";
  // The body "\nlater" is not blank, so the rule stops at its first line and gives an empty title
  // without going on to the checklist or the fixed text. The checklist case keeps its spaces, as
  // that text is not trimmed, and attachments never supply a title.
  const struct {
    NoteDto note;
    std::string expected;
  } cases[] = {
      {{.title = "  Word  ", .body = "b"}, "Word"},
      {{.body = "first\r\nsecond"}, "first"},
      {{.body = hundred}, std::string(80, 'a')},
      {{.body = accented}, std::string(79, 'x') + "é"},
      {{.body = "\nlater"}, ""},
      {{.checklist = {{.id = "1", .text = " one "}, {.id = "2", .text = "two"}}}, " one "},
      {{.attachments = {{.id = "a"}}}, "Jegyzetből létrehozott feladat"},
  };
  for (const auto& c : cases) EXPECT_EQ(promoted_task_title(c.note), c.expected) << c.note.body;
}

TEST_F(NotePromotionTest, MainTaskSubTasksAndLink) {
  auto vault = open_vault();
  const std::string p = project(vault);
  // The three entries cover a done one, a blank one that can make no sub-task and one whose text
  // needs trimming.
  auto note =
      create_note(vault, {.title = "Release",
                          .body = "Ship it",
                          .checklist = {{.id = "c1", .text = "Build", .done = true},
                                        {.id = "c2", .text = "   "},
                                        {.id = "c3", .text = " Test "}},
                          .attachments = {{.id = "a", .name = "n", .uri = "u", .kind = "k"}}})
          .value();
  // Puts the clock ahead of the note's stored time, so the promotion's time is the clock's, +9,
  // and not the stored one plus one.
  clock().advance(std::chrono::milliseconds(9));
  auto result = promote_note_to_task(
      vault, note.id,
      {.project_id = p, .status = " review ", .promote_checklist_as_subtasks = true});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->task.title, "Release");
  EXPECT_EQ(result->task.description, "Ship it");
  EXPECT_EQ(result->task.status, "review");
  EXPECT_EQ(result->task.priority, "medium");
  EXPECT_EQ(result->task.source_ref, "wendolary:" + note.id);
  // The main task's checklist copies the blank entry too; blank text is skipped only when
  // sub-tasks are made.
  EXPECT_EQ(result->task.checklist.size(), 3u);
  // Name, uri and kind are carried over; the note's attachment id "a" is not.
  EXPECT_EQ(result->task.attachments,
            (std::vector<TaskAttachmentDto>{{.name = "n", .uri = "u", .kind = "k"}}));
  EXPECT_EQ(result->note.linked_project_id, p);
  EXPECT_EQ(result->note.linked_task_id, result->task.id);
  EXPECT_EQ(result->note.updated_at_ms, testing::kStartMs + 9);
  EXPECT_EQ(result->note.checklist, note.checklist);

  // A sub-task's source is the main task's source plus "#" and the entry's id, which leads from a
  // checklist entry to its task.
  auto subs = find_project_tasks_by_source_ref(vault, "wendolary:" + note.id + "#c1").value();
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_EQ(subs[0].status, "done");
  EXPECT_EQ(subs[0].parent_task_id, result->task.id);
  auto third = find_project_tasks_by_source_ref(vault, "wendolary:" + note.id + "#c3").value();
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(third[0].title, "Test");
  EXPECT_EQ(third[0].status, "todo");
  // The main task and the sub-tasks for c1 and c3; c2 is blank.
  EXPECT_EQ(tasks_of(vault, p).size(), 3u);

  // A note can be promoted again: that makes a new main task and moves the link to it, while the
  // earlier tasks stay in the project.
  auto again = promote_note_to_task(vault, note.id, {.project_id = p}).value();
  EXPECT_NE(again.task.id, result->task.id);
  EXPECT_EQ(again.note.linked_task_id, again.task.id);
  EXPECT_EQ(tasks_of(vault, p).size(), 4u);  // no sub-tasks without the flag
}

TEST_F(NotePromotionTest, FailuresLeaveTheNoteAlone) {
  auto vault = open_vault();
  const std::string p = project(vault);
  // The note itself is valid, but its title rule gives "", which the task store refuses with its
  // own message.
  auto untitled = create_note(vault, {.body = "\nlater"}).value();
  EXPECT_EQ(promote_note_to_task(vault, untitled.id, {.project_id = p}).error().message(),
            "Task title cannot be empty");
  // Sets the two notes a millisecond apart, so the newer `titled` is listed first in the
  // comparison at the end.
  clock().advance(std::chrono::milliseconds(1));
  auto titled = create_note(vault, {.title = "T"}).value();
  EXPECT_EQ(promote_note_to_task(vault, titled.id, {.project_id = "prj_none"}).error().message(),
            "Project prj_none not found");
  EXPECT_EQ(promote_note_to_task(vault, "note_x", {.project_id = p}).error().message(),
            "Note note_x not found");
  EXPECT_TRUE(tasks_of(vault, p).empty());
  const auto notes = list_notes(vault).value();
  // Compares whole records, so a changed link or update time would show as well as a lost note.
  EXPECT_EQ(notes, (std::vector<NoteDto>{titled, untitled}));
}

// A link that cannot be written takes the tasks made for it back with it: the project holds no
// task of the promotion and the note stays unlinked, so trying again makes no duplicates.
TEST_F(NotePromotionTest, FailedLinkLeavesNoTasks) {
  auto vault = open_vault();
  const std::string p = project(vault);
  auto note = create_note(vault, {.title = "Release", .checklist = {{.id = "c1", .text = "Build"}}})
                  .value();
  // The link is written after the main task and its sub-task, so the refusal comes when both rows
  // already exist in the transaction. ABORT undoes only the refused statement; the tasks go
  // because the promotion returns without committing.
  exec(vault,
       "CREATE TRIGGER refuse_link BEFORE UPDATE OF linked_task_id ON notes "
       "BEGIN SELECT RAISE(ABORT, 'link refused'); END");
  auto failed = promote_note_to_task(vault, note.id,
                                     {.project_id = p, .promote_checklist_as_subtasks = true});
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message().find("link refused"), std::string::npos) << failed.error();
  EXPECT_TRUE(tasks_of(vault, p).empty());
  EXPECT_EQ(list_notes(vault).value(), std::vector<NoteDto>{note});

  exec(vault, "DROP TRIGGER refuse_link");
  auto promoted = promote_note_to_task(vault, note.id,
                                       {.project_id = p, .promote_checklist_as_subtasks = true});
  ASSERT_TRUE(promoted) << promoted.error();
  // One main task and one sub-task. Anything left over from the failed try would raise this count.
  EXPECT_EQ(tasks_of(vault, p).size(), 2u);
}

// A sub-task the store refuses is left out whole while the main task and the others stand.
TEST_F(NotePromotionTest, RefusedSubTaskIsLeftOut) {
  auto vault = open_vault();
  const std::string p = project(vault);
  // The entry to be refused stands between two good ones, so the test shows both that earlier
  // sub-tasks survive the rollback to the savepoint and that later ones can still be made.
  auto note = create_note(vault, {.title = "Release",
                                  .checklist = {{.id = "c1", .text = "Build"},
                                                {.id = "c2", .text = "Refused"},
                                                {.id = "c3", .text = "Test"}}})
                  .value();
  // Matches on the title alone, so the main task "Release" and the other two sub-tasks pass the
  // trigger.
  exec(vault,
       "CREATE TRIGGER refuse_sub BEFORE INSERT ON project_tasks WHEN NEW.title = 'Refused' "
       "BEGIN SELECT RAISE(ABORT, 'sub-task refused'); END");
  auto promoted = promote_note_to_task(vault, note.id,
                                       {.project_id = p, .promote_checklist_as_subtasks = true});
  ASSERT_TRUE(promoted) << promoted.error();
  EXPECT_EQ(promoted->note.linked_task_id, promoted->task.id);
  std::vector<std::string> titles;
  for (const auto& task : tasks_of(vault, p)) titles.push_back(task.title);
  // Sorted because the test is about which tasks exist and not about their order.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"Build", "Release", "Test"}));
}

// A promotion is a change of the note like any other: its update time moves past the stored one
// even within one millisecond or under a clock set back, so a save made from a copy older than
// the promotion is refused instead of passing the revision check.
TEST_F(NotePromotionTest, PromotionMovesTheRevisionForward) {
  auto vault = open_vault();
  const std::string p = project(vault);
  const NoteDto created = create_note(vault, {.title = "Release"}).value();
  // Runs without moving the clock and must still get a later time than the creation, which gives
  // two distinct old copies to save from.
  const NoteDto renamed = update_note(vault, created.id, {.title = "Renamed"}).value();
  ASSERT_GT(renamed.updated_at_ms, created.updated_at_ms);
  // Neither round lets the clock pass the stored time, so each promotion adds one: with the rename
  // at R, the first gives R+1 and the second R+2.
  for (const auto& [label, clock_step] :
       {std::pair{"same millisecond", 0}, std::pair{"clock set back", -5}}) {
    SCOPED_TRACE(label);
    clock().advance(std::chrono::milliseconds(clock_step));
    // Taken just before the promotion, so it is the closest stale copy, a single millisecond
    // behind the new revision.
    const NoteDto before = list_notes(vault).value().front();
    auto promoted = promote_note_to_task(vault, created.id, {.project_id = p});
    ASSERT_TRUE(promoted) << promoted.error();
    EXPECT_GT(promoted->note.updated_at_ms, before.updated_at_ms);
    for (const NoteDto* stale : {&created, &renamed, &before}) {
      auto save = update_note(vault, created.id,
                              {.title = "Stale", .expected_updated_at_ms = stale->updated_at_ms});
      ASSERT_FALSE(save);
      // The refusal has to be the stale-record error; a save that failed for another reason would
      // not show that the revision check works.
      EXPECT_TRUE(base::is_stale_record(save.error())) << save.error();
    }
  }
  // Not one of the six refused saves wrote its title, and the promotions left the title alone.
  EXPECT_EQ(list_notes(vault).value().front().title, "Renamed");
}

}  // namespace
}  // namespace varmello::vault
