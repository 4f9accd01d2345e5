/*
 * Drives the note functions (create, list, update, delete, read by id) against a vault opened in
 * each test, and checks both the records they return and the text stored in the notes table. The
 * test clock moves only when a test advances it, so time stamps and the order built on them can be
 * compared exactly. Several tests write damaged values with plain SQL, past the checks of
 * creation, and then read through the normal functions. The last one inspects the query plan of
 * the board listing instead of its rows.
 */
#include "vault/notes/notes.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/text.h"
#include "vault/catalog/catalog_test_support.h"
#include "vault/notes/note_rows_internal.h"
#include "vault/vault_manager.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

class NotesTest : public testing::VaultTest {
 protected:
  // Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value. After a
  // failed creation the caller gets an empty NoteDto and the test runs on, already marked as
  // failed.
  static NoteDto note(VaultManager& vault, CreateNoteReq request) {
    auto created = create_note(vault, std::move(request));
    EXPECT_TRUE(created) << created.error();
    return created.value_or(NoteDto{});
  }
  // Keeps the order of list_notes, so comparing the result with a vector checks the order as well
  // as which notes are there.
  static std::vector<std::string> listed_ids(VaultManager& vault) {
    std::vector<std::string> ids;
    const auto notes = list_notes(vault).value();
    for (const NoteDto& n : notes) ids.push_back(n.id);
    return ids;
  }
};

TEST_F(NotesTest, CreationTrimsWhatItShouldAndReadsBack) {
  auto vault = open_vault();
  EXPECT_EQ(list_notes(vault).value(), std::vector<NoteDto>());
  // The title is wrapped in a no-break space and an ideographic space, so trimming ASCII blanks
  // alone would not give "Plan".
  auto created = note(vault, {.title = " \u00a0Plan\u3000 ",
                              .body = "  keep  ",
                              .labels = {"b", "", "b"},
                              .checklist = {{.id = "c1", .text = " one "}},
                              .folder = " work ",
                              .linked_project_id = " p ",
                              .attachments = {{.id = "a1", .name = "f.txt", .uri = "/tmp/f"}},
                              .sync_scope = " team ",
                              .share_scope = "   "});
  EXPECT_TRUE(testing::has_shape(created.id, "note_hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh"));
  EXPECT_EQ(created.title, "Plan");
  // The body and the checklist text keep their outer spaces; title, folder, project link and
  // scopes do not.
  EXPECT_EQ(created.body, "  keep  ");
  EXPECT_EQ(created.color, "default");
  // Labels are stored as given: the empty one and the duplicate both stay.
  EXPECT_EQ(created.labels, (std::vector<std::string>{"b", "", "b"}));
  EXPECT_EQ(created.checklist.front().text, " one ");
  // The request names no kind, so the default is filled in, and the stored JSON below spells it
  // out too.
  EXPECT_EQ(created.attachments.front().kind, "file");
  EXPECT_EQ(created.folder, "work");
  EXPECT_EQ(created.linked_project_id, "p");
  EXPECT_EQ(created.sync_scope, "team");
  // A share scope of blanks only counts as not given and becomes the default, while " team " above
  // is merely trimmed.
  EXPECT_EQ(created.share_scope, "private");
  EXPECT_FALSE(created.archived);
  EXPECT_EQ(created.created_at_ms, testing::kStartMs);
  EXPECT_EQ(created.updated_at_ms, created.created_at_ms);
  EXPECT_EQ(list_notes(vault).value(), std::vector<NoteDto>{created});
  EXPECT_EQ(query_text(vault, "SELECT attachments_json FROM notes"),
            R"([{"id":"a1","name":"f.txt","uri":"/tmp/f","kind":"file"}])");
}

TEST_F(NotesTest, EmptyNotesAreRefusedButOneEntryIsEnough) {
  auto vault = open_vault();
  // Labels and a folder do not count as content, nor does a title or body made of white space,
  // whether a line feed or no-break spaces.
  const CreateNoteReq refused[] = {
      {.labels = {"x"}, .folder = "f"},
      {.title = "   ", .body = "\n"},
      {.title = "\u00a0\u00a0"},
  };
  for (const CreateNoteReq& request : refused) {
    EXPECT_EQ(create_note(vault, request).error().message(), "A jegyzet nem lehet teljesen üres.");
  }
  // The presence of an entry counts, not what it holds: an empty checklist text or an attachment
  // with only an id is enough.
  EXPECT_TRUE(create_note(vault, {.checklist = {{.id = "1", .text = ""}}}));
  EXPECT_TRUE(create_note(vault, {.attachments = {{.id = "1"}}}));
  // Only the two accepted notes have rows, so a refused creation leaves nothing behind.
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM notes"), 2);
}

