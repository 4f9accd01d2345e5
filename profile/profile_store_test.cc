/*
 * Exercises path naming, endpoint rules and file storage against real files, with a temporary
 * directory for each case that touches the disk. The path tests check which file an account gets
 * and when the profile without an account is copied into it. The store tests plant a file or a
 * folder, call a reader or writer, then look at both the answer and what is left on disk. Damaged
 * input must survive as a set-aside copy, and unreadable input must stay where it was. Reads can
 * themselves move a damaged file away, so the order of calls inside a test matters.
 */
#include "profile/profile_store.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/file_io.h"
#include "base/json.h"
#include "base/sandbox_test_support.h"
#include "profile/profile_paths.h"

namespace varmello::profile {
namespace {

TEST(ProfilePaths, AccountFoldersAreSlugAndHash) {
  // The slug drops "|" but the hash covers the whole id, so "a|b" becomes "ab_768f4705" and does
  // not share a folder with an account named "ab".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"abc", "abc_4b574105"}, {"a|b", "ab_768f4705"}, {"x", "x_07170286"}};
  for (const auto& [sub, folder] : cases) EXPECT_EQ(account_folder_name(sub), folder) << sub;
  // Forty-eight letters fill the slug, so the digit added after them shows only in the hash part.
  // The ids differ in their last byte alone, which is enough to change the low four hash bytes
  // that the folder name keeps.
  std::string long_a(48, 'a');
  EXPECT_NE(account_folder_name(long_a + "1"), account_folder_name(long_a + "2"));
  // No byte of "é" is an ASCII letter or digit, so the slug is empty and the name is all sixteen
  // hash digits, without the "_" separator.
  EXPECT_EQ(account_folder_name("ééé").size(), 16u);

  base::testing::TempDir dir;
  // The id is trimmed before it is hashed, so " abc " and "abc" lead to the same folder.
  EXPECT_EQ(profile_file_path_for(dir.path(), std::string(" abc ")),
            dir.path() / "profiles" / "abc_4b574105" / "profile.json");
  for (auto none : {std::optional<std::string>(), std::optional<std::string>("  ")}) {
    EXPECT_EQ(profile_file_path_for(dir.path(), none), dir.path() / "vurad-profile.json");
  }
  // Neither file: nothing is created. The single profile present: the account is seeded.
  EXPECT_FALSE(std::filesystem::exists(profile_file_path_for(dir.path(), std::string("x"))));
  ASSERT_TRUE(base::write_file(dir.path() / "vurad-profile.json", R"({"app_id":"seed"})"));
  auto seeded = profile_file_path_for(dir.path(), std::string("x"));
  // A fresh document has the app_id "quendrial-space", so "seed" can only have come from the
  // copied file.
  EXPECT_EQ(read_profile_file(seeded).value().app_id, "seed");
}

// The seeding copy replaces whatever stands at the account's path as a whole new file: a link
// left there is replaced, not written through, and no temporary file stays behind.
TEST(ProfilePaths, SeedingWritesANewFileAndNeverThroughALink) {
  base::testing::TempDir dir;
  ASSERT_TRUE(base::write_file(dir.path() / "vurad-profile.json", R"({"app_id":"seed"})"));
  const auto folder = dir.path() / "profiles" / account_folder_name("x");
  std::filesystem::create_directories(folder);
  const auto elsewhere = dir.path() / "elsewhere.json";
  // The link dangles, since elsewhere.json was never made. is_regular_file follows links and
  // answers false here, so the account counts as having no file and the seeding goes ahead.
  std::filesystem::create_symlink(elsewhere, folder / "profile.json");

  auto seeded = profile_file_path_for(dir.path(), std::string("x"));
  // Writing through the link would have created its target.
  EXPECT_FALSE(std::filesystem::exists(elsewhere));
  EXPECT_FALSE(std::filesystem::is_symlink(seeded));
  EXPECT_EQ(read_profile_file(seeded).value().app_id, "seed");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"profile.json"});
}

