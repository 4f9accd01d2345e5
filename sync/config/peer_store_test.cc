/*
 * Exercises the peer store against real files in a per-test sandbox folder. The fixture supplies
 * settings with a fixed key, the host id that follows from it and a generated id for this machine;
 * tests write peers.json by hand or let the store write it, then compare the set in memory with
 * the text on disk.
 */
#include "sync/config/peer_store.h"

#include <gtest/gtest.h>

#include "sync/config/config_test_support.h"
#include "sync/config/sync_key.h"

namespace varmello::sync {
namespace {

using testing::read_text;
using testing::write_text;

class PeerStoreTest : public testing::SandboxTest {
 protected:
  PeerStoreTest() {
    settings.key = "VL-ABCD-EFGH-JKLM-NPQR-STUV";
    settings.normalized_key = "VLABCDEFGHJKLMNPQRSTUV";
    // Derived with the same function the store uses, so expectations hold without a hard-coded id.
    host = host_node_id(settings.normalized_key);
  }
  std::filesystem::path file() const { return root() / "peers.json"; }
  Config settings;
  std::string host;
  std::string own = testing::new_node_id();
};

TEST_F(PeerStoreTest, LoadAddsTheHostAndDropsOurselves) {
  auto empty = PeerStore::load_from_path(file(), settings, own);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->peers(), std::set<std::string>{host});

  // The saved list is unsorted, repeats "a" and names this machine; the result must be just "a",
  // "b" and the host.
  write_text(file(), "[\"b\", \"a\", \"" + own + "\", \"a\"]");
  auto loaded = PeerStore::load_from_path(file(), settings, own);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->peers(), (std::set<std::string>{"a", "b", host}));

  // On the host itself, the host id is not listed.
  auto on_host = PeerStore::load_from_path(file(), settings, host);
  ASSERT_TRUE(on_host);
  EXPECT_FALSE(on_host->contains(host));
  EXPECT_TRUE(on_host->contains(own));
}

TEST_F(PeerStoreTest, MalformedFileGivesOnlyTheHost) {
  // In order: JSON of the wrong shape, no JSON, an array of the wrong element type, and an empty
  // file.
  for (std::string text : {"{\"a\": 1}", "not json", "[1, 2]", ""}) {
    SCOPED_TRACE(text);
    write_text(file(), text);
    auto loaded = PeerStore::load_from_path(file(), settings, own);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->peers(), std::set<std::string>{host});
    // Loading must leave the malformed file as it was.
    EXPECT_EQ(read_text(file()), text);
  }
}

TEST_F(PeerStoreTest, UnreadableFileIsAnError) {
  // A directory in the file's place exists but can't be read as text, which separates this case
  // from a missing file.
  std::filesystem::create_directories(file());
  EXPECT_FALSE(PeerStore::load_from_path(file(), settings, own));
}

TEST_F(PeerStoreTest, MergeSavesOnlyWhenItGrows) {
  auto store = *PeerStore::load_from_path(root() / "sub" / "peers.json", settings, own);
  // Nothing here counts as new: the empty id and our own are skipped, and the host was already
  // added by the load.
  std::vector<std::string> nothing_new = {"", own, host};
  auto unchanged = store.merge_and_save_to(root() / "sub" / "peers.json", nothing_new, own);
  ASSERT_TRUE(unchanged);
  EXPECT_FALSE(*unchanged);
  EXPECT_FALSE(std::filesystem::exists(root() / "sub" / "peers.json"));

  std::vector<std::string> ids = {"zz", "", "aa", own};
  auto grew = store.merge_and_save_to(root() / "sub" / "peers.json", ids, own);
  ASSERT_TRUE(grew) << grew.error();
  EXPECT_TRUE(*grew);
  // The host id's place between "aa" and "zz" depends on its value, so the expected list is sorted
  // rather than written in order.
  std::vector<std::string> sorted = {"aa", host, "zz"};
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(read_text(root() / "sub" / "peers.json"), base::json::to_json_pretty(sorted));
  EXPECT_FALSE(std::filesystem::exists(root() / "sub" / "peers.json.tmp"));
}

TEST_F(PeerStoreTest, FailedSaveKeepsTheIdsInMemory) {
  // A regular file stands where the parent folder would have to be, so the save fails after the id
  // was inserted.
  write_text(root() / "blocker", "x");
  PeerStore store;
  std::vector<std::string> ids = {"new"};
  auto result = store.merge_and_save_to(root() / "blocker" / "peers.json", ids, own);
  EXPECT_FALSE(result);
  EXPECT_TRUE(store.contains("new"));
}

TEST_F(PeerStoreTest, EmptyStoreIsAnEmptyArray) {
  ASSERT_TRUE(PeerStore().save_to_path(file()));
  EXPECT_EQ(read_text(file()), "[]");
}

}  // namespace
}  // namespace varmello::sync
