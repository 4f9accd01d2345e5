#include "sync/engine/trash.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "base/text.h"
#include "sync/engine/engine_test_support.h"
#include "sync/engine/folder_tools.h"

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;

class TrashTest : public test_support::EngineSandboxTest {};

TEST(ConflictCopyName, Table) {
  struct Case {
    const char* file;
    const char* device;
    const char* expected;
  };
  const Case cases[] = {
      {"report.txt", "Anna laptop", "report (ütközés - Anna-laptop 20260102-081502).txt"},
      {"README", "büro-1", "README (ütközés - b-ro-1 20260102-081502)"},
      {".bashrc", "d_1", ".bashrc (ütközés - d_1 20260102-081502)"},
      {"archive.tar.gz", "x", "archive.tar (ütközés - x 20260102-081502).gz"},
      {"name.", "x", "name (ütközés - x 20260102-081502)"},
      {"bad\xff.txt", "x", "file (ütközés - x 20260102-081502).txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(conflict_copy_name(c.file, c.device, "20260102-081502"), c.expected);
  }
}

// The copy of a file whose name is long keeps within the 255 bytes of a name, its stem cut at
// a character's start, so that the copy can be made.
TEST(ConflictCopyName, ALongNameIsShortenedToFit) {
  const std::string mark = " (ütközés - x 20260102-081502).txt";
  struct Case {
    std::string stem;
    std::size_t kept_bytes;
  };
  const std::string ascii(250, 'a');
  std::string accented;
  for (int i = 0; i < 125; ++i) accented += "é";
  const std::vector<Case> cases = {
      {std::string(255 - mark.size(), 'a'), 255 - mark.size()},  // fits as it is
      {ascii, 255 - mark.size()},
      {accented, (255 - mark.size()) / 2 * 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem.size());
    std::string name = conflict_copy_name(c.stem + ".txt", "x", "20260102-081502");
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(name, c.stem.substr(0, c.kept_bytes) + mark);
    EXPECT_TRUE(base::is_valid_utf8(name));
  }
}

TEST_F(TrashTest, AConflictCopyOfAFileWithALongNameIsMade) {
  const std::string name = std::string(240, 'n') + ".txt";
  write(root() / "docs" / name, "mine");
  auto copy = save_conflict_copy(root(), "docs/" + name, "dev");
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(*base::read_file(*copy), "mine");
  EXPECT_EQ(*base::read_file(root() / "docs" / name), "mine");
}

TEST(LocalTimeStamp, HasTheFixedForm) {
  std::string stamp = local_time_stamp(std::time(nullptr));
  EXPECT_TRUE(std::regex_match(stamp, std::regex("[0-9]{8}-[0-9]{6}"))) << stamp;
}

TEST_F(TrashTest, MoveListFindAndRestore) {
  write(root() / "docs" / "a.txt", "alpha");
  ASSERT_TRUE(move_to_trash(root(), "docs/a.txt"));
  EXPECT_FALSE(fs::exists(root() / "docs" / "a.txt"));
  ASSERT_TRUE(move_to_trash(root(), "not/there.txt"));  // nothing to do, nothing created

  // An older stamp folder and a stray file directly in the trash.
  write(root() / kTrashDirName / "20000101-000000" / "z.txt", "zz");
  write(root() / kTrashDirName / "20000101-000000" / "b.txt", "b");
  write(root() / kTrashDirName / "stray.txt", "s");

  auto items = list_trash_items(root());
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 3u);
  const TrashItem& newest = (*items)[0];
  EXPECT_EQ(newest.rel_path, "docs/a.txt");
  EXPECT_EQ(newest.id, newest.stamp + "/docs/a.txt");
  EXPECT_EQ(newest.size, 5u);
  EXPECT_EQ((*items)[1].rel_path, "b.txt");
  EXPECT_EQ((*items)[2].rel_path, "z.txt");

  auto found = find_trashed_file_by_hash(root(), 5, *hash_file(root() / kTrashDirName / newest.id));
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, root() / kTrashDirName / newest.id);
  EXPECT_FALSE(find_trashed_file_by_hash(root(), 4, std::string(64, '0')));

  write(root() / "docs" / "a.txt", "newer");  // restoring puts what stands there in the trash
  ASSERT_TRUE(restore_from_trash(root(), newest.stamp, "docs/a.txt"));
  EXPECT_EQ(*base::read_file(root() / "docs" / "a.txt"), "alpha");
  EXPECT_TRUE(fs::is_directory(root() / kTrashDirName / newest.stamp));  // emptied, kept
}

