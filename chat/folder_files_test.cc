#include "chat/folder_files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/file_io.h"
#include "base/json.h"
#include "base/sandbox_test_support.h"
#include "vault/chat/channels.h"
#include "vault/chat/messages.h"
#include "vault/chat/replicated_upserts.h"

namespace varmello::chat {
namespace {

namespace fs = std::filesystem;

vault::TalkMessageDto message_at(std::string id, std::uint64_t created, std::string status) {
  vault::TalkMessageDto message;
  message.id = std::move(id);
  message.channel_id = "chn_general";
  message.sender = "s";
  message.kind = "text";
  message.body = "b";
  message.delivery_status = std::move(status);
  message.created_at_ms = created;
  return message;
}

class FolderFilesTest : public base::testing::SandboxedTest {
 protected:
  void SetUp() override { fs::create_directories(dir()); }
  fs::path dir() const { return root() / "sync"; }
  fs::path events() const { return dir() / ".quendrial-talk" / "events"; }
};

TEST_F(FolderFilesTest, MessageFileNamesSortByTime) {
  EXPECT_EQ(message_file_name(message_at("m", 5, "")), "0000000000000005_m.json");
  EXPECT_EQ(message_file_name(message_at("m", 12345678901234567, "")), "12345678901234567_m.json");
}

TEST_F(FolderFilesTest, MessageFileIsWrittenOnceAndBadIdsNever) {
  EXPECT_TRUE(write_message_to_sync_dir(dir(), message_at("m1", 10, "local")));
  auto changed = message_at("m1", 10, "p2p_delivered");
  EXPECT_FALSE(write_message_to_sync_dir(dir(), changed));
  auto text = base::read_file(events() / "0000000000000010_m1.json");
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("\"local\""), std::string::npos);
  EXPECT_FALSE(write_message_to_sync_dir(dir(), message_at("a/b", 11, "")));
  EXPECT_FALSE(fs::exists(events() / "0000000000000010_m1.json.tmp"));
}

TEST_F(FolderFilesTest, ASyncFolderThatIsGoneIsNotMadeAgainForARecord) {
  fs::remove_all(dir());
  vault::TalkChannelDto channel;
  channel.id = "chn_x";
  channel.name = "x";
  EXPECT_FALSE(write_message_to_sync_dir(dir(), message_at("m1", 10, "local")));
  EXPECT_FALSE(write_channel_to_sync_dir(dir(), channel));
  EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(FolderFilesTest, IngestTakesMessagesOldestFirstAndSkipsWhatIsNotARecord) {
  auto vault = vault::VaultManager::open(root() / "vault", {});
  ASSERT_TRUE(vault.has_value());
  ASSERT_TRUE(vault::list_talk_channels(*vault).has_value());  // the default room
  ASSERT_TRUE(write_message_to_sync_dir(dir(), message_at("late", 2000, "")));
  ASSERT_TRUE(write_message_to_sync_dir(dir(), message_at("early", 1000, "p2p_delivered")));
  ASSERT_TRUE(base::write_file(events() / "junk.json", "{not json").has_value());
  ASSERT_TRUE(base::write_file(events() / "x.json.tmp", base::json::to_json(message_at("t", 1, "")))
                  .has_value());
  ASSERT_TRUE(base::write_file(events() / "y.JSON", base::json::to_json(message_at("u", 1, "")))
                  .has_value());
  MergedChat merged = ingest_talk_from_sync_dir_blocking(*vault, dir());
  ASSERT_EQ(merged.messages.size(), 2u);
  EXPECT_EQ(merged.messages[0].id, "early");
  EXPECT_EQ(merged.messages[0].delivery_status, "p2p_delivered");
  EXPECT_EQ(merged.messages[1].delivery_status, "mesh_synced");
  EXPECT_TRUE(ingest_talk_from_sync_dir_blocking(*vault, dir()).messages.empty());
  EXPECT_TRUE(ingest_talk_from_sync_dir_blocking(*vault, root() / "none").messages.empty());
}

// Whoever holds the sync key writes the folder, signed in to any account or none: a message
// read from it is stored without the verified mark it claims, its account kept as a claim.
TEST_F(FolderFilesTest, AMessageFromTheFolderKeepsNoVerifiedMark) {
  auto vault = vault::VaultManager::open(root() / "vault", {});
  ASSERT_TRUE(vault.has_value());
  auto claimed = message_at("claimed", 1000, "");
  claimed.sender_quendrial_id = "acct-anna";
  claimed.sender_verified = true;
  ASSERT_TRUE(write_message_to_sync_dir(dir(), claimed));
  MergedChat merged = ingest_talk_from_sync_dir_blocking(*vault, dir());
  ASSERT_EQ(merged.messages.size(), 1u);
  EXPECT_FALSE(merged.messages[0].sender_verified);
  auto stored = vault::list_talk_messages_since(*vault, 0, 10);
  ASSERT_TRUE(stored.has_value());
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_FALSE(stored->at(0).sender_verified);
  EXPECT_EQ(stored->at(0).sender_quendrial_id, "acct-anna");
}

std::size_t file_count(const fs::path& folder) {
  std::size_t count = 0;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    ++count;
  }
  return count;
}

// A pass writes at most 200 message files: a store holding more reaches the folder over a few
// passes, each writing the oldest of the messages the folder lacks, and a message already there
// (written by its broadcast) takes no place in a pass.
TEST_F(FolderFilesTest, ExportReachesEveryMessageOverAFewPasses) {
  auto vault = vault::VaultManager::open(root() / "vault", {});
  ASSERT_TRUE(vault.has_value());
  ASSERT_TRUE(vault::list_talk_channels(*vault).has_value());  // the default room
  constexpr std::size_t kStored = 450;
  for (std::size_t i = 0; i < kStored; ++i) {
    ASSERT_TRUE(vault::upsert_talk_message_synced(
                    *vault, message_at("m" + std::to_string(i), 1000 + i, "local"))
                    .has_value());
  }
  ASSERT_TRUE(write_message_to_sync_dir(dir(), message_at("m300", 1300, "local")));

  ASSERT_TRUE(export_talk_to_sync_dir_blocking(*vault, dir()).has_value());
  EXPECT_EQ(file_count(events()), 201u);
  EXPECT_TRUE(fs::exists(events() / message_file_name(message_at("m199", 1199, ""))));
  EXPECT_FALSE(fs::exists(events() / message_file_name(message_at("m200", 1200, ""))));

  ASSERT_TRUE(export_talk_to_sync_dir_blocking(*vault, dir()).has_value());
  EXPECT_EQ(file_count(events()), 401u);
  EXPECT_TRUE(fs::exists(events() / message_file_name(message_at("m400", 1400, ""))));

  ASSERT_TRUE(export_talk_to_sync_dir_blocking(*vault, dir()).has_value());
  EXPECT_EQ(file_count(events()), kStored);
  EXPECT_TRUE(fs::exists(events() / message_file_name(message_at("m449", 1449, ""))));

  // Caught up: the next pass writes nothing, and the folder reads back as the store.
  ASSERT_TRUE(export_talk_to_sync_dir_blocking(*vault, dir()).has_value());
  EXPECT_EQ(file_count(events()), kStored);
  auto other = vault::VaultManager::open(root() / "vault-b", {});
  ASSERT_TRUE(other.has_value());
  ASSERT_TRUE(vault::list_talk_channels(*other).has_value());
  EXPECT_EQ(ingest_talk_from_sync_dir_blocking(*other, dir()).messages.size(), kStored);
}

std::uint64_t inode_of(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Two machines that each made the default room keep versions of it that differ in their
// creation times: exporting one over the other on every round made the sync folder change every
// few seconds, and each change a folder-sync round on both machines.
TEST_F(FolderFilesTest, ChannelFileSettlesBetweenTwoMachinesAndTakesNewerVersions) {
  auto first = vault::VaultManager::open(root() / "vault-a", {});
  ASSERT_TRUE(first.has_value());
  auto first_channels = vault::list_talk_channels(*first);
  ASSERT_TRUE(first_channels.has_value());
  ASSERT_FALSE(first_channels->empty());
  auto second = vault::VaultManager::open(root() / "vault-b", {});
  ASSERT_TRUE(second.has_value());
  ASSERT_TRUE(vault::list_talk_channels(*second).has_value());
  const fs::path file =
      dir() / ".quendrial-talk" / "channels" / (first_channels->front().id + ".json");

  ASSERT_TRUE(export_talk_to_sync_dir_blocking(*first, dir()).has_value());
  ASSERT_TRUE(fs::exists(file));
  // The second machine's room is the newer: it replaces the file once, the first one takes it.
  for (vault::VaultManager* machine : {&*second, &*first}) {
    (void)ingest_talk_from_sync_dir_blocking(*machine, dir());
    ASSERT_TRUE(export_talk_to_sync_dir_blocking(*machine, dir()).has_value());
  }
  for (int round = 0; round < 3; ++round) {
    for (vault::VaultManager* machine : {&*second, &*first}) {
      (void)ingest_talk_from_sync_dir_blocking(*machine, dir());
      const std::uint64_t before = inode_of(file);
      auto written = export_talk_to_sync_dir_blocking(*machine, dir());
      ASSERT_TRUE(written.has_value());
      EXPECT_EQ(*written, first_channels->size());
      EXPECT_EQ(inode_of(file), before) << "round " << round << ": the file was replaced";
    }
  }

  // A version older than this machine's is replaced by it.
  auto settled = vault::list_talk_channels(*first);
  ASSERT_TRUE(settled.has_value());
  const vault::TalkChannelDto& own = settled->front();
  auto on_disk = base::json::read_json<vault::TalkChannelDto>(*base::read_file(file));
  ASSERT_TRUE(on_disk.has_value());
  vault::TalkChannelDto older = *on_disk;
  older.updated_at_ms = own.updated_at_ms - 1;
  older.name = "older";
  ASSERT_TRUE(base::write_file(file, base::json::to_json(older)).has_value());
  ASSERT_TRUE(export_talk_to_sync_dir_blocking(*first, dir()).has_value());
  auto replaced = base::json::read_json<vault::TalkChannelDto>(*base::read_file(file));
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(replaced->name, own.name);
  EXPECT_EQ(replaced->updated_at_ms, own.updated_at_ms);

  // A file that does not decode is replaced too.
  ASSERT_TRUE(base::write_file(file, "{not json").has_value());
  ASSERT_TRUE(export_talk_to_sync_dir_blocking(*first, dir()).has_value());
  EXPECT_TRUE(base::json::read_json<vault::TalkChannelDto>(*base::read_file(file)).has_value());
}

// The folder sync brings files from other machines: a link in the chat folder must not make this
// machine read its own files as chat, nor write chat files into another folder.
TEST_F(FolderFilesTest, LinksAndOversizedFilesAreNeitherReadNorWrittenThrough) {
  auto vault = vault::VaultManager::open(root() / "vault", {});
  ASSERT_TRUE(vault.has_value());
  ASSERT_TRUE(vault::list_talk_channels(*vault).has_value());
  const fs::path outside = root() / "outside";
  fs::create_directories(outside);
  ASSERT_TRUE(base::write_file(outside / "m.json", base::json::to_json(message_at("linked", 5, "")))
                  .has_value());
  fs::create_directories(events());
  fs::create_symlink(outside / "m.json", events() / "0000000000000005_linked.json");
  vault::TalkMessageDto big = message_at("big", 6, "");
  big.body = std::string(3u << 20, 'x');
  ASSERT_TRUE(base::write_file(events() / "0000000000000006_big.json", base::json::to_json(big))
                  .has_value());
  ASSERT_TRUE(write_message_to_sync_dir(dir(), message_at("plain", 7, "")));
  MergedChat merged = ingest_talk_from_sync_dir_blocking(*vault, dir());
  ASSERT_EQ(merged.messages.size(), 1u);
  EXPECT_EQ(merged.messages[0].id, "plain");

  // The events folder itself a link to a folder outside: nothing is read from it or written into
  // it.
  fs::remove_all(events());
  fs::create_directory_symlink(outside, events());
  EXPECT_TRUE(ingest_talk_from_sync_dir_blocking(*vault, dir()).messages.empty());
  EXPECT_FALSE(write_message_to_sync_dir(dir(), message_at("out", 8, "")));
  EXPECT_FALSE(fs::exists(outside / "0000000000000008_out.json"));

  // The whole chat folder a link: no channel file lands outside either.
  fs::remove_all(dir() / ".quendrial-talk");
  fs::create_directory_symlink(outside, dir() / ".quendrial-talk");
  auto channels = vault::list_talk_channels(*vault);
  ASSERT_TRUE(channels.has_value());
  EXPECT_FALSE(write_channel_to_sync_dir(dir(), channels->front()));
  EXPECT_FALSE(fs::exists(outside / "channels"));
}

}  // namespace
}  // namespace varmello::chat
