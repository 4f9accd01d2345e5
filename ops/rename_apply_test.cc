/*
 * Runs the bulk rename, its snapshot list and its undo on real files in a sandbox folder, then
 * compares names, contents, error texts and the snapshot folder with what is expected. Most tests
 * go through apply_multi_rename, so the preview, the two rename phases and the snapshot are
 * exercised together; two call execute_two_phase_renames directly. Failures are injected by
 * wrapping system_rename_step(): the wrapper picks a rename by its phase and path and lets the
 * others reach the disk. After a refused or failed run the tests look for the old state, since a
 * half-done rename is the main thing to catch.
 */
#include "ops/rename_apply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/json.h"
#include "base/syscall.h"
#include "vfs/sandbox_test_support.h"

namespace varmello::ops {
namespace {

namespace fs = std::filesystem;

// The base set-up runs first, as make_dir() and root() are used straight after it. snapshots_ is
// only a path at that point: no folder is made, so a test can tell from its existence whether an
// apply wrote anything.
class RenameApplyTest : public vfs::test_support::SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    folder_ = make_dir("files");
    snapshots_ = root() / "config" / "snapshots";
  }
  std::string uri(const std::string& name) { return "local://" + (folder_ / name).string(); }
  fs::path file(const std::string& name, const std::string& content) {
    return write("files/" + name, content);
  }
  // Every name in the folder with its content.
  std::map<std::string, std::string> contents() {
    // Reads each entry as a file, so it suits a flat folder; the test with a subfolder lists its
    // names itself. Temporary names left behind would show up here as extra keys.
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      out[entry.path().filename().string()] = *base::read_file(entry.path());
    }
    return out;
  }
  // A swap of 1.txt and 2.txt, with 3.txt moving on to 3.txt's new name 0.txt... built from a
  // counter mask over the selection order 2, 1, 3.
  MultiRenameRequest swap_request() {
    // The selection order 2, 1, 3 takes the counters 1, 2, 3, so the mask gives 1.txt, 2.txt and
    // 3.txt. The replacement works on the built name and turns the last into 0.txt. The result is
    // a swap plus one plain rename.
    MultiRenameRequest request;
    request.uris = {uri("2.txt"), uri("1.txt"), uri("3.txt")};
    request.mask = "[C].txt";
    request.counter_pad = 1;
    request.find = "3";
    request.replace = "0";
    return request;
  }
  fs::path folder_;
  fs::path snapshots_;
};

TEST_F(RenameApplyTest, SwapAppliesWritesASnapshotAndUndoes) {
  file("1.txt", "one");
  file("2.txt", "two");
  file("3.txt", "three");
  auto snapshot = apply_multi_rename(swap_request(), snapshots_);
  ASSERT_TRUE(snapshot) << snapshot.error();
  // 1.txt and 2.txt exist before and after the swap, so only their contents prove that the entries
  // changed places.
  EXPECT_EQ(contents(), (std::map<std::string, std::string>{
                            {"1.txt", "two"}, {"2.txt", "one"}, {"0.txt", "three"}}));
  EXPECT_EQ(snapshot->count, 3u);
  EXPECT_EQ(snapshot->id.size(), 10u);
  EXPECT_EQ(snapshot->id.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Entries keep the selection order, and each pair holds the old path first and the new path
  // second.
  EXPECT_EQ(snapshot->entries[0],
            (RenameSnapshotEntry{(folder_ / "2.txt").string(), (folder_ / "1.txt").string()}));

  fs::path saved = snapshots_ / ("rename-" + snapshot->id + ".json");
  std::string text = *base::read_file(saved);
  // The file must match the serialised snapshot byte for byte, and the two checks below fix the
  // order of its keys.
  EXPECT_EQ(text, base::json::to_json_pretty(*snapshot));
  EXPECT_LT(text.find("\"id\""), text.find("\"created_at_ms\""));
  EXPECT_LT(text.find("\"count\""), text.find("\"entries\""));
  // No temporary file may stay beside the finished snapshot.
  EXPECT_FALSE(fs::exists(snapshots_ / ("rename-" + snapshot->id + ".json.tmp")));

  auto listed = list_rename_snapshots(snapshots_);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front(), *snapshot);

  // Blanks around the id are accepted and trimmed before the snapshot is looked up.
  auto undone = undo_rename_snapshot("  " + snapshot->id + " ", snapshots_);
  ASSERT_TRUE(undone) << undone.error();
  EXPECT_EQ(*undone, 3u);
  EXPECT_EQ(contents(), (std::map<std::string, std::string>{
                            {"1.txt", "one"}, {"2.txt", "two"}, {"3.txt", "three"}}));
  EXPECT_FALSE(fs::exists(saved));
  // A successful undo uses the snapshot up, so a second undo with the same id finds nothing.
  auto again = undo_rename_snapshot(snapshot->id, snapshots_);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "Snapshot nem található: " + snapshot->id);
}

