/*
 * Records snapshots of a profile document into a temporary folder and checks them through the
 * list, load and delete functions. The fixture replaces the clock with a manual one, and its
 * helper moves that clock by a millisecond before each recording, so ids, which begin with the
 * time, are predictable and later snapshots sort as newer. Tests that need a clash of times or a
 * damaged file call the recording function or write into the history folder themselves. The last
 * two plain tests need no folder: they check id validation and the item count of a summary.
 */
#include "profile/history.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "vault/superapp/snapshot_records.h"

namespace varmello::profile {
namespace {

class HistoryTest : public ::testing::Test {
 protected:
  std::filesystem::path profile_path() const { return dir_.path() / "vurad-profile.json"; }
  // Answers the new entry, or nullopt both when the recording was skipped as unchanged and when it
  // failed. A failure is told apart by the EXPECT_TRUE, which fails the test without ending it.
  std::optional<ProfileHistoryEntryDto> record(const VuradProfileConfig& document,
                                               std::string_view source = "manual-snapshot",
                                               SkipIfUnchanged skip = SkipIfUnchanged::no,
                                               std::size_t keep = 30) {
    clock_.advance(std::chrono::milliseconds(1));
    auto entry = record_profile_history_snapshot(profile_path(), source, "L", document, skip, keep);
    EXPECT_TRUE(entry) << entry.error();
    return entry ? *entry : std::nullopt;
  }
  base::testing::TempDir dir_;
  base::ManualClock clock_{1'700'000'000'000};
  // Must stay declared after the clock it refers to, so that it is built later and destroyed
  // first.
  base::ScopedClockOverride override_{clock_};
};

TEST_F(HistoryTest, RecordsListsLoadsAndSkipsAnUnchangedState) {
  auto document = VuradProfileConfig::fresh();
  auto first = record(document, "manual-save", SkipIfUnchanged::yes);
  ASSERT_TRUE(first);
  // The clock starts at 1700000000000 and the helper added 1 before recording; the source follows
  // the underscore.
  EXPECT_EQ(first->id, "1700000000001_manual-save");
  // Only sections and mask count: another etag or time is the same content.
  document.etag = "\"9\"";
  document.updated_at_ms += 5;
  EXPECT_FALSE(record(document, "manual-save", SkipIfUnchanged::yes));
  document.sections.hotlist.push_back({"u", "l"});
  auto second = record(document, "manual-save", SkipIfUnchanged::yes);
  ASSERT_TRUE(second);
  // The etag changed before the skipped recording first reaches the history here, with the content
  // change that made a new snapshot due.
  EXPECT_EQ(second->etag, "\"9\"");
  EXPECT_FALSE(second->has_superapp_snapshot);

  auto rows = list_profile_history(profile_path());
  ASSERT_EQ(rows.size(), 2u);
  // Rows come newest first.
  EXPECT_EQ(rows[0].id, second->id);
  EXPECT_EQ(rows[0].size_bytes, second->size_bytes);
  // The id is trimmed before the lookup, so the spaces around it do not matter.
  auto loaded = load_profile_history_entry(profile_path(), " " + second->id + " ");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->profile.sections.hotlist.size(), 1u);
  EXPECT_EQ(loaded->content_hash, profile_content_hash(document));