TEST_F(NotesTest, CreationBodyReadsItsDefaultsAndSkipsStoreKeys) {
  // Keys that belong to the store (archived, id, created_at_ms) do not make the body unreadable;
  // they just have no effect on the note created from it.
  auto request = base::json::read_json<CreateNoteReq>(
      R"({"title":"t","archived":true,"id":"mine","created_at_ms":5})");
  ASSERT_TRUE(request) << request.error();
  auto vault = open_vault();
  auto created = note(vault, std::move(*request));
  EXPECT_NE(created.id, "mine");
  EXPECT_FALSE(created.archived);
  // A known key with a value of the wrong type fails the whole read: 1 is not taken as true, and
  // null is not taken as a missing title.
  EXPECT_FALSE(base::json::read_json<CreateNoteReq>(R"({"pinned":1})"));
  EXPECT_FALSE(base::json::read_json<CreateNoteReq>(R"({"title":null})"));
  // The default colour applies only when the key is absent; an empty colour that was sent stays
  // empty.
  auto empty_color = base::json::read_json<CreateNoteReq>(R"({"title":"t","color":""})");
  EXPECT_EQ(note(vault, std::move(*empty_color)).color, "");
}

TEST_F(NotesTest, UpdateAppliesCarriedKeysOnly) {
  auto vault = open_vault();
  auto stored = note(vault, {.title = "T",
                             .body = "B",
                             .checklist = {{.id = "c", .text = "x"}},
                             .folder = "f",
                             .sync_scope = "team"});
  // Moves the time so that an update which changes no field can still be told from no update: it
  // must raise updated_at_ms by exactly 7.
  clock().advance(std::chrono::milliseconds(7));
  auto same = update_note(vault, stored.id, {});
  ASSERT_TRUE(same) << same.error();
  NoteDto expected = stored;
  expected.updated_at_ms = stored.updated_at_ms + 7;
  EXPECT_EQ(*same, expected);

  // One request shows several rules at once. An updated title keeps its spaces, unlike at
  // creation; a blank folder clears the field; a blank sync scope leaves "team" in place; an empty
  // list empties the checklist. A null list must still be readable.
  auto request = base::json::read_json<UpdateNoteReq>(
      R"({"title":"  spaced ","folder":"  ","sync_scope":"  ","checklist":[],"archived":true,)"
      R"("attachments":null})");
  ASSERT_TRUE(request) << request.error();
  auto changed = update_note(vault, stored.id, *request).value();
  EXPECT_EQ(changed.title, "  spaced ");
  EXPECT_EQ(changed.folder, "");
  EXPECT_EQ(changed.sync_scope, "team");
  EXPECT_TRUE(changed.checklist.empty());
  EXPECT_TRUE(changed.archived);
  EXPECT_EQ(update_note(vault, "note_none", {}).error().message(), "Note note_none not found");
  // The value tells whether a note was removed, so repeating the deletion succeeds with false
  // instead of giving an error.
  EXPECT_TRUE(delete_note(vault, stored.id).value());
  EXPECT_FALSE(delete_note(vault, stored.id).value());
}

// A list column whose text does not read (here an entry of a kind this version refuses) shows
// as an empty list; an update that does not carry that list leaves the text as it is, and only
// an update that carries the list replaces it.
TEST_F(NotesTest, UpdateKeepsAnUnreadableListItDoesNotCarry) {
  // One damaged list column: the text put into it, an update that carries this list, and the text
  // expected after that update.
  struct Case {
    std::string column;
    std::string text;
    UpdateNoteReq carrying;
    std::string written;
  };
  // Each text is well-formed JSON with one value of the wrong type: a number among the labels, 1
  // for done, null for kind. The last case carries an empty list, which must be written as [] and
  // not be mistaken for a list that was not carried.
  const std::vector<Case> cases = {
      {"labels_json", R"(["a",2])", {.labels = std::vector<std::string>{"n"}}, R"(["n"])"},
      {"checklist_json",
       R"([{"id":"c","text":"milk","done":1}])",
       {.checklist = std::vector<NoteChecklistItemDto>{{.id = "d", .text = "t"}}},
       R"([{"id":"d","text":"t","done":false}])"},
      {"attachments_json",
       R"([{"id":"a","name":"plan.pdf","uri":"file:///plan.pdf","kind":null}])",
       {.attachments = std::vector<NoteAttachmentDto>{}},
       "[]"},
  };
  auto vault = open_vault();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    const NoteDto stored = note(vault, {.title = "T"});
    // Creation takes typed lists and could not store such text, so it is written directly. The
    // texts hold no single quote, which would end the SQL literal early.
    exec(vault, "UPDATE notes SET " + c.column + "='" + c.text + "' WHERE id='" + stored.id + "'");
    const std::string stored_text =
        "SELECT " + c.column + " FROM notes WHERE id='" + stored.id + "'";

    // Changes other fields of the same row, so the column is shown to survive a real write.
    auto renamed = update_note(vault, stored.id, {.title = "Renamed", .pinned = true});
    ASSERT_TRUE(renamed) << renamed.error();
    EXPECT_EQ(renamed->title, "Renamed");
    EXPECT_TRUE(renamed->pinned);
    EXPECT_EQ(query_text(vault, stored_text), c.text);

    ASSERT_TRUE(update_note(vault, stored.id, c.carrying));
    EXPECT_EQ(query_text(vault, stored_text), c.written);
  }
}