TEST_F(RenameApplyTest, RefusesConflictsAndSelectionsWithoutChange) {
  file("a.jpg", "a");
  file("b.jpg", "b");
  // A mask without tokens gives both entries the name x.jpg. Each of the two items counts as a
  // conflict, hence the 2 in the message.
  MultiRenameRequest clash;
  clash.uris = {uri("a.jpg"), uri("b.jpg")};
  clash.mask = "x.jpg";
  auto refused = apply_multi_rename(clash, snapshots_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Nem hajtható végre: 2 névütközés van az előnézetben.");

  // With no mask and no replacement the name stays a.jpg, which is refused as well: an apply needs
  // at least one changed name.
  MultiRenameRequest same;
  same.uris = {uri("a.jpg")};
  auto nothing = apply_multi_rename(same, snapshots_);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().message(), "Nincs módosuló fájlnév a kijelölésben.");
  EXPECT_EQ(contents(), (std::map<std::string, std::string>{{"a.jpg", "a"}, {"b.jpg", "b"}}));
  // Both refusals come before anything is written, so the snapshot folder is not even created.
  EXPECT_FALSE(fs::exists(snapshots_));
}

// Makes the finalising rename of `failing_destination` fail, and optionally the rollbacks that
// would take `stuck_source`'s entry back.
RenameStep failing_step(fs::path failing_destination, fs::path stuck_source = {}) {
  RenameStep system = system_rename_step();
  // Captures by copy, because the returned step outlives the parameters and the local `system`.
  return [=](const fs::path& from, const fs::path& to, RenamePhase phase) -> base::Result<void> {
    // Returns without calling `system`, so the entry is still under its temporary name when the
    // rollback begins.
    if (phase == RenamePhase::finalize && to == failing_destination) {
      return base::system_error("rename " + from.string(), EIO);
    }
    // Blocks only the way from a temporary name to stuck_source. A rollback of the same entry to
    // another name still reaches the disk, which lets it end up under its new name. An empty
    // stuck_source switches this off.
    if (phase == RenamePhase::rollback && !stuck_source.empty() &&
        from.filename().string().starts_with(".vl_rename_tmp_") && to == stuck_source) {
      return base::system_error("rename " + from.string(), EIO);
    }
    return system(from, to, phase);
  };
}