  // A well-formed id without a file gets its own "not found" message, unlike the ill-formed ids
  // that sanitize_history_id refuses.
  EXPECT_EQ(load_profile_history_entry(profile_path(), "1_nothing").error().message(),
            "A kért profil előzmény nem található: 1_nothing");
  EXPECT_TRUE(delete_profile_history_entry(profile_path(), first->id).value());
  // Deleting an entry that is already gone is a success with the value false, not an error.
  EXPECT_FALSE(delete_profile_history_entry(profile_path(), first->id).value());
}

// A snapshot can carry the remote hosts with their access PINs: its file is the owner's alone,
// whatever the umask.
TEST_F(HistoryTest, ASnapshotFileIsOwnerOnly) {
  // A umask of 022 would leave a file created with the usual 0666 at 0644, so 0600 can only come
  // from the recording itself. The umask belongs to the whole process, which is why the old one is
  // put back before an ASSERT can leave the test.
  const mode_t previous = ::umask(022);
  auto document = VuradProfileConfig::fresh();
  document.sections.superapp_snapshot = SuperAppSnapshotDto{};
  // Builds the optional list in place with one default host, which the next line fills.
  document.sections.superapp_snapshot->remote_hosts.emplace(1);
  (*document.sections.superapp_snapshot->remote_hosts)[0].access_pin = "482913";
  auto entry = record(document);
  ::umask(previous);
  ASSERT_TRUE(entry);
  struct stat info {};
  const auto file = dir_.path() / "history" / (entry->id + ".json");
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // Masks off the file type bits, so that only the permissions are compared.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(HistoryTest, PrunesToTheKeepCountAndLeavesOtherFiles) {
  auto document = VuradProfileConfig::fresh();
  auto folder = history_dir_for(profile_path());
  for (int i = 0; i < 4; ++i) record(document);
  ASSERT_TRUE(base::write_file(folder / "leftover.json.tmp", "x"));
  // Ends in ".json" and carries the time 9, far older than the recordings, so pruning meets it as
  // the oldest snapshot; the ".tmp" file above is no snapshot and is not touched.
  ASSERT_TRUE(base::write_file(folder / "9_broken.json", "not an envelope"));
  // The fifth recording, now with a limit of 3: the two oldest good snapshots go and the one just
  // written is among those kept.
  auto newest = record(document, "manual-snapshot", SkipIfUnchanged::no, 3);
  auto rows = list_profile_history(profile_path());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, newest->id);
  EXPECT_FALSE(std::filesystem::exists(folder / "9_broken.json"));
  EXPECT_TRUE(std::filesystem::exists(folder / "leftover.json.tmp"));
  // A keep count of 0 still leaves one snapshot.
  record(document, "manual-snapshot", SkipIfUnchanged::no, 0);
  EXPECT_EQ(list_profile_history(profile_path()).size(), 1u);
}

// Snapshots of one source in the same millisecond (an import right after another, two manual
// saves) each keep their own file: none replaces the one before it.
TEST_F(HistoryTest, SnapshotsOfOneMillisecondEachKeepTheirFile) {
  auto document = VuradProfileConfig::fresh();
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    document.sections.hotlist.push_back({"u" + std::to_string(i), "l"});
    // Calls the function directly because the fixture's helper would advance the clock, and this
    // test needs it to stand still.
    auto entry = record_profile_history_snapshot(profile_path(), "pre-import", "L", document,
                                                 SkipIfUnchanged::no, 30);
    // Two things must hold: the call succeeded and it was not skipped. The message asks for the
    // error only when there is one, since a skipped recording fails the check without an error.
    ASSERT_TRUE(entry && *entry) << (entry ? "" : entry.error().to_string());
    ids.push_back((*entry)->id);
  }
  EXPECT_EQ(ids[0], "1700000000000_pre-import");
  // The clock still says ...000, so the second and third snapshots move on to the next free
  // milliseconds, 001 and 002.
  EXPECT_EQ(ids[2], "1700000000002_pre-import");
  ASSERT_EQ(list_profile_history(profile_path()).size(), 3u);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    auto loaded = load_profile_history_entry(profile_path(), ids[i]);
    ASSERT_TRUE(loaded) << loaded.error();
    // Snapshot i was taken with i + 1 hotlist items, so a replaced file would show up as a wrong
    // size.
    EXPECT_EQ(loaded->profile.sections.hotlist.size(), i + 1);
    // The stored creation time moves together with the id and does not stay at the clock's value.
    EXPECT_EQ(std::to_string(loaded->created_at_ms) + "_pre-import", ids[i]);
  }
}

