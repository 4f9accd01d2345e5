/*
 * Pins the JSON text of rows, listings, previews, volumes and enumerations, so that a renamed key
 * or a changed key order fails. Records written here are also read back and compared with the
 * originals through their defaulted operator==, which checks both directions with one set of
 * values.
 */
#include "core/listing.h"

#include <gtest/gtest.h>

namespace varmello::core {
namespace {

using base::json::read_json;
using base::json::to_json;

// Fields the initializer does not name keep their defaults and are still written. Optionals
// without a value, here blake3 and share_mode, come out as null instead of being left out.
TEST(ListingTest, RowWithoutCatalogDataWritesDefaultBadgesInOrder) {
  FileEntry entry{.name = "a.txt",
                  .uri = "local:///tmp/a.txt",
                  .path = "/tmp/a.txt",
                  .size = 3,
                  .modified_ms = 1700000000000,
                  .extension = "txt"};
  EXPECT_EQ(to_json(entry),
            R"({"name":"a.txt","uri":"local:///tmp/a.txt","path":"/tmp/a.txt","is_dir":false,)"
            R"("is_archive":false,"size":3,"modified_ms":1700000000000,"extension":"txt",)"
            R"("readonly":false,"blake3":null,"badges":{"redundancy":"unknown","copy_count":0,)"
            R"("has_cloud":false,"has_ai_md":false,"has_par2":false,"is_offline":false,)"
            R"("share_mode":null}})");
  auto back = read_json<FileEntry>(to_json(entry));
  // ASSERT ends the test here when reading failed, so *back below is reached only with a value.
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, entry);
}

TEST(ListingTest, ListingOfRootWritesNullParentAndFocus) {
  ListDirResponse listing{.uri = "local:///",
                          .entries = {FileEntry{.name = "home", .is_dir = true}}};
  std::string text = to_json(listing);
  // The two ends of the text are compared and the defaults between them left to the round trip
  // below. In the closing part, "}}]" ends the badges, the row and the entries array in turn.
  EXPECT_TRUE(text.starts_with(R"({"uri":"local:///","parent_uri":null,"entries":[{"name":"home")"))
      << text;
  EXPECT_TRUE(text.ends_with(R"(}}],"focus_name":null})")) << text;
  auto back = read_json<ListDirResponse>(text);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, listing);
}

// Size and is_removable are not set here, yet their keys must appear with 0 and false.
TEST(ListingTest, FolderPreviewAndVolumeWriteEveryKey) {
  PreviewPayload preview{.uri = "local:///tmp", .name = "tmp", .mime_hint = "inode/directory"};
  EXPECT_EQ(to_json(preview),
            R"({"uri":"local:///tmp","name":"tmp","size":0,"mime_hint":"inode/directory",)"
            R"("is_text":false,"text_preview":null,"truncated":false})");
  VolumeInfo volume{.id = "home",
                    .label = "Home",
                    .mount_path = "/home/u",
                    .uri = "local:///home/u",
                    .kind = VolumeKind::removable_usb,
                    .fs_type = "ext4",
                    .total_bytes = 10,
                    .available_bytes = 4,
                    .is_online = true};
  EXPECT_EQ(to_json(volume),
            R"({"id":"home","label":"Home","mount_path":"/home/u","uri":"local:///home/u",)"
            R"("kind":"removable_usb","fs_type":"ext4","total_bytes":10,"available_bytes":4,)"
            R"("is_online":true,"is_removable":false})");
  EXPECT_EQ(read_json<VolumeInfo>(to_json(volume)).value(), volume);
  EXPECT_EQ(read_json<PreviewPayload>(to_json(preview)).value(), preview);
}

TEST(ListingTest, EnumerationTextsInDeclarationOrder) {
  const std::pair<VolumeKind, std::string> kinds[] = {
      {VolumeKind::local_disk, "local_disk"},
      {VolumeKind::removable_usb, "removable_usb"},
      {VolumeKind::network_mount, "network_mount"},
      {VolumeKind::peer_drive, "peer_drive"},
      {VolumeKind::remote_server, "remote_server"},
      {VolumeKind::cloud_drive, "cloud_drive"},
      {VolumeKind::offline_catalog, "offline_catalog"},
  };
  // An enumeration value is written as a JSON string, hence the added quotes around each text.
  for (const auto& [kind, text] : kinds) {
    SCOPED_TRACE(text);
    EXPECT_EQ(to_json(kind), "\"" + text + "\"");
  }
  // Counts 0, 1 and 2 have their own case; 3 is the lower edge of the default branch and 40 lies
  // well inside it.
  const std::pair<std::uint32_t, std::string> levels[] = {
      {0, "\"unknown\""},          {1, "\"red_one_copy\""},      {2, "\"yellow_two_copies\""},
      {3, "\"green_three_plus\""}, {40, "\"green_three_plus\""},
  };
  for (const auto& [count, text] : levels) {
    SCOPED_TRACE(count);
    EXPECT_EQ(to_json(redundancy_for_copy_count(count)), text);
  }
}

// A record can also be read from an array, its values matched by position in the order of the
// VARMELLO_RECORD list. The badge fields are declared JDEF, so the array may end early and the
// rest keep their defaults.
TEST(ListingTest, BadgesReadFromShortArrayWithDefaults) {
  auto badges = read_json<EntryBadges>(R"(["green_three_plus",3])");
  ASSERT_TRUE(badges.has_value()) << badges.error().message();
  EXPECT_EQ(badges->redundancy, RedundancyLevel::green_three_plus);
  EXPECT_EQ(badges->copy_count, 3u);
  EXPECT_FALSE(badges->has_cloud);
  EXPECT_FALSE(badges->share_mode.has_value());
}

}  // namespace
}  // namespace varmello::core