TEST_F(RenameApplyTest, AFailureInTheSecondPhaseRestoresTheOldNames) {
  file("1.txt", "one");
  file("2.txt", "two");
  file("3.txt", "three");
  // The second finalising rename (1.txt's entry to 2.txt) fails after the first (2.txt's
  // entry to 1.txt) was done.
  auto failed = apply_multi_rename(swap_request(), snapshots_, failing_step(folder_ / "2.txt"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Failed to finalize rename -> " +
                                          (folder_ / "2.txt").string() +
                                          "; every entry has its old name again");
  // The error of the failing step stays reachable as the cause, below the summary message.
  ASSERT_NE(failed.error().cause(), nullptr);
  EXPECT_EQ(contents(), (std::map<std::string, std::string>{
                            {"1.txt", "one"}, {"2.txt", "two"}, {"3.txt", "three"}}));
  EXPECT_FALSE(fs::exists(snapshots_));
}

TEST_F(RenameApplyTest, AnEntryThatCannotGoBackIsReportedWhereItIs) {
  file("1.txt", "one");
  file("2.txt", "two");
  file("3.txt", "three");
  // 3.txt's entry may not return to 3.txt: it is put under its new name 0.txt instead.
  auto failed = apply_multi_rename(swap_request(), snapshots_,
                                   failing_step(folder_ / "0.txt", folder_ / "3.txt"));
  ASSERT_FALSE(failed);
  // The first two entries had already reached their new names and could go back; they are listed
  // by old path in selection order. The third is listed by where it is now, with its old path in
  // brackets.
  EXPECT_EQ(failed.error().message(),
            "Failed to finalize rename -> " + (folder_ / "0.txt").string() +
                "; back under the old name: " + (folder_ / "2.txt").string() + ", " +
                (folder_ / "1.txt").string() + "; left under the new name: " +
                (folder_ / "0.txt").string() + " (was " + (folder_ / "3.txt").string() + ")");
  EXPECT_EQ(contents(), (std::map<std::string, std::string>{
                            {"1.txt", "one"}, {"2.txt", "two"}, {"0.txt", "three"}}));
}

// A folder selected together with an entry inside it, the entry first: the entry's temporary
// name lies inside the staged folder, so the rename fails, and both get their old names back.
TEST_F(RenameApplyTest, AFolderAndAnEntryInsideItBothGetTheirOldNamesBack) {
  file("sub/inner.txt", "inner");
  // The new names would be inner_r and sub_r. Once sub is staged, the temporary path of the inner
  // entry no longer exists; it is valid again only after sub has its old name back, so the
  // rollback depends on the order.
  MultiRenameRequest request;
  request.uris = {uri("sub/inner.txt"), uri("sub")};
  request.mask = "[N]_r";
  auto failed = apply_multi_rename(request, snapshots_);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message().find("; every entry has its old name again"),
            std::string::npos)
      << failed.error();
  std::vector<std::string> names;
  // Lists all levels, so a temporary name left inside sub would be seen too. The iteration order
  // is unspecified, hence the sort.
  for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
    names.push_back(entry.path().lexically_relative(folder_).string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"sub", "sub/inner.txt"}));
  EXPECT_EQ(*base::read_file(folder_ / "sub" / "inner.txt"), "inner");
}

TEST_F(RenameApplyTest, ARenameWhoseSnapshotCannotBeWrittenIsTakenBack) {
  file("1.txt", "one");
  file("2.txt", "two");
  file("3.txt", "three");
  // The snapshot folder's place is taken by a file.
  write("config/snapshots", "not a folder");
  // The renames themselves succeed here; the failure comes afterwards, so finished renames have to
  // be reversed.
  auto failed = apply_multi_rename(swap_request(), snapshots_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "Failed to record the rename snapshot; every entry has its old name again");
  ASSERT_NE(failed.error().cause(), nullptr);
  EXPECT_EQ(contents(), (std::map<std::string, std::string>{
                            {"1.txt", "one"}, {"2.txt", "two"}, {"3.txt", "three"}}));
}

// A step that runs `act` just before `source` is staged; an error of `act` replaces the rename.
RenameStep on_staging(fs::path source, std::function<base::Result<void>()> act) {
  // The step keeps its own copy of `act`, but whatever `act` captures by reference must outlive
  // the run.
  RenameStep system = system_rename_step();
  return [=](const fs::path& from, const fs::path& to, RenamePhase phase) -> base::Result<void> {
    if (phase == RenamePhase::stage && from == source) TRY(act());
    return system(from, to, phase);
  };
}