TEST(ProfilePaths, CloudEndpointRules) {
  struct Case {
    std::string_view url;
    std::string_view accepted;  // "" when refused
    std::string_view message;
  };
  const Case cases[] = {
      {" https://cloud.example/api/v1/vurad-sync ", "https://cloud.example/api/v1/vurad-sync", ""},
      {"http://127.0.0.1:4000/p", "http://127.0.0.1:4000/p", ""},
      {"http://localhost/p", "http://localhost/p", ""},
      {"  ", "", "A Quendrial Cloud felhőszinkron végpont URL nincs megadva."},
      {"https://login.QUENDRIAL.ID/x", "", "A Quendrial ID kizárólag bejelentkezésre szolgál."},
      {"https://sync.vurad.cloud/x", "", "A Quendrial ID kizárólag"},
      {"HTTPS://cloud.example", "",
       "Csak HTTPS (vagy localhost fejlesztői) végpont engedélyezett: HTTPS://cloud.example"},
      {"http://example.com", "", "Csak HTTPS"},
      // The token would travel in the clear to another host.
      {"http://127.0.0.1.example.com/p", "", "Csak HTTPS"},
      {"http://localhost.example.com/p", "", "Csak HTTPS"},
      // What comes before "@" is user information: the host is the name after it.
      {"http://127.0.0.1:80@evil.example/p", "", "Csak HTTPS"},
      {"http://localhost:x@evil.example/p", "", "Csak HTTPS"},
      {"http://localhost:8080/p#@evil.example", "http://localhost:8080/p#@evil.example", ""},
  };
  for (const auto& [url, accepted, message] : cases) {
    SCOPED_TRACE(url);
    auto result = validate_cloud_endpoint(url);
    if (!accepted.empty()) {
      EXPECT_EQ(result.value(), accepted);
    } else {
      ASSERT_FALSE(result);
      // Compared as a prefix because the last refusal ends with the address itself, and some rows
      // give only the start of the sentence.
      EXPECT_TRUE(result.error().message().starts_with(message)) << result.error().message();
    }
  }
  EXPECT_EQ(endpoint_or_default(" "), default_cloud_endpoint());
  EXPECT_EQ(endpoint_or_default("https://vurad.cloud/x"), default_cloud_endpoint());
  // Trimming serves only the check for a blank address; an address that is kept comes back with
  // its spaces.
  EXPECT_EQ(endpoint_or_default(" https://a.example "), " https://a.example ");
}

TEST(ProfileStore, ConcurrentWritersOfOneFileLoseNoUpdate) {
  base::testing::TempDir dir;
  auto path = dir.path() / "vurad-profile.json";
  constexpr int kWriters = 4;
  constexpr int kEach = 25;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // The writer's number is captured by value because the loop goes on changing w while the
    // thread runs.
    writers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) {
        // The file's lock is held from the read to the rename, so each push lands on the list the
        // previous writer saved. With a lock around the write alone, two threads could start from
        // the same list and one entry would vanish.
        auto saved = update_profile_file(path, [&](VuradProfileConfig& profile) {
          profile.sections.hotlist.push_back({std::to_string(w), std::to_string(i)});
          return base::Result<void>();
        });
        ASSERT_TRUE(saved) << saved.error();
      }
    });
  }
  for (auto& writer : writers) writer.join();
  auto stored = read_profile_file(path);
  ASSERT_TRUE(stored);
  // Four writers with 25 entries each must give exactly 100.
  EXPECT_EQ(stored->sections.hotlist.size(), std::size_t{kWriters * kEach});
  // No temporary file is left beside the profile.
  int files = 0;
  for (auto& entry : std::filesystem::directory_iterator(dir.path()))
    files += entry.is_regular_file();
  EXPECT_EQ(files, 1);
}

// A profile document carries its workspaces with their data sources' connection texts: each
// writer leaves it, and the registry beside it, readable by the owner alone.
TEST(ProfileStore, DocumentsAndTheRegistryAreOwnerOnly) {
  base::testing::TempDir dir;
  const auto owner_only = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  const auto mode = [](const std::filesystem::path& file) {
    // The mask keeps the set-id and sticky bits as well as the read, write and execute ones, so
    // the comparison fails on any extra bit.
    return std::filesystem::status(file).permissions() & std::filesystem::perms::all;
  };
  // Each of the three files goes into a folder that does not exist yet, so the writers must create
  // the parent too.
  auto saved = dir.path() / "saved" / "vurad-profile.json";
  ASSERT_TRUE(save_profile_file(saved, VuradProfileConfig::fresh()));
  auto updated = dir.path() / "updated" / "profile.json";
  // A change that alters nothing still writes the file: the update does not compare before saving.
  ASSERT_TRUE(
      update_profile_file(updated, [](VuradProfileConfig&) { return base::Result<void>(); }));
  auto registry = dir.path() / "profiles" / "registry.json";
  ASSERT_TRUE(save_profile_registry_sync(registry, ProfileRegistryDto{}));
  for (const auto& file : {saved, updated, registry}) {
    SCOPED_TRACE(file.string());
    EXPECT_EQ(mode(file), owner_only);
  }
}