TEST_F(NotesTest, ListingOrderAndDamagedRows) {
  auto vault = open_vault();
  auto old_plain = note(vault, {.title = "old"});
  // Each note gets its own millisecond, so the expected order never depends on a tie.
  clock().advance(std::chrono::milliseconds(1));
  auto archived_pinned = note(vault, {.title = "ap", .pinned = true});
  (void)update_note(vault, archived_pinned.id, {.archived = true});
  clock().advance(std::chrono::milliseconds(1));
  auto pinned = note(vault, {.title = "p", .pinned = true});
  clock().advance(std::chrono::milliseconds(1));
  auto fresh = note(vault, {.title = "new"});
  // Archived notes come last even when pinned; among the others pinned ones lead, and then the
  // latest change comes first.
  EXPECT_EQ(listed_ids(vault), (std::vector<std::string>{pinned.id, fresh.id, old_plain.id,
                                                         archived_pinned.id}));

  // Damage that a row survives: a non-zero pinned reads as true, text that is no proper list reads
  // as an empty list, and a blank sync scope reads as the default. The share scope comes back with
  // its spaces, as reading does not trim it.
  exec(vault, "UPDATE notes SET pinned=5, labels_json='oops', checklist_json='null', "
              "attachments_json='[1]', sync_scope='  ', share_scope=' x ' WHERE id='" +
                  fresh.id + "'");
  // Stores the title as a blob instead of text. The listing leaves out this row alone, so three of
  // the four notes remain.
  exec(vault, "UPDATE notes SET title=x'41' WHERE id='" + old_plain.id + "'");
  auto notes = list_notes(vault).value();
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].id, fresh.id);  // pinned now, and changed last
  EXPECT_TRUE(notes[0].pinned);
  EXPECT_TRUE(notes[0].labels.empty());
  EXPECT_TRUE(notes[0].checklist.empty());
  EXPECT_TRUE(notes[0].attachments.empty());
  EXPECT_EQ(notes[0].sync_scope, "default");
  EXPECT_EQ(notes[0].share_scope, " x ");

  auto lock = vault.lock_database(DatabaseUser::storage_module);
  // Asked for by id, the row that the listing skips is an error, not a missing note.
  EXPECT_FALSE(read_note_by_id(lock->connection(), old_plain.id));
  // Ids match exactly. Another letter case or a trailing space finds nothing, which is a success
  // holding no note.
  EXPECT_EQ(read_note_by_id(lock->connection(), base::ascii_uppercase(pinned.id)).value(), std::nullopt);
  EXPECT_EQ(read_note_by_id(lock->connection(), pinned.id + " ").value(), std::nullopt);
}

TEST_F(NotesTest, NoteRecordJsonForms) {
  // Leaves out folder, parent_note_id, attachments and both scopes, which have defaults, and adds
  // an unknown key with nested content that must be passed over.
  auto minimal = base::json::read_json<NoteDto>(
      R"({"id":"n","title":"","body":"","color":"c","pinned":false,"archived":false,)"
      R"("labels":[],"checklist":[],"linked_project_id":"","linked_task_id":"",)"
      R"("created_at_ms":1,"updated_at_ms":2,"foreign":{"x":[1]}})");
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_EQ(minimal->sync_scope, "default");
  EXPECT_EQ(minimal->share_scope, "private");
  // Writing gives every field in a fixed order with its default, and the unknown key is gone.
  EXPECT_EQ(base::json::to_json(*minimal),
            R"({"id":"n","title":"","body":"","color":"c","pinned":false,"archived":false,)"
            R"("labels":[],"checklist":[],"linked_project_id":"","linked_task_id":"",)"
            R"("folder":"","parent_note_id":"","attachments":[],"sync_scope":"default",)"
            R"("share_scope":"private","created_at_ms":1,"updated_at_ms":2})");
  EXPECT_FALSE(base::json::read_json<NoteDto>(R"({"id":"n"})"));
}

// With 100,000 notes a page of the board cost the sort of every note; read in the board's order
// from an index, a page costs its rows (and the ones it skips).
TEST_F(NotesTest, TheBoardsPagesAreReadInTheIndexsOrderNotSortedWhole) {
  auto vault = open_vault();
  auto lock = vault.lock_database(DatabaseUser::storage_module);
  ASSERT_TRUE(lock) << lock.error();
  // Built from the same select and order helpers as notes_internal offers, so a change to either
  // is checked here. EXPLAIN QUERY PLAN does not run the query, so the table needs no rows.
  const std::string sql = "EXPLAIN QUERY PLAN " +
                          notes_internal::note_select(std::string(notes_internal::kBoardOrder) +
                                                      " LIMIT 24 OFFSET 200");
  auto plan = lock->connection().prepare(sql);
  ASSERT_TRUE(plan) << plan.error();
  // Column 3 of each plan row is SQLite's description of that step.
  std::string steps;
  while (plan->step().value_or(false)) steps += plan->column_text(3).value_or("") + "\n";
  EXPECT_NE(steps.find("USING INDEX"), std::string::npos) << steps;
  // SQLite reports a separate sort as a step using a temporary B-tree, so its absence means the
  // index alone gives the order.
  EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << steps;
}

}  // namespace
}  // namespace varmello::vault
