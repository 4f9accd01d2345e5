/*
 * Runs discover_peers against a temporary sync folder and an in-memory LAN table, then checks
 * which machines come out and in what order. peer() builds a record that a test either serialises
 * into a marker file or puts straight into the table, so both sources can hold the same node. The
 * clock is a plain argument, so ages are set by arithmetic and nothing waits. GoogleTest builds a
 * new fixture for each test, so no marker or table entry carries over.
 */
#include "sync/lan/discovery_view.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOwn = "own-node-id-0000";

DiscoveredRemotePeer peer(std::string node_id, std::string device, std::uint64_t seen,
                          std::string transport = "lan") {
  DiscoveredRemotePeer p;
  p.node_id = std::move(node_id);
  p.short_id = discovery_short_id(p.node_id);
  p.device_name = std::move(device);
  p.os = "linux x86_64";
  p.display_count = 1;
  p.transport = std::move(transport);
  p.last_seen_ms = seen;
  return p;
}

class DiscoveryViewTest : public ::testing::Test {
 protected:
  // Spelled out instead of using kRemoteNodesFolder, so changing that constant makes the marker
  // tests fail.
  fs::path markers() const { return dir_.path() / ".quendrial-remote-nodes"; }
  void write_marker(const std::string& name, std::string_view text) {
    fs::create_directories(markers());
    ASSERT_TRUE(base::write_file(markers() / name, text));
  }
  base::testing::TempDir dir_;
  LanPeerTable table_;
};

TEST_F(DiscoveryViewTest, WithoutASyncFolderTheViewIsTheLanTable) {
  table_.upsert(peer("n1", "one", 1000));
  // Stored under its own id as the key, since discover_peers compares the table's key, not the
  // record's node_id, with the local id.
  table_.upsert(std::string(kOwn), peer(std::string(kOwn), "me", 1000));
  auto view = discover_peers(table_, kOwn, std::nullopt, 2000);
  ASSERT_EQ(view.size(), 1u);
  EXPECT_EQ(view[0].node_id, "n1");
}

TEST_F(DiscoveryViewTest, MarkersJoinTheLanEntriesWhichWinAndEverythingIsSortedByName) {
  const std::uint64_t days_ago = 1000;
  // About 115 days after days_ago. A marker has no age limit, so "m-old" must still appear, while
  // a table entry that old would be pruned.
  const std::uint64_t now = 10'000'000'000;
  write_marker("old.json", base::json::to_json_pretty(peer("m-old", "beta", days_ago, "vpn")));
  write_marker("both.json", base::json::to_json_pretty(peer("m-both", "from marker", days_ago)));
  // The extension here is ".tmp", and the comparison with ".json" is case-sensitive, which also
  // rules out "upper.JSON" below.
  write_marker("left.json.tmp", base::json::to_json_pretty(peer("m-tmp", "tmp", now)));
  write_marker("broken.json", "{ not json");
  write_marker("noid.json", base::json::to_json_pretty(peer("", "noid", now)));
  write_marker("own.json", base::json::to_json_pretty(peer(std::string(kOwn), "me", now)));
  write_marker("upper.JSON", base::json::to_json_pretty(peer("m-upper", "upper", now)));
  table_.upsert(peer("m-both", "Alpha", now - 1));
  // Exactly 25,000 ms old: the youngest age that is already pruned.
  table_.upsert(peer("gone", "gone", now - 25'000));

  auto view = discover_peers(table_, kOwn, dir_.path(), now);
  ASSERT_EQ(view.size(), 2u);
  // Byte order: upper case before lower case.
  EXPECT_EQ(view[0].device_name, "Alpha");
  EXPECT_EQ(view[0].transport, "lan");
  EXPECT_EQ(view[1].node_id, "m-old");
  EXPECT_EQ(view[1].transport, "p2p");  // whatever the file said
  EXPECT_EQ(view[1].last_seen_ms, days_ago);
  EXPECT_FALSE(table_.find("gone").has_value());  // pruned for good
}

// Only plain files are markers: a link (to a marker elsewhere, or to a folder of markers) is not
// followed, and a pipe under a marker's name is passed over rather than waited on.
TEST_F(DiscoveryViewTest, LinksAndPipesAreNoMarkers) {
  const std::uint64_t now = 10'000'000'000;
  base::testing::TempDir elsewhere;
  ASSERT_TRUE(base::write_file(elsewhere.path() / "far.json",
                               base::json::to_json_pretty(peer("m-far", "far", now))));
  // Must come before the link and the pipe: write_marker creates the folder they are placed in.
  write_marker("plain.json", base::json::to_json_pretty(peer("m-plain", "plain", now)));
  fs::create_symlink(elsewhere.path() / "far.json", markers() / "linked.json");
  // Nothing ever writes to this pipe, so reading it would show as a hanging test, not a failed
  // expectation.
  ASSERT_EQ(::mkfifo((markers() / "pipe.json").c_str(), 0600), 0);

  auto view = discover_peers(table_, kOwn, dir_.path(), now);
  ASSERT_EQ(view.size(), 1u);
  EXPECT_EQ(view[0].node_id, "m-plain");

  // The markers' folder itself a link: nothing of it is read.
  base::testing::TempDir other_sync;
  fs::create_directory_symlink(elsewhere.path(), other_sync.path() / ".quendrial-remote-nodes");
  // table_ was never filled, so any entry here could only have come from "far.json" through the
  // linked folder.
  EXPECT_TRUE(discover_peers(table_, kOwn, other_sync.path(), now).empty());
}

}  // namespace
}  // namespace varmello::sync