TEST(ProfileStore, BrokenFilesReadAsDefaultsAndFailedChangesWriteNothing) {
  base::testing::TempDir dir;
  auto path = dir.path() / "profiles" / "a" / "profile.json";
  EXPECT_FALSE(read_profile_file(path));
  ASSERT_TRUE(save_profile_file(path, VuradProfileConfig::fresh()));
  auto before = base::read_file(path).value();
  EXPECT_TRUE(before.starts_with("{\n  \"schema_version\": 1,\n"));
  // The change edits the document before it fails. That edit lives only in memory, because the
  // error returns before the write.
  auto refused = update_profile_file(path, [](VuradProfileConfig& profile) -> base::Result<void> {
    profile.app_id = "changed";
    return base::Error::invalid("no");
  });
  EXPECT_FALSE(refused);
  EXPECT_EQ(base::read_file(path).value(), before);
  // The leading "{" gets this text past the first-character check, so the JSON decoder is what
  // rejects it.
  ASSERT_TRUE(base::write_file(path, "{not json"));
  // This read also moves the broken file aside, so the next line meets a missing file and gets the
  // fresh document.
  EXPECT_FALSE(read_profile_file(path));
  EXPECT_EQ(read_profile_file_or_fresh(path).app_id, "quendrial-space");
}

TEST(ProfileRegistry, ReadsLenientlyAndRefusesBrokenRows) {
  base::testing::TempDir dir;
  auto path = registry_file_path(dir.path());
  EXPECT_TRUE(load_profile_registry_sync(path).profiles.empty());
  auto updated = update_profile_registry_sync(path, [](ProfileRegistryDto& registry) {
    registry.active_sub = "a";
    registry.profiles.push_back({.sub = "a", .name = "Anna"});
  });
  EXPECT_EQ(load_profile_registry_sync(path).profiles.at(0).name, "Anna");
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(updated->active_sub, "a");
  // An unknown key is ignored, and a row needs only "sub"; its other fields keep their defaults.
  ASSERT_TRUE(base::write_file(path, R"({"extra":1,"profiles":[{"sub":"b"}]})"));
  auto read = load_profile_registry_sync(path);
  EXPECT_EQ(read.profiles.at(0).sub, "b");
  EXPECT_EQ(read.profiles.at(0).last_seen_ms, 0u);
  // The row has no "action", which its record marks as required, so the registry reads as empty.
  ASSERT_TRUE(base::write_file(
      path, R"({"drive_access_log":[{"timestamp_ms":1,"user_sub":"a","user_label":"a",)"
            R"("device_name":"d","drive_label":"l","mount_path":"/"}]})"));
  EXPECT_FALSE(load_profile_registry_sync(path).active_sub);
  EXPECT_TRUE(load_profile_registry_sync(path).drive_access_log.empty());
}

// The kinds of damage a stored file meets: each is set aside with its bytes, never overwritten.
struct Damage {
  // Used as the trace label, and also by the registry test to find the "wrong types" entry, so
  // renaming that entry here means renaming it there.
  std::string_view name;
  std::string text;
};
// The entries reach different checks in the reader. Invalid UTF-8 is tested first, then blank text
// and anything not starting with "{", and only "cut" and "wrong types" get as far as decoding.
std::vector<Damage> damaged_texts() {
  return {{"emptied", ""},
          {"blank", "  \n"},
          {"cut", R"({"schema_version": 1, "app_id": "mine", "sections": {"hotlist": [)"},
          {"garbage", "PK\x03\x04 garbage"},
          {"an array", R"(["mine", 1])"},
          {"an empty array", "[]"},
          {"wrong types", R"({"schema_version": "one", "app_id": 7})"},
          {"not UTF-8", "{\"app_id\": \"\xe9t\xe9\"}"}};
}

// Looks only in the file's own folder, which must exist, because the directory iterator throws
// otherwise.
std::vector<std::filesystem::path> corrupt_copies(const std::filesystem::path& file) {
  std::vector<std::filesystem::path> copies;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    if (entry.path().filename().native().starts_with(file.filename().native() + ".corrupt-"))
      copies.push_back(entry.path());
  }
  return copies;
}

