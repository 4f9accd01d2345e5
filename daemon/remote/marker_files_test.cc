#include "daemon/remote/marker_files.h"

#include <gtest/gtest.h>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "net/node_id.h"
#include "sync/lan/discovery_view.h"
#include "sync/lan/identity_tags.h"

namespace varmello::daemon {
namespace {

using namespace varmello::sync;

namespace fs = std::filesystem;

class MarkerFilesTest : public ::testing::Test {
 protected:
  MarkerFilesTest() {
    // A node of its own per test: the last-published memory is process-wide.
    identity_.node_id = net::SecretKey::generate().public_key().to_string();
    identity_.device_name = "desk";
    identity_.os = "linux x86_64";
    identity_.display_count = 2;
    identity_.account_secret = sha256_hex("account secret");
    identity_.sync_key_hash = sha256_hex("sync key");
    identity_.share_grants = {{"222222222222", 0, "denied"}, {"111111111111", 5, "waiting"}};
  }
  fs::path marker() const {
    return dir_.path() / ".quendrial-remote-nodes" / (identity_.node_id.substr(0, 12) + ".json");
  }
  base::testing::TempDir dir_;
  LanIdentity identity_;
};

TEST_F(MarkerFilesTest, TheMarkerCarriesTagsAndEveryHintButNoRawHash) {
  const std::uint64_t now = 1'700'000'000'000;
  ASSERT_EQ(publish_to_sync_dir(identity_, dir_.path(), now), PublishResult::written);
  auto text = base::read_file(marker());
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(text->find(identity_.sync_key_hash), std::string::npos);
  EXPECT_EQ(text->find(identity_.account_secret), std::string::npos);
  EXPECT_TRUE(text->starts_with("{\n  \"node_id\": \"" + identity_.node_id + "\",\n")) << *text;
  auto read = parse_discovered_peer(*text);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->transport, "p2p");
  EXPECT_EQ(read->last_seen_ms, now);
  EXPECT_EQ(read->display_count, 2u);
  EXPECT_EQ(read->account_hash, "");
  // Expired and denied grants too, sorted.
  std::vector<std::string> hints = {share_code_discovery_hint(identity_.node_id, "111111111111"),
                                    share_code_discovery_hint(identity_.node_id, "222222222222")};
  std::sort(hints.begin(), hints.end());
  EXPECT_EQ(read->share_code_hashes, hints);
  // A machine with the same sync key recognises it, days later too (the tag is of its time).
  read->last_seen_ms = now;
  EXPECT_TRUE(peer_matches_identity(*read, "", identity_.sync_key_hash));
  EXPECT_TRUE(peer_matches_identity(*read, identity_.account_secret, ""));
  EXPECT_FALSE(peer_matches_identity(*read, sha256_hex("another"), sha256_hex("other")));
}

TEST_F(MarkerFilesTest, FollowsTheRewriteRule) {
  const std::uint64_t start = 1'700'000'000'000;
  struct Step {
    std::string name;
    std::uint64_t at;
    std::function<void(LanIdentity&, const fs::path&)> change;
    PublishResult expected;
  };
  auto none = [](LanIdentity&, const fs::path&) {};
  std::vector<Step> steps = {
      {"first publish", start, none, PublishResult::written},
      {"same within 90 s", start + 30'000, none, PublishResult::unchanged},
      {"still the same", start + 89'999, none, PublishResult::unchanged},
      {"90 s after the write", start + 90'000, none, PublishResult::refreshed},
      {"user name changed", start + 90'001,
       [](LanIdentity& i, const fs::path&) { i.user_name = "Anna"; }, PublishResult::written},
      {"verified changed", start + 90'002,
       [](LanIdentity& i, const fs::path&) { i.verified = true; }, PublishResult::written},
      {"new grant", start + 90'003,
       [](LanIdentity& i, const fs::path&) {
         i.share_grants.push_back({"333333333333", 9, "waiting"});
       },
       PublishResult::written},
      {"file deleted", start + 90'004, [](LanIdentity&, const fs::path& m) { fs::remove(m); },
       PublishResult::written},
      {"unchanged again", start + 100'000, none, PublishResult::unchanged},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(identity_, marker());
    EXPECT_EQ(publish_to_sync_dir(identity_, dir_.path(), step.at), step.expected);
    auto read = parse_discovered_peer(*base::read_file(marker()));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->user_name, identity_.user_name);
  }
  EXPECT_FALSE(fs::exists(marker().string() + ".tmp"));
}

TEST_F(MarkerFilesTest, ConflictCopiesGoAtEveryPublishAndNothingIsWrittenWithoutAFolder) {
  const std::uint64_t now = 1'700'000'000'000;
  ASSERT_EQ(publish_to_sync_dir(identity_, dir_.path(), now), PublishResult::written);
  fs::path folder = dir_.path() / ".quendrial-remote-nodes";
  fs::path copy = folder / "abcdef012345 (ütközés - 2026-01-01 10.00.00).json";
  fs::path other = folder / "abcdef012345.json";
  // A folder with the mark (empty, so a plain remove would take it) is no conflict copy.
  fs::path marked_folder = folder / "shared (ütközés - 2026-01-01 10.00.00)";
  ASSERT_TRUE(base::write_file(copy, "{}"));
  ASSERT_TRUE(base::write_file(other, "{}"));
  ASSERT_TRUE(fs::create_directory(marked_folder));
  EXPECT_EQ(publish_to_sync_dir(identity_, dir_.path(), now + 1), PublishResult::unchanged);
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::is_directory(marked_folder));

  EXPECT_EQ(publish_to_sync_dir(identity_, std::nullopt, now), PublishResult::skipped);
  EXPECT_EQ(publish_to_sync_dir(identity_, dir_.path() / "missing", now), PublishResult::skipped);
  EXPECT_FALSE(fs::exists(dir_.path() / "missing"));
  LanIdentity no_id = identity_;
  no_id.node_id.clear();
  EXPECT_EQ(publish_to_sync_dir(no_id, dir_.path(), now), PublishResult::skipped);
}

// A link planted in place of the markers' folder is not written through, and nothing of the
// folder it leads to is deleted.
TEST_F(MarkerFilesTest, ALinkInPlaceOfTheMarkersFolderIsNotFollowed) {
  base::testing::TempDir elsewhere;
  const fs::path kept = elsewhere.path() / "notes (ütközés - 2026-01-01 10.00.00).json";
  ASSERT_TRUE(base::write_file(kept, "{}"));
  fs::create_symlink(elsewhere.path(), dir_.path() / ".quendrial-remote-nodes");
  EXPECT_EQ(publish_to_sync_dir(identity_, dir_.path(), 1'700'000'000'000), PublishResult::failed);
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_FALSE(fs::exists(elsewhere.path() / (identity_.node_id.substr(0, 12) + ".json")));
}

// A link planted at the temporary marker's name is not written through: the file it leads to
// keeps its content, and the marker is written all the same.
TEST_F(MarkerFilesTest, ALinkAtTheTemporaryMarkerIsNotWrittenThrough) {
  base::testing::TempDir elsewhere;
  const fs::path kept = elsewhere.path() / "catalog.db";
  ASSERT_TRUE(base::write_file(kept, "precious"));
  fs::create_directories(marker().parent_path());
  fs::create_symlink(kept, fs::path(marker().native() + ".tmp"));
  EXPECT_EQ(publish_to_sync_dir(identity_, dir_.path(), 1'700'000'000'000), PublishResult::written);
  EXPECT_EQ(base::read_file(kept).value_or(""), "precious");
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(marker())));
  EXPECT_NE(base::read_file(marker()).value_or("").find(identity_.node_id), std::string::npos);
}

}  // namespace
}  // namespace varmello::daemon
