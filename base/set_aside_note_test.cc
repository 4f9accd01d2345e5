/*
 * Follows a recovery note through its life, then through the ways it can be refused. The first
 * test writes one, reads it twice and removes it; the second puts hand-written notes where the
 * reader looks and expects each to be turned down and deleted.
 */
#include "base/set_aside_note.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"

namespace varmello::base {
namespace {

namespace fs = std::filesystem;

class SetAsideNoteTest : public base::testing::SandboxedTest {};

TEST_F(SetAsideNoteTest, ANoteNamesItsCopyUntilItIsForgotten) {
  const fs::path file = root() / "transfers.db";
  const fs::path copy = root() / "transfers.db.corrupt-17";
  ASSERT_TRUE(write_file(copy, "damaged"));
  // A copy alone is not a recovery under way; it takes the note to make it one.
  EXPECT_FALSE(noted_set_aside(file));
  ASSERT_TRUE(note_set_aside(file, copy, "damaged", "page 3 does not read"));

  auto noted = noted_set_aside(file);
  ASSERT_TRUE(noted);
  EXPECT_EQ(noted->set_aside, copy);
  EXPECT_EQ(noted->kind, "damaged");
  EXPECT_EQ(noted->reason, "page 3 does not read");
  EXPECT_TRUE(noted_set_aside(file)) << "reading the note must not use it up";

  ASSERT_TRUE(forget_set_aside(file));
  EXPECT_FALSE(noted_set_aside(file));
  EXPECT_TRUE(forget_set_aside(file)) << "forgetting no note is no failure";
  // Forgetting removes the note only, and the copy keeps its bytes.
  EXPECT_EQ(read_file(copy).value(), "damaged");
}

// A note that does not lead to a copy of its own file beside it is removed, not followed: the
// recovery would otherwise read, or report, a file that is not the set-aside one.
TEST_F(SetAsideNoteTest, ANoteThatNamesNoCopyOfItsFileIsRemoved) {
  const fs::path file = root() / "sub" / "catalog.db";
  fs::create_directories(file.parent_path());
  // This file really exists at "../catalog.db.corrupt-1" seen from sub, so only the plain-name
  // check can refuse that case.
  ASSERT_TRUE(write_file(root() / "catalog.db.corrupt-1", "elsewhere"));
  // A regular file in the right folder: only the prefix "catalog.db.corrupt-" rules it out.
  ASSERT_TRUE(write_file(file.parent_path() / "other.db.corrupt-1", "another file's copy"));
  // The name fits but it is a folder, which the regular-file check turns down.
  fs::create_directories(file.parent_path() / "catalog.db.corrupt-3");
  const struct {
    const char* case_name;
    std::string note;
  } cases[] = {
      {"not JSON", "{\"set_aside\": \"catalog.db.corr"},
      {"a copy no longer there",
       R"({"set_aside": "catalog.db.corrupt-2", "kind": "damaged", "reason": "r"})"},
      {"a copy in another folder",
       R"({"set_aside": "../catalog.db.corrupt-1", "kind": "damaged", "reason": "r"})"},
      {"another file's copy",
       R"({"set_aside": "other.db.corrupt-1", "kind": "damaged", "reason": "r"})"},
      {"a folder", R"({"set_aside": "catalog.db.corrupt-3", "kind": "damaged", "reason": "r"})"},
  };
  const fs::path note = file.parent_path() / "catalog.db.recovering";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.case_name);
    // Written afresh for each case, since the reader has just deleted the one before.
    ASSERT_TRUE(write_file(note, c.note));
    EXPECT_FALSE(noted_set_aside(file));
    EXPECT_FALSE(fs::exists(note));
  }
}

}  // namespace
}  // namespace varmello::base