// The restore brings back one version without destroying the one at the path: that goes to the
// trash, where a second restore finds it. A folder at the path is never replaced.
TEST_F(TrashTest, RestoringKeepsTheVersionAtThePathInTheTrash) {
  write(root() / "docs" / "a.txt", "old");
  ASSERT_TRUE(move_to_trash(root(), "docs/a.txt"));
  write(root() / "docs" / "a.txt", "new");
  auto items = list_trash_items(root());
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  const std::string old_stamp = (*items)[0].stamp;

  ASSERT_TRUE(restore_from_trash(root(), old_stamp, "docs/a.txt"));
  EXPECT_EQ(*base::read_file(root() / "docs" / "a.txt"), "old");
  items = list_trash_items(root());
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].rel_path, "docs/a.txt");
  EXPECT_EQ(*base::read_file(root() / kTrashDirName / (*items)[0].id), "new");

  // And back again: the other version returns, the restored one is kept in its turn.
  ASSERT_TRUE(restore_from_trash(root(), (*items)[0].stamp, "docs/a.txt"));
  EXPECT_EQ(*base::read_file(root() / "docs" / "a.txt"), "new");
  items = list_trash_items(root());
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ(*base::read_file(root() / kTrashDirName / (*items)[0].id), "old");

  write(root() / "b.txt", "kept");
  ASSERT_TRUE(move_to_trash(root(), "b.txt"));
  fs::create_directories(root() / "b.txt" / "inside");
  items = list_trash_items(root());
  ASSERT_TRUE(items);
  std::string b_stamp;
  for (const auto& item : *items) {
    if (item.rel_path == "b.txt") b_stamp = item.stamp;
  }
  ASSERT_FALSE(b_stamp.empty());
  EXPECT_FALSE(restore_from_trash(root(), b_stamp, "b.txt"));
  EXPECT_TRUE(fs::is_directory(root() / "b.txt" / "inside"));
  EXPECT_EQ(*base::read_file(root() / kTrashDirName / b_stamp / "b.txt"), "kept");
}

TEST_F(TrashTest, RefusalsCarryTheirTexts) {
  for (const char* stamp : {"", "a/b", "..", "x\\y"}) {
    auto restored = restore_from_trash(root(), stamp, "a.txt");
    ASSERT_FALSE(restored) << stamp;
    EXPECT_EQ(restored.error().message(), "Invalid trash timestamp");
  }
  auto reserved = restore_from_trash(root(), "20000101-000000", ".varmello-trash/x");
  ASSERT_FALSE(reserved);
  EXPECT_EQ(reserved.error().message(), "Ignored or reserved relative path: .varmello-trash/x");
  auto missing = restore_from_trash(root(), "20000101-000000", "gone.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Trash file not found: 20000101-000000/gone.txt");
  auto unsafe = move_to_trash(root(), "../outside");
  ASSERT_FALSE(unsafe);
  EXPECT_EQ(unsafe.error().message(), "Unsafe relative path rejected: ../outside");
  auto no_file = save_conflict_copy(root(), "none.txt", "dev");
  ASSERT_FALSE(no_file);
  EXPECT_EQ(no_file.error().message(), "Cannot save conflict copy for missing file: none.txt");
  EXPECT_TRUE(list_trash_items(root())->empty());
  EXPECT_FALSE(find_trashed_file_by_hash(root(), 0, std::string(64, '0')));
}

