/*
 * Checks the row building on hand-made states, snapshots and rules, and the folder walk on a real
 * directory tree. The helpers build entries and peers in memory, so the expected counts in the row
 * tests follow directly from the entries each test lists. The walk test creates its tree below the
 * fixture's root() instead.
 */
#include "sync/service/dashboard_assembly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "base/ids.h"
#include "base/sandbox_test_support.h"

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;

// File rows compare this hash and not the size, so entries given the same hash count as the same
// content.
EntryState present(std::uint64_t size, std::string hash = "h") {
  return EntryPresent{size, 1, std::move(hash), 7};
}

PeerSnapshot peer(std::string id, std::string name, std::map<std::string, EntryState> manifest) {
  PeerSnapshot snapshot;
  snapshot.endpoint_id = std::move(id);
  snapshot.device_name = std::move(name);
  snapshot.connection_kind = "lan";
  snapshot.manifest = std::move(manifest);
  return snapshot;
}

// Null when no row has the name. The pointer goes into `rows`, so it must not outlive that object
// or a new assignment to it.
const SyncFolderDto* folder(const DashboardRows& rows, std::string_view name) {
  auto found = std::find_if(rows.folders.begin(), rows.folders.end(),
                            [&](const SyncFolderDto& row) { return row.name == name; });
  return found == rows.folders.end() ? nullptr : &*found;
}

TEST(DashboardRowsTest, FolderStatisticsCountTopLevelAndNamedNestedFolders) {
  SyncState state;
  state.entries["a/b/c.txt"] = present(10);
  state.entries["a/d.txt"] = present(5);
  state.entries["x.txt"] = present(3);
  state.entries["a/gone.txt"] = EntryDeleted{9};
  FolderPermissions rules;
  // Both calls use one key: the only_local check below passes only if the later rule replaced the
  // earlier one.
  rules.set_rule("a/b", visibility::SharedAll{});
  rules.set_rule("a/b", visibility::LocalOnly{});

  auto with_rule = build_dashboard_rows(state, {}, rules, {});
  ASSERT_EQ(with_rule.folders.size(), 2u);
  // "a" gets c.txt and d.txt, 10 + 5 = 15 bytes, and nothing for the deleted entry. The 10 bytes
  // of c.txt count again under "a/b", because the rule names that folder.
  EXPECT_EQ(folder(with_rule, "a")->file_count, 2u);
  EXPECT_EQ(folder(with_rule, "a")->total_bytes, 15u);
  EXPECT_EQ(folder(with_rule, "a/b")->file_count, 1u);
  EXPECT_EQ(folder(with_rule, "a/b")->total_bytes, 10u);
  EXPECT_TRUE(folder(with_rule, "a/b")->only_local);
  // x.txt has a row but no folder; the tombstone has neither.
  ASSERT_EQ(with_rule.files.size(), 3u);
  EXPECT_EQ(with_rule.files[2].path, "x.txt");

  // File paths alone yield just their first component, so "a/b" disappears once neither a rule nor
  // the walk names it.
  auto without_rule = build_dashboard_rows(state, {}, FolderPermissions{}, {});
  ASSERT_EQ(without_rule.folders.size(), 1u);
  EXPECT_EQ(without_rule.folders[0].name, "a");
}

TEST(DashboardRowsTest, FileRowsCountThePeersThatMayReadAndHoldTheSameContent) {
  SyncState state;
  state.entries["docs/f.txt"] = present(4, "same");
  state.entries["private/p.txt"] = present(4, "same");
  PeerSnapshotMap peers;
  peers["p1"] = peer("p1", "one", {{"docs/f.txt", present(4, "same")}});
  peers["p2"] = peer("p2", "two", {{"docs/f.txt", present(4, "other")}});
  peers["p3"] = peer("p3", "three", {});
  FolderPermissions rules;
  rules.set_rule("private", visibility::LocalOnly{});

  auto rows = build_dashboard_rows(state, peers, rules, {});
  ASSERT_EQ(rows.files.size(), 2u);
  const auto& shared = rows.files[0];
  // All three peers may read the file: p1 holds the same hash, p2 another one and p3 no entry, so
  // a stale copy is as missing as an absent one.
  EXPECT_EQ(shared.total_peers, 3u);
  EXPECT_EQ(shared.synced_peers, 1u);
  EXPECT_EQ(shared.missing_peers, (std::vector<std::string>{"two", "three"}));
  const auto& local = rows.files[1];
  EXPECT_TRUE(local.local_only);
  // A local-only file returns before the loop over the peers, hence zero and not three.
  EXPECT_EQ(local.total_peers, 0u);
  EXPECT_TRUE(local.missing_peers.empty());
  ASSERT_EQ(rows.peers.size(), 3u);
  EXPECT_EQ(rows.peers[0].file_count, 1u);
  EXPECT_EQ(rows.peers[0].short_id, "p1…");

  // A selected-peers rule leaves the other peers out.
  rules.set_rule("docs", visibility::SelectedPeers{{"p2"}, {}});
  // This replaces the vectors that `shared` and `local` refer into, so the checks below index
  // `rows` again.
  rows = build_dashboard_rows(state, peers, rules, {});
  EXPECT_EQ(rows.files[0].total_peers, 1u);
  EXPECT_EQ(rows.files[0].missing_peers, (std::vector<std::string>{"two"}));
  EXPECT_EQ(folder(rows, "docs")->visible_on_peers, (std::vector<std::string>{"two"}));
  EXPECT_EQ(folder(rows, "private")->visible_on_peers, std::vector<std::string>{});
}

class FolderWalkTest : public varmello::base::testing::SandboxedTest {
 protected:
};

TEST_F(FolderWalkTest, WalksThreeLevelsAndSkipsTheEngineFolders) {
  for (const char* dir :
       {"a/b/c/d", "a/.git/x", ".varmello-trash/s/t", "e/.varmello-partial", "f"}) {
    fs::create_directories(root() / dir);
  }
  std::ofstream(root() / "a" / "file.txt") << "x";
  fs::create_directory_symlink(root() / "a", root() / "link");
  auto names = walk_sync_folders(root());
  std::sort(names.begin(), names.end());
  // "a/b/c" is at the third level, so it is listed but not entered and "d" stays out. "e" remains
  // although its only child is skipped, and "link" is neither listed nor followed.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "a/b", "a/b/c", "e", "f"}));
  EXPECT_TRUE(walk_sync_folders(root() / "missing").empty());
}

}  // namespace
}  // namespace varmello::sync