TEST_F(RenameApplyTest, AFailureInTheFirstPhaseRestoresTheStagedEntries) {
  file("a", "a");
  file("b", "b");
  RenameStep step = on_staging(
      folder_ / "b", [] { return base::Result<void>(base::system_error("rename", EACCES)); });
  // Entry a is already under its temporary name when b fails, while b has not moved, so the
  // rollback has one entry to restore.
  auto failed = execute_two_phase_renames(
      {{folder_ / "a", folder_ / "x"}, {folder_ / "b", folder_ / "y"}}, step);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Failed to stage rename " + (folder_ / "b").string() +
                                          "; every entry has its old name again");
  EXPECT_EQ(contents(), (std::map<std::string, std::string>{{"a", "a"}, {"b", "b"}}));
}

TEST_F(RenameApplyTest, AnEntryThatAppearsAtADestinationAfterThePreviewIsKept) {
  file("a", "a");
  file("b", "b");
  // Another program writes y while the entries are being staged.
  RenameStep step = on_staging(folder_ / "b", [&] {
    // When y appears, a is staged and b is not. Then a reaches x, and the rename of b to y fails
    // because it does not replace. The rollback must bring a back from x and b from its temporary
    // name.
    file("y", "outsider");
    return base::ok();
  });
  auto failed = execute_two_phase_renames(
      {{folder_ / "a", folder_ / "x"}, {folder_ / "b", folder_ / "y"}}, step);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Failed to finalize rename -> " + (folder_ / "y").string() +
                                          "; every entry has its old name again");
  EXPECT_EQ(contents(),
            (std::map<std::string, std::string>{{"a", "a"}, {"b", "b"}, {"y", "outsider"}}));
}

TEST_F(RenameApplyTest, UndoRefusesBadIdsMissingFilesAndTakenNames) {
  // An id becomes part of a file name, so path characters, blanks and overlong text must be
  // refused. No snapshot folder exists yet, and the message differs from the one for an unknown
  // id, so the id itself is what is refused.
  const std::vector<std::string> bad_ids = {"../x", "", "   ", std::string(41, 'a'), "a_b"};
  for (const auto& id : bad_ids) {
    SCOPED_TRACE(id);
    EXPECT_EQ(undo_rename_snapshot(id, snapshots_).error().message(),
              "Érvénytelen snapshot azonosító");
  }
  file("a.txt", "a");
  file("b.txt", "b");
  MultiRenameRequest request;
  request.uris = {uri("a.txt"), uri("b.txt")};
  // The mask has no extension token, so the new names are new_a and new_b.
  request.mask = "new_[N]";
  auto snapshot = apply_multi_rename(request, snapshots_);
  ASSERT_TRUE(snapshot) << snapshot.error();

  // An old name taken by an outsider is never replaced.
  file("a.txt", "outsider");
  auto taken = undo_rename_snapshot(snapshot->id, snapshots_);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().message(), "A célfájl már létezik: " + (folder_ / "a.txt").string());
  // Frees the old name again, so that the next undo gets as far as the missing entry.
  fs::remove(folder_ / "a.txt");

  fs::remove(folder_ / "new_b");
  auto missing = undo_rename_snapshot(snapshot->id, snapshots_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "A visszaállítandó fájl már nem található: " + (folder_ / "new_b").string());
  // new_a could have been renamed back, yet it stays: one missing entry stops the undo before the
  // first rename. The snapshot is kept too.
  EXPECT_TRUE(fs::exists(folder_ / "new_a"));
  EXPECT_TRUE(fs::exists(snapshots_ / ("rename-" + snapshot->id + ".json")));
}