// A link put in the trash (the trash folder, a stamp folder, a folder on a trashed path) leads
// nowhere: a restore through it would move a file of the folder it points to (the service's own
// settings) into the sync folder, and from there to every peer; a move to the trash through it
// would put the user's file there.
TEST_F(TrashTest, ALinkInTheTrashIsNeverFollowed) {
  base::testing::TempDir settings;
  write(settings.path() / "20000101-000000" / "device.key", "secret");
  write(settings.path() / "docs" / "device.key", "secret");
  const fs::path trash = root() / kTrashDirName;
  struct Case {
    std::string name;
    std::function<void()> plant;
    std::string stamp;
    std::string rel_path;
  };
  const Case cases[] = {
      {"the trash folder", [&] { fs::create_directory_symlink(settings.path(), trash); },
       "20000101-000000", "device.key"},
      {"a stamp folder",
       [&] {
         fs::create_directories(trash);
         fs::create_directory_symlink(settings.path(), trash / "20000102-000000");
       },
       "20000102-000000", "docs/device.key"},
      {"a folder of the trashed path",
       [&] {
         fs::create_directories(trash / "20000103-000000");
         fs::create_directory_symlink(settings.path() / "docs", trash / "20000103-000000" / "docs");
       },
       "20000103-000000", "docs/device.key"},
  };
  for (const auto& [name, plant, stamp, rel_path] : cases) {
    SCOPED_TRACE(name);
    plant();
    auto restored = restore_from_trash(root(), stamp, rel_path);
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error().kind(), base::ErrorKind::permission);
    EXPECT_FALSE(fs::exists(fs::symlink_status(root() / rel_path)));
    EXPECT_EQ(*base::read_file(settings.path() / "20000101-000000" / "device.key"), "secret");
    EXPECT_EQ(*base::read_file(settings.path() / "docs" / "device.key"), "secret");
    auto listed = list_trash_items(root());
    ASSERT_TRUE(listed);
    for (const auto& item : *listed) EXPECT_NE(item.rel_path, "device.key") << item.id;
    EXPECT_FALSE(
        find_trashed_file_by_hash(root(), 6, *hash_file(settings.path() / "docs" / "device.key")));
    fs::remove_all(trash);
  }

  // A deletion never moves the file through a linked trash folder either: it stays in place.
  fs::create_directory_symlink(settings.path(), trash);
  write(root() / "notes.txt", "mine");
  auto moved = move_to_trash(root(), "notes.txt");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().kind(), base::ErrorKind::permission);
  EXPECT_EQ(*base::read_file(root() / "notes.txt"), "mine");
  EXPECT_EQ(std::distance(fs::directory_iterator(settings.path()), fs::directory_iterator()), 2);
}

TEST_F(TrashTest, ConflictCopyLiesBesideTheFile) {
  write(root() / "docs" / "report.txt", "mine");
  auto copy = save_conflict_copy(root(), "docs/report.txt", "Anna laptop");
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(copy->parent_path(), root() / "docs");
  EXPECT_TRUE(
      std::regex_match(copy->filename().string(),
                       std::regex("report \\(ütközés - Anna-laptop [0-9]{8}-[0-9]{6}\\)\\.txt")));
  EXPECT_EQ(*base::read_file(*copy), "mine");
  EXPECT_EQ(*base::read_file(root() / "docs" / "report.txt"), "mine");
}

}  // namespace
}  // namespace varmello::sync