TEST(HistoryIds, SanitizeRefusesPathsAndRepeatsTheIdAsReceived) {
  for (auto bad : {"", "  ", "../x", "a/b", "a\\b", "a b", "é", "a..b"}) {
    auto result = sanitize_history_id(bad);
    ASSERT_FALSE(result) << bad;
    // The message repeats the input untrimmed: for two spaces it ends with those two spaces.
    EXPECT_EQ(result.error().message(),
              "Érvénytelen profil előzmény azonosító: " + std::string(bad));
  }
  EXPECT_EQ(sanitize_history_id(" 1_a-b.c ").value(), "1_a-b.c");
}

TEST(ContentSummary, TotalLeavesOutTheDefaults) {
  VuradProfileConfig document;
  document.sections.workspaces.resize(1);
  EXPECT_EQ(summarize_profile_content(document).total_items, 0u);  // 1 workspace, 2 apps
  document.sections.workspaces.resize(3);
  document.sections.general.installed_apps.resize(5);
  document.sections.hotlist.resize(4);
  // One workspace and two apps are taken off as defaults: (3 - 1) + (5 - 2) + 4 hotlist items = 9.
  EXPECT_EQ(summarize_profile_content(document).total_items, 9u);
  document.sections.superapp_snapshot = SuperAppSnapshotDto{};
  document.sections.superapp_snapshot->notes.emplace(2);
  document.sections.superapp_snapshot->devices.emplace(7);  // not counted
  auto summary = summarize_profile_content(document);
  EXPECT_EQ(summary.notes, 2u);
  // The 9 from before plus 2 notes; the 7 devices add nothing.
  EXPECT_EQ(summary.total_items, 11u);
}

TEST_F(HistoryTest, ADamagedSnapshotIsSetAsideNotDroppedOrPruned) {
  auto document = VuradProfileConfig::fresh();
  ASSERT_TRUE(record(document));
  auto folder = history_dir_for(profile_path());
  // Its time lies before the fixture's clock, so by age it would be the first to be pruned.
  auto damaged = folder / "1600000000000_manual-save.json";
  ASSERT_TRUE(base::write_file(damaged, R"({"id": "1600000000000_manual-save", "prof)"));
  // The braces and quotes are sound, but a lone 0xE9 byte is not valid UTF-8, which is damage of a
  // second kind.
  auto latin1 = folder / "1600000000001_import.json";
  ASSERT_TRUE(base::write_file(latin1, "{\"label\": \"\xe9\"}"));

  SetAsideFiles aside;
  // Listing itself renames the damaged files and reports their new paths through the second
  // argument; only the good snapshot becomes a row.
  EXPECT_EQ(list_profile_history(profile_path(), &aside).size(), 1u);
  ASSERT_EQ(aside.size(), 2u);
  // The order of the reported paths is not relied on; sorting by name puts ...000 before ...001.
  std::sort(aside.begin(), aside.end());
  EXPECT_TRUE(aside[0].filename().native().starts_with(damaged.filename().native() + ".corrupt-"));
  EXPECT_EQ(base::read_file(aside[0]).value(), R"({"id": "1600000000000_manual-save", "prof)");
  EXPECT_TRUE(aside[1].filename().native().starts_with(latin1.filename().native() + ".corrupt-"));

  // The pruning of a recording keeps a damaged snapshot too (aside), instead of deleting it as
  // the oldest.
  ASSERT_TRUE(base::write_file(damaged, "garbage"));
  document.sections.hotlist.push_back({"u", "l"});
  ASSERT_TRUE(record(document, "manual-snapshot", SkipIfUnchanged::no, 1));
  EXPECT_FALSE(std::filesystem::exists(damaged));
  // The folder also holds the copy of the same name set aside by the listing above, so the scan
  // looks for one whose content is the new garbage.
  bool kept = false;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    auto name = entry.path().filename().native();
    if (name.starts_with(damaged.filename().native() + ".corrupt-")) {
      kept |= base::read_file(entry.path()).value() == "garbage";
    }
  }
  EXPECT_TRUE(kept);
  EXPECT_EQ(list_profile_history(profile_path()).size(), 1u);
}

}  // namespace
}  // namespace varmello::profile