// A snapshot file is only ever a record of renames within one folder: a damaged or forged one
// that would move an entry elsewhere, or name no real entry, is refused before anything moves.
TEST_F(RenameApplyTest, UndoRefusesSnapshotEntriesThatLeaveTheirFolder) {
  const fs::path other = make_dir("other");
  const fs::path sub = make_dir("files/sub");
  const std::string current = (folder_ / "x.txt").string();
  // For an undo, old_path is the destination and new_path the source.
  struct Case {
    std::string label;
    std::string old_path;
    std::string new_path;
  };
  // All rows but the last forge the destination; the last forges the source, taking an entry from
  // another folder.
  const std::vector<Case> cases = {
      {"into another folder", (other / "moved.txt").string(), current},
      {"into a subfolder", (sub / "moved.txt").string(), current},
      {"up through ..", (folder_ / "sub" / ".." / ".." / "other" / "m").string(), current},
      {"onto the folder above", (folder_ / "..").string(), current},
      {"onto the folder itself", (folder_ / ".").string(), current},
      {"a NUL byte cutting the name", (folder_ / "y").string() + std::string(1, '\0') + "/../z",
       current},
      {"from another folder", (folder_ / "back.txt").string(), (other / "there.txt").string()},
  };
  fs::create_directories(snapshots_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Written anew for each case, so that no case depends on the one before.
    file("x.txt", "x");
    ASSERT_TRUE(base::write_file(other / "there.txt", "there"));
    // The first entry is a sound one, x.txt back to a.txt, and the forged one follows it. That
    // a.txt never appears shows that the entries are all checked before any is renamed.
    RenameSnapshot forged{
        .id = "forged",
        .created_at_ms = 1,
        .count = 2,
        .entries = {{(folder_ / "a.txt").string(), current}, {c.old_path, c.new_path}}};
    ASSERT_TRUE(
        base::write_file(snapshots_ / "rename-forged.json", base::json::to_json_pretty(forged)));
    auto undone = undo_rename_snapshot("forged", snapshots_);
    ASSERT_FALSE(undone);
    EXPECT_TRUE(undone.error().message().starts_with("Érvénytelen snapshot bejegyzés: "))
        << undone.error().message();
    EXPECT_EQ(*base::read_file(folder_ / "x.txt"), "x");
    EXPECT_EQ(*base::read_file(other / "there.txt"), "there");
    EXPECT_FALSE(fs::exists(folder_ / "a.txt"));
    EXPECT_FALSE(fs::exists(other / "moved.txt"));
    EXPECT_FALSE(fs::exists(sub / "moved.txt"));
    EXPECT_TRUE(fs::exists(snapshots_ / "rename-forged.json"));
  }
}

TEST_F(RenameApplyTest, ListKeepsTheNewestThirtyReadableSnapshots) {
  // A folder that does not exist gives an empty list, not an error.
  EXPECT_TRUE(list_rename_snapshots(root() / "nowhere")->empty());
  fs::create_directories(snapshots_);
  // The times run from 1000 to 1034. The newest thirty are 1034 down to 1005, which are id34 to
  // id5.
  for (int i = 0; i < 35; ++i) {
    RenameSnapshot snapshot{.id = "id" + std::to_string(i),
                            .created_at_ms = static_cast<std::uint64_t>(1000 + i),
                            .count = 0,
                            .entries = {}};
    ASSERT_TRUE(base::write_file(snapshots_ / ("rename-" + snapshot.id + ".json"),
                                 base::json::to_json_pretty(snapshot)));
  }
  // Three files that must be left out without failing the list: broken JSON, a snapshot without
  // its count, and a complete one whose file name lacks the "rename-" prefix. The last two carry
  // the time 99999 and would head the list if they were accepted.
  ASSERT_TRUE(base::write_file(snapshots_ / "rename-x.json", "{not json"));
  ASSERT_TRUE(base::write_file(snapshots_ / "rename-nocount.json",
                               R"({"id":"n","created_at_ms":99999,"entries":[]})"));
  ASSERT_TRUE(base::write_file(snapshots_ / "notes.json",
                               R"({"id":"z","created_at_ms":99999,"count":0,"entries":[]})"));
  auto listed = list_rename_snapshots(snapshots_);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 30u);
  EXPECT_EQ(listed->front().id, "id34");
  EXPECT_EQ(listed->back().id, "id5");
}

}  // namespace
}  // namespace varmello::ops