TEST(ProfileStore, ADamagedDocumentIsSetAsideBeforeAnythingWritesOverIt) {
  for (const auto& damage : damaged_texts()) {
    SCOPED_TRACE(damage.name);
    base::testing::TempDir dir;
    auto path = dir.path() / "vurad-profile.json";

    // Read (the profile route), then the first save.
    ASSERT_TRUE(base::write_file(path, damage.text));
    SetAsideFiles read_aside;
    EXPECT_EQ(read_profile_file_or_fresh(path, &read_aside).app_id, "quendrial-space");
    ASSERT_EQ(read_aside.size(), 1u);
    EXPECT_EQ(base::read_file(read_aside[0]).value(), damage.text);
    // The damaged file is moved, not copied, so its old name is free for the next save.
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_TRUE(save_profile_file(path, VuradProfileConfig::fresh()));
    // The save found no file at that path, so the copy made by the read is still the only one.
    EXPECT_EQ(corrupt_copies(path), read_aside);

    // A save or a background merge that meets the damage first sets it aside too.
    for (int writer = 0; writer < 2; ++writer) {
      // Clears the copy from the previous round, whose path read_aside holds; the end of the loop
      // hands over the new one.
      std::filesystem::remove(read_aside[0]);
      ASSERT_TRUE(base::write_file(path, damage.text));
      SetAsideFiles aside;
      if (writer == 0) {
        ASSERT_TRUE(save_profile_file(path, VuradProfileConfig::fresh(), &aside));
      } else {
        ASSERT_TRUE(update_profile_file(
            path, [](VuradProfileConfig&) { return base::Result<void>(); }, &aside));
      }
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_EQ(base::read_file(aside[0]).value(), damage.text);
      EXPECT_EQ(read_profile_file(path).value().app_id, "quendrial-space");
      read_aside = aside;
    }
  }
}

TEST(ProfileRegistry, ADamagedRegistryIsSetAsideNotWrittenBackEmpty) {
  auto damages = damaged_texts();
  // The registry skips keys it does not know: its wrong types are in its own keys.
  for (auto& damage : damages) {
    // Without this swap the text would hold only keys unknown to the registry, decode as an empty
    // one and never be set aside.
    if (damage.name == "wrong types") damage.text = R"({"active_sub": 7, "profiles": {"sub": 1}})";
  }
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.name);
    base::testing::TempDir dir;
    auto path = registry_file_path(dir.path());
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(base::write_file(path, damage.text));
    SetAsideFiles aside;
    auto updated = update_profile_registry_sync(
        path, [](ProfileRegistryDto& registry) { registry.active_sub = "a"; }, &aside);
    ASSERT_TRUE(updated) << updated.error();
    EXPECT_EQ(updated->active_sub, "a");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(base::read_file(aside[0]).value(), damage.text);
    EXPECT_EQ(load_profile_registry_sync(path).active_sub, "a");
  }
}

TEST(ProfileRegistry, ARegistryThatCannotBeReadIsNotReplaced) {
  base::testing::TempDir dir;
  auto path = registry_file_path(dir.path());
  // A folder is present but not a regular file, so the reader reports an error instead of treating
  // the registry as missing, and the update stops before calling the change.
  std::filesystem::create_directories(path);  // a folder where the file belongs
  std::filesystem::path inside = path / "keep";
  ASSERT_TRUE(base::write_file(inside, "x"));
  auto updated = update_profile_registry_sync(
      path, [](ProfileRegistryDto& registry) { registry.active_sub = "a"; });
  EXPECT_FALSE(updated);  // the change is refused, not answered as made
  EXPECT_TRUE(std::filesystem::exists(inside));
  // The profile writer shares the same loading step, so it refuses the folder too.
  EXPECT_FALSE(update_profile_file(path, [](VuradProfileConfig&) { return base::Result<void>(); }));
  EXPECT_TRUE(std::filesystem::exists(inside));
}

// A registry change that cannot be saved is answered as the error, with the file as it was.
TEST(ProfileRegistry, ASaveThatFailsIsAnError) {
  base::testing::TempDir dir;
  auto path = registry_file_path(dir.path());
  // With a plain file as its parent, the registry path reads as missing, so the change does run
  // and the failure comes from the write step.
  ASSERT_TRUE(base::write_file(path.parent_path(), "x"));  // a file where its folder belongs
  auto updated = update_profile_registry_sync(
      path, [](ProfileRegistryDto& registry) { registry.active_sub = "a"; });
  EXPECT_FALSE(updated);
  EXPECT_EQ(base::read_file(path.parent_path()).value(), "x");
}

}  // namespace
}  // namespace varmello::profile