namespace varmello::sync {
namespace {

// What stands in the trash or beside a file under the names of this second (and the next)
// already: a move or a copy that would replace one of them takes a new name instead.
TEST_F(TrashTest, NamesTakenWithinASecondAreNeverReplaced) {
  std::time_t now = std::time(nullptr);
  std::vector<std::string> stamps = {local_time_stamp(now), local_time_stamp(now + 1)};
  write(root() / kTrashDirName / stamps[0] / "docs" / "a.txt", "trashed before");
  for (const auto& stamp : stamps)
    write(root() / "docs" / conflict_copy_name("a.txt", "dev", stamp), "copy at " + stamp);
  write(root() / "docs" / "a.txt", "first");
  ASSERT_TRUE(move_to_trash(root(), "docs/a.txt"));
  write(root() / "docs" / "a.txt", "second");
  ASSERT_TRUE(move_to_trash(root(), "docs/a.txt"));

  auto items = list_trash_items(root());
  ASSERT_TRUE(items);
  std::multiset<std::string> contents;
  for (const auto& item : *items) {
    EXPECT_EQ(item.rel_path, "docs/a.txt");
    contents.insert(*base::read_file(root() / kTrashDirName / item.id));
  }
  EXPECT_EQ(contents, (std::multiset<std::string>{"first", "second", "trashed before"}));
  // Newest first: a numbered folder after the plain one of its second.
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ(*base::read_file(root() / kTrashDirName / (*items)[0].id), "second");
  EXPECT_EQ(*base::read_file(root() / kTrashDirName / (*items)[1].id), "first");
  // A numbered stamp is one the restore takes.
  ASSERT_TRUE(restore_from_trash(root(), (*items)[0].stamp, "docs/a.txt"));
  EXPECT_EQ(*base::read_file(root() / "docs" / "a.txt"), "second");

  // Two conflict copies, and the file itself moved aside, all beside the names taken.
  auto first_copy = save_conflict_copy(root(), "docs/a.txt", "dev");
  ASSERT_TRUE(first_copy) << first_copy.error();
  write(root() / "docs" / "a.txt", "third");
  auto second_copy = save_conflict_copy(root(), "docs/a.txt", "dev");
  ASSERT_TRUE(second_copy) << second_copy.error();
  write(root() / "docs" / "a.txt", "fourth");
  auto moved_aside = move_aside_as_conflict_copy(root(), "docs/a.txt", "dev");
  ASSERT_TRUE(moved_aside) << moved_aside.error();
  EXPECT_FALSE(fs::exists(root() / "docs" / "a.txt"));
  std::multiset<std::string> copies;
  for (const auto& entry : fs::directory_iterator(root() / "docs")) {
    EXPECT_TRUE(
        std::regex_match(entry.path().filename().string(),
                         std::regex("a \\(ütközés - dev [0-9]{8}-[0-9]{6}(-[0-9]+)?\\)\\.txt")))
        << entry.path();
    copies.insert(*base::read_file(entry.path()));
  }
  EXPECT_EQ(copies, (std::multiset<std::string>{"copy at " + stamps[0], "copy at " + stamps[1],
                                                "second", "third", "fourth"}));
}

// A file of an earlier move stands where a folder of this path must go in the stamp folder.
TEST_F(TrashTest, AFileInTheWayInTheTrashTakesTheNextFolder) {
  std::time_t now = std::time(nullptr);
  for (std::time_t second : {now, now + 1}) {
    write(root() / kTrashDirName / local_time_stamp(second) / "docs", "a file named docs");
  }
  write(root() / "docs" / "a.txt", "alpha");
  ASSERT_TRUE(move_to_trash(root(), "docs/a.txt"));
  EXPECT_FALSE(fs::exists(root() / "docs" / "a.txt"));
  EXPECT_TRUE(find_trashed_file_by_hash(root(), 5, *hash_file(write(root() / "x", "alpha"))));
}

// One pass of moves keeps the rules of each single move: every file under its path in one stamp
// folder, a taken name never replaced, nothing moved through a link, however the links came.
TEST_F(TrashTest, OnePassOfMovesKeepsTheRulesOfEachMove) {
  base::testing::TempDir settings;
  write(settings.path() / "b.txt", "secret");
  const fs::path trash = root() / kTrashDirName;
  for (const char* path : {"top.txt", "docs/a.txt", "docs/deep/c.txt", "docs/deep/d.txt"})
    write(root() / path, std::string("content of ") + path);
  write(root() / "linked" / "x.txt", "x");
  fs::create_directory_symlink(settings.path(), root() / "via-link");

  TrashMover mover(root());
  struct Case {
    std::string path;
    bool moved;  // false: refused
  };
  const Case cases[] = {
      {"top.txt", true},         {"docs/a.txt", true},       {"docs/deep/c.txt", true},
      {"docs/deep/d.txt", true}, {"docs/missing.txt", true}, {"gone/missing.txt", true},
      {"via-link/b.txt", false}, {"../outside", false},
  };
  for (const auto& [path, moved] : cases) {
    SCOPED_TRACE(path);
    auto result = mover.move(path);
    EXPECT_EQ(result.has_value(), moved) << (result ? "" : result.error().message());
  }
  auto items = list_trash_items(root());
  ASSERT_TRUE(items);
  std::set<std::string> trashed, stamps;
  for (const auto& item : *items) {
    stamps.insert(item.stamp);
    trashed.insert(item.rel_path);
    EXPECT_EQ(*base::read_file(trash / item.id), "content of " + item.rel_path);
  }
  EXPECT_EQ(trashed,
            (std::set<std::string>{"top.txt", "docs/a.txt", "docs/deep/c.txt", "docs/deep/d.txt"}));
  EXPECT_EQ(stamps.size(), 1u);
  EXPECT_EQ(*base::read_file(settings.path() / "b.txt"), "secret");

  // The same path again in this pass: its name in the stamp folder is taken, so the next one.
  write(root() / "docs" / "a.txt", "again");
  ASSERT_TRUE(mover.move("docs/a.txt"));
  EXPECT_EQ(list_trash_items(root())->size(), 5u);

  // A folder swapped for a link after the pass opened it: the move stays in the folder it
  // opened, and the file the link leads to stays where it is.
  write(root() / "docs" / "b.txt", "mine");
  fs::rename(root() / "docs", root() / "docs-moved");
  fs::create_directory_symlink(settings.path(), root() / "docs");
  ASSERT_TRUE(mover.move("docs/b.txt"));
  EXPECT_EQ(*base::read_file(settings.path() / "b.txt"), "secret");
  EXPECT_FALSE(fs::exists(root() / "docs-moved" / "b.txt"));

  // A trash folder that is a link: nothing is moved into it.
  fs::remove_all(trash);
  fs::create_directory_symlink(settings.path(), trash);
  TrashMover later(root());
  auto refused = later.move("linked/x.txt");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), base::ErrorKind::permission);
  EXPECT_EQ(*base::read_file(root() / "linked" / "x.txt"), "x");
  EXPECT_EQ(std::distance(fs::directory_iterator(settings.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace varmello::sync
