#include "sync/engine/plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace varmello::sync {
namespace {

const std::string kA(64, 'a'), kB(64, 'b'), kC(64, 'c');

EntryState present(std::uint64_t stamp, const std::string& hash) {
  return EntryPresent{1, 1, hash, stamp};
}
// A tombstone naming the content it removed, or (written before tombstones named it) none.
EntryState deleted(std::uint64_t stamp, std::optional<std::string> hash = std::nullopt) {
  return EntryDeleted{stamp, std::move(hash)};
}

enum class Outcome { none, download, conflict, remove, tombstone };

TEST(SyncPlan, FileDecisions) {
  struct Case {
    const char* name;
    std::optional<EntryState> local;
    EntryState remote;
    std::optional<std::string> agreed;
    Outcome outcome;
  };
  const Case cases[] = {
      {"unknown here, present there", std::nullopt, present(5, kA), std::nullopt,
       Outcome::download},
      {"unknown here, deleted there", std::nullopt, deleted(1), std::nullopt, Outcome::tombstone},
      {"same content, other stamps", present(100, kA), present(200, kA), std::nullopt,
       Outcome::none},
      // Two versions never agreed on (both sides made the path before they met): the winner
      // arrives and the local version is kept beside it.
      {"equal stamps, larger remote hash", present(100, kA), present(100, kB), std::nullopt,
       Outcome::conflict},
      {"equal stamps, larger remote hash, local agreed", present(100, kA), present(100, kB), kC,
       Outcome::conflict},
      {"equal stamps, larger local hash", present(100, kB), present(100, kA), std::nullopt,
       Outcome::none},
      {"remote newer, never agreed", present(100, kA), present(200, kB), std::nullopt,
       Outcome::conflict},
      {"remote older", present(200, kA), present(100, kB), std::nullopt, Outcome::none},
      {"both changed since agreement", present(100, kA), present(200, kB), kC, Outcome::conflict},
      {"only the remote changed", present(100, kA), present(200, kB), kA, Outcome::download},
      // The peer re-stamped its unchanged file while this side edited it: the edit stays here
      // (and the peer, planning the other way, takes it).
      {"only the local changed, remote re-stamped", present(100, kB), present(200, kA), kA,
       Outcome::none},
      {"only the remote changed, local re-stamped", present(300, kA), present(200, kB), kA,
       Outcome::download},
      {"untrusted local record", present(100, kA), present(200, kB), "", Outcome::conflict},
      {"local edit after remote deletion", present(500, kA), deleted(400), std::nullopt,
       Outcome::none},
      {"remote deletion after local edit", present(500, kA), deleted(600), std::nullopt,
       Outcome::remove},
      {"deletion and edit at the same stamp", present(500, kA), deleted(500), std::nullopt,
       Outcome::none},
      {"local tombstone, older remote file", deleted(300), present(299, kA), std::nullopt,
       Outcome::none},
      {"local tombstone, remote file at the same stamp", deleted(300), present(300, kA),
       std::nullopt, Outcome::download},
      {"local tombstone, newer remote file", deleted(300), present(301, kA), kB, Outcome::download},
      // A deletion removes only the version it saw, whatever the stamps.
      {"remote deletion of another version, later", present(500, kA), deleted(600, kB),
       std::nullopt, Outcome::none},
      {"remote deletion of this version, later", present(500, kA), deleted(600, kA), std::nullopt,
       Outcome::remove},
      {"remote deletion of this version, earlier", present(500, kA), deleted(400, kA), std::nullopt,
       Outcome::none},
      {"local deletion of another version, older remote file", deleted(300, kB), present(299, kA),
       std::nullopt, Outcome::download},
      {"local deletion of this version, older remote file", deleted(300, kA), present(299, kA),
       std::nullopt, Outcome::none},
      {"local deletion of this version, newer remote file", deleted(300, kA), present(301, kA),
       std::nullopt, Outcome::download},
      {"both deleted, remote later", deleted(300), deleted(301), std::nullopt, Outcome::tombstone},
      {"both deleted, remote earlier", deleted(300), deleted(299), std::nullopt, Outcome::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyncState local, remote;
    if (c.local) local.entries["f"] = *c.local;
    if (c.agreed) local.last_synced_hashes["f"] = *c.agreed;
    remote.entries["f"] = c.remote;
    SyncPlan plan = compute_sync_plan(local, remote);
    SyncPlan expected;
    std::uint64_t stamp = record_stamp(c.remote);
    switch (c.outcome) {
      case Outcome::none:
        break;
      case Outcome::conflict:
        expected.conflict_paths = {"f"};
        [[fallthrough]];
      case Outcome::download:
        expected.files_to_download = {"f"};
        break;
      case Outcome::remove:
        expected.files_to_delete = {{"f", stamp}};
        break;
      case Outcome::tombstone:
        expected.file_tombstones = {{"f", stamp}};
        break;
    }
    EXPECT_EQ(plan, expected);
  }
}

// This side made a file and served it; the peer edited what it took before this side heard
// back. The peer's manifest names the content its edit started from: the edit arrives with no
// conflict copy here, and the peer, planning the other way, keeps its edit.
TEST(SyncPlan, AnEditOfContentTakenFromHereIsNoConflict) {
  SyncState here, peer;
  here.entries["f"] = present(100, kA);  // made here, never heard back about
  peer.entries["f"] = present(200, kB);  // taken (kA, agreed) and edited
  peer.last_synced_hashes["f"] = kA;
  SyncState peer_manifest = peer;  // as the manifest carries it: only the edited file's hash
  SyncPlan here_pulls = compute_sync_plan(here, peer_manifest);
  SyncPlan expected;
  expected.files_to_download = {"f"};
  EXPECT_EQ(here_pulls, expected);
  // Even when this side's stamp is the later one.
  here.entries["f"] = present(300, kA);
  EXPECT_EQ(compute_sync_plan(here, peer_manifest), expected);
  // The peer keeps its edit.
  EXPECT_EQ(compute_sync_plan(peer, here), SyncPlan{});
  // Without that word from the peer the two versions are a conflict.
  peer_manifest.last_synced_hashes.clear();
  here.entries["f"] = present(100, kA);
  expected.conflict_paths = {"f"};
  EXPECT_EQ(compute_sync_plan(here, peer_manifest), expected);
}

TEST(SyncPlan, BothSidesAgreeOnTheWinner) {
  // Whatever the two versions, planning in both directions moves exactly one of them.
  const std::vector<EntryState> versions = {present(100, kA), present(100, kB), present(200, kA),
                                            present(200, kC), deleted(100),     deleted(200),
                                            deleted(100, kA), deleted(200, kA), deleted(200, kB),
                                            deleted(300, kC), deleted(150, kB)};
  const std::vector<std::optional<std::string>> agreements = {std::nullopt, kA, kB, kC};
  for (const auto& agreed : agreements) {
    for (const auto& mine : versions) {
      for (const auto& theirs : versions) {
        SyncState a, b;
        a.entries["f"] = mine;
        b.entries["f"] = theirs;
        if (agreed) a.last_synced_hashes["f"] = b.last_synced_hashes["f"] = *agreed;
        SyncPlan a_pulls = compute_sync_plan(a, b), b_pulls = compute_sync_plan(b, a);
        auto moves = [](const SyncPlan& plan) {
          return !plan.files_to_download.empty() || !plan.files_to_delete.empty();
        };
        bool same =
            mine == theirs ||
            (is_present(mine) && is_present(theirs) &&
             std::get<EntryPresent>(mine).sha256 == std::get<EntryPresent>(theirs).sha256) ||
            (!is_present(mine) && !is_present(theirs));
        SCOPED_TRACE(::testing::Message()
                     << "agreed " << agreed.value_or("-").substr(0, 1) << " mine "
                     << record_stamp(mine) << " theirs " << record_stamp(theirs));
        if (same) {
          EXPECT_FALSE(moves(a_pulls) || moves(b_pulls));
        } else {
          EXPECT_NE(moves(a_pulls), moves(b_pulls));
        }
      }
    }
  }
}

TEST(SyncPlan, FoldersReservedPathsAndOrder) {
  SyncState local, remote;
  local.dirs["kept"] = DirPresent{10};
  local.dirs["old"] = DirPresent{10};
  local.dirs["tie"] = DirPresent{10};
  local.dirs["was-deleted"] = DirDeleted{10};
  local.dirs["both-deleted"] = DirDeleted{10};
  remote.dirs["kept"] = DirPresent{99};
  remote.dirs["new"] = DirPresent{1};
  remote.dirs["new-tomb"] = DirDeleted{1};
  remote.dirs["old"] = DirDeleted{20};
  remote.dirs["tie"] = DirDeleted{10};
  remote.dirs["was-deleted"] = DirPresent{11};
  remote.dirs["both-deleted"] = DirDeleted{12};
  remote.dirs[".varmello-trash/x"] = DirPresent{50};
  remote.entries[".varmello-trash/f"] = present(50, kA);
  remote.entries["z.txt"] = present(50, kA);
  remote.entries["a.txt"] = present(50, kA);

  SyncPlan plan = compute_sync_plan(local, remote);
  EXPECT_EQ(plan.files_to_download, (std::vector<std::string>{"a.txt", "z.txt"}));
  EXPECT_EQ(plan.dirs_to_create, (std::vector<std::string>{"new", "was-deleted"}));
  EXPECT_EQ(plan.dirs_to_delete, (std::vector<std::pair<std::string, std::uint64_t>>{{"old", 20}}));
  EXPECT_EQ(plan.dir_tombstones, (std::vector<std::pair<std::string, std::uint64_t>>{
                                     {"both-deleted", 12}, {"new-tomb", 1}}));

  EXPECT_EQ(compute_sync_plan(remote, remote), SyncPlan{});
}

// Each remote path meets its own local record whether the two lists run side by side, one
// skips far ahead of the other, or a path sorts before every local one.
TEST(SyncPlan, EveryRemotePathMeetsItsOwnLocalRecord) {
  SyncState local, remote;
  for (int i = 0; i < 1000; ++i) {
    std::string number = std::to_string(1000 + i);
    local.entries["a" + number] = present(100, kA);
    if (i % 2 == 0) local.dirs["d" + number] = DirPresent{100};
  }
  std::vector<std::string> expected;
  for (int i : {0, 1, 2, 3, 20, 500, 501, 999}) {
    std::string path = "a" + std::to_string(1000 + i);
    remote.entries[path] = present(200, kB);
    expected.push_back(path);
  }
  for (int i : {4, 5, 600}) remote.entries["a" + std::to_string(1000 + i)] = present(50, kB);
  for (const char* unknown : {"0-first", "a1500-between", "z-last"}) {
    remote.entries[unknown] = present(1, kB);
    expected.push_back(unknown);
  }
  for (const char* dir : {"d1000", "d1001", "d1400", "d1998", "e"})
    remote.dirs[dir] = DirPresent{1};

  SyncPlan plan = compute_sync_plan(local, remote);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(plan.files_to_download, expected);
  EXPECT_EQ(plan.dirs_to_create, (std::vector<std::string>{"d1001", "e"}));
}

}  // namespace
}  // namespace varmello::sync
