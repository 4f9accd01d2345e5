/*
 * Runs the listing, rule, sharing, export and metadata calls against a vault opened by the
 * fixture, with drives and entries inserted as rows beforehand. The rule and sharing tests also
 * read the share_policy_json column back by SQL, so a policy that was returned but not stored is
 * caught. The drive is "D" throughout, and "NOPE" is an id without a row. Path lists are compared
 * in order, so they pin the sort as well.
 */
#include "vault/drives/drive_files.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "vault/drives/drives_test_support.h"

namespace varmello::vault {
namespace {

class DriveFilesTest : public testing::DriveTest {
 protected:
  // A failed listing is reported and then becomes an empty list, so the test goes on to its other
  // checks. The row of "D" must be added first.
  std::vector<DriveFileEntryDto> files(VaultManager& vault, std::optional<std::string> filter,
                                       std::uint64_t limit = 100) {
    auto list = list_drive_files(vault, "D", filter, limit);
    EXPECT_TRUE(list.has_value()) << list.error();
    return list.value_or(std::vector<DriveFileEntryDto>{});
  }
  static std::vector<std::string> paths(const std::vector<DriveFileEntryDto>& list) {
    std::vector<std::string> out;
    for (const auto& entry : list) out.push_back(entry.rel_path);
    return out;
  }
  // Goes past the drive functions to the stored text, and falls back to a default policy after
  // reporting text that does not parse.
  DriveSharePolicy stored_policy(VaultManager& vault) {
    auto policy = base::json::read_json<DriveSharePolicy>(
        query_text(vault, "SELECT share_policy_json FROM drives WHERE id = 'D'"));
    EXPECT_TRUE(policy.has_value());
    return policy.value_or(DriveSharePolicy{});
  }
};

TEST_F(DriveFilesTest, ListsFoldersFirstWithTheirModes) {
  VaultManager vault = open_vault();
  add_drive_row(vault, "D", "", "", R"({"file_rules":{"docs":"backup"}})");
  add_entry(vault, "D", "docs", 0, std::nullopt, true);
  add_entry(vault, "D", "docs/Report.PDF", 5, "h1");
  add_entry(vault, "D", "axb.txt", 1, std::nullopt);
  add_entry(vault, "D", "zeta", 0, std::nullopt, true);
  const auto all = files(vault, std::nullopt);
  // Both folders come before the files, so "docs/Report.PDF" is last, away from its folder; within
  // each group the path decides.
  EXPECT_EQ(paths(all), (std::vector<std::string>{"docs", "zeta", "axb.txt", "docs/Report.PDF"}));
  EXPECT_EQ(all[0].explicit_rule, "backup");
  EXPECT_EQ(all[0].effective_mode, "backup");
  EXPECT_FALSE(all[3].explicit_rule.has_value());
  EXPECT_EQ(all[3].effective_mode, "backup");
  EXPECT_EQ(all[2].effective_mode, "off");
  EXPECT_EQ(all[3].blake3, "h1");

  EXPECT_EQ(paths(files(vault, "   ")), paths(all));
  EXPECT_EQ(paths(files(vault, "  REPORT ")), std::vector<std::string>{"docs/Report.PDF"});
  EXPECT_EQ(paths(files(vault, "a_b")), std::vector<std::string>{"axb.txt"});
  // The pattern becomes "%d%s%", so the typed "%" spans the "oc" of "docs"; "axb.txt" and "zeta"
  // hold no d.
  EXPECT_EQ(paths(files(vault, "d%s")), (std::vector<std::string>{"docs", "docs/Report.PDF"}));
  EXPECT_EQ(files(vault, std::nullopt, 0).size(), 1u);

  auto unknown = list_drive_files(vault, "NOPE", std::nullopt, 10);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message(), "Drive not found");
}

// The filter and the stored paths are lower-cased alike (full Unicode rules): a name in
// accented capitals is found by its own text as typed, and by the text in either case.
TEST_F(DriveFilesTest, TheFilterFoldsAccentedCapitalsInThePathsToo) {
  VaultManager vault = open_vault();
  add_drive_row(vault, "D", "", "", "{}");
  add_entry(vault, "D", "Árvíztűrő tükörfúrógép.txt", 1, std::nullopt);
  add_entry(vault, "D", "ÖSSZEG", 0, std::nullopt, true);
  add_entry(vault, "D", "ÖSSZEG/Év végi ÜZENET.md", 2, std::nullopt);
  add_entry(vault, "D", "plain.txt", 3, std::nullopt);
  // The whole path is matched, not the name: "összeg" finds the folder and the file under it, and
  // "g/év" matches across the slash. `found` is in listing order, folder first.
  const struct {
    const char* filter;
    std::vector<std::string> found;
  } kCases[] = {
      {"Árvíz", {"Árvíztűrő tükörfúrógép.txt"}},
      {"ÁRVÍZTŰRŐ", {"Árvíztűrő tükörfúrógép.txt"}},
      {"összeg", {"ÖSSZEG", "ÖSSZEG/Év végi ÜZENET.md"}},
      {"év végi üzenet", {"ÖSSZEG/Év végi ÜZENET.md"}},
      {"g/év", {"ÖSSZEG/Év végi ÜZENET.md"}},
      {"PLAIN", {"plain.txt"}},
      {"plain.txtx", {}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.filter);
    EXPECT_EQ(paths(files(vault, test.filter)), test.found);
  }
}

TEST_F(DriveFilesTest, FileRulesAreNormalisedAndStoredThroughTheSharingUpdate) {
  VaultManager vault = open_vault();
  add_drive_row(vault, "D");
  auto stored = set_drive_file_rule(vault, "D", " //photos/raw/ ", " backup_3x ");
  ASSERT_TRUE(stored.has_value()) << stored.error();
  // Outer blanks and both leading slashes go but the trailing one stays, so the removal below has
  // to use "photos/raw/" too.
  EXPECT_EQ(stored->file_rules.at("photos/raw/"), "backup_3x");
  // A file rule does not turn the drive on: its mode stays "off" beside a backup_3x rule.
  EXPECT_EQ(stored->cloud_sync_mode, "off");
  EXPECT_EQ(stored_policy(vault), *stored);

  auto removed = set_drive_file_rule(vault, "D", "photos/raw/", "inherit");
  ASSERT_TRUE(removed.has_value());
  EXPECT_TRUE(removed->file_rules.empty());
  EXPECT_TRUE(set_drive_file_rule(vault, "D", "never-set", "inherit").has_value());

  // Path and mode are checked before the drive is looked up, so the "NOPE" case needs valid texts
  // to reach its own error.
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> refused = {
      {"D", " / ", "backup", "rel_path cannot be empty"},
      {"D", "   ", "backup", "rel_path cannot be empty"},
      {"D", "a", " Backup ",
       "Invalid file rule mode 'Backup': expected inherit|off|structure_only|backup|backup_3x"},
      {"NOPE", "a", "off", "Drive not found"},
  };
  for (const auto& [id, path, mode, message] : refused) {
    SCOPED_TRACE(path + "/" + mode);
    auto result = set_drive_file_rule(vault, id, path, mode);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), message);
  }
}

TEST_F(DriveFilesTest, RuleChangesMadeAtOnceAreAllKept) {
  VaultManager vault = open_vault();
  add_drive_row(vault, "D");
  constexpr int kRulesPerThread = 40;
  std::vector<std::thread> writers;
  for (int t = 0; t < 3; ++t) {
    // `t` is captured by value because the loop changes it; `vault` can be a reference since the
    // joins come before it goes out of scope. Each thread works on its own clone.
    writers.emplace_back([&vault, t] {
      VaultManager own = vault.clone();
      for (int k = 0; k < kRulesPerThread; ++k) {
        const std::string path = "t" + std::to_string(t) + "/f" + std::to_string(k);
        EXPECT_TRUE(set_drive_file_rule(own, "D", path, "backup").has_value());
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  // 3 threads with 40 distinct paths each give 120 rules. If two threads read the same policy and
  // both wrote it back, one rule would vanish and the count would fall short.
  EXPECT_EQ(stored_policy(vault).file_rules.size(), 3u * kRulesPerThread);
}

TEST_F(DriveFilesTest, RuleChangeOnADamagedPolicyStartsFromTheDefault) {
  VaultManager vault = open_vault();
  // 7 is a number where a rule must be text, so the policy cannot be read and the default, without
  // rules, takes its place.
  add_drive_row(vault, "D", "", "", R"({"file_rules":{"docs":7}})");
  auto stored = set_drive_file_rule(vault, "D", "docs", "backup");
  ASSERT_TRUE(stored.has_value()) << stored.error();
  EXPECT_EQ(stored_policy(vault).file_rules,
            (std::map<std::string, std::string, std::less<>>{{"docs", "backup"}}));
  auto missing = set_drive_file_rule(vault, "NOPE", "docs", "backup");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "Drive not found");
}

TEST_F(DriveFilesTest, SharingUpdateStoresTheNormalisedModeAndOptIn) {
  VaultManager vault = open_vault();
  add_drive_row(vault, "D");
  // Each case gives the mode and opt-in passed in, then the mode and opt-in expected. An empty
  // mode with opt-in true becomes "structure_only"; in the other cases the given opt-in
  // contradicts the mode and loses.
  const std::vector<std::tuple<std::string, bool, std::string, bool>> cases = {
      {"", true, "structure_only", true},
      {"off", true, "off", false},
      {"backup", false, "backup", true},
      {" backup_3x ", false, "backup_3x", true},
  };
  for (const auto& [mode, opt_in, stored_mode, stored_opt_in] : cases) {
    SCOPED_TRACE(mode);
    DriveSharePolicy policy;
    policy.cloud_sync_mode = mode;
    policy.cloud_sync_opt_in = opt_in;
    policy.shared_friend_subs = {"f1"};
    // Rule modes are not checked on this path, unlike in set_drive_file_rule, so "whatever" is
    // kept as it is.
    policy.file_rules = {{"x", "whatever"}};
    auto stored = update_drive_sharing(vault, "D", policy);
    ASSERT_TRUE(stored.has_value()) << stored.error();
    EXPECT_EQ(stored->cloud_sync_mode, stored_mode);
    EXPECT_EQ(stored->cloud_sync_opt_in, stored_opt_in);
    EXPECT_EQ(stored->file_rules.at("x"), "whatever");
    EXPECT_EQ(stored_policy(vault), *stored);
    EXPECT_EQ(query_int(vault, "SELECT cloud_sync_opt_in FROM drives WHERE id = 'D'"),
              stored_opt_in ? 1 : 0);
  }
  auto missing = update_drive_sharing(vault, "NOPE", DriveSharePolicy{});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "Drive not found");
}

TEST_F(DriveFilesTest, StructureExportKeepsThePathsThatAreNotOff) {
  VaultManager vault = open_vault();
  // The longer rule wins: docs/raw/b.bin is off through "docs/raw" although "docs" is
  // structure_only. other.txt has no rule and takes the drive's "off".
  add_drive_row(vault, "D", "", "", R"({"file_rules":{"docs":"structure_only","docs/raw":"off"}})");
  add_entry(vault, "D", "docs", 0, std::nullopt, true);
  add_entry(vault, "D", "docs/a.txt", 3, "ha", false, 9);
  add_entry(vault, "D", "docs/raw/b.bin", 4, "hb");
  add_entry(vault, "D", "other.txt", 5, "hc");
  auto entries = list_drive_structure_entries(vault, "D");
  ASSERT_TRUE(entries.has_value()) << entries.error();
  EXPECT_EQ(*entries, (std::vector<DriveStructureEntryDto>{
                          {"docs", true, 0, 0, std::nullopt, "structure_only"},
                          {"docs/a.txt", false, 3, 9, "ha", "structure_only"}}));
  EXPECT_EQ(base::json::to_json((*entries)[0]),
            R"({"rel_path":"docs","is_dir":true,"size":0,"modified_ms":0,"blake3":null,)"
            R"("sync_mode":"structure_only"})");
  // An array is read by position, in the order the fields are registered, so reordering that
  // registration changes what such input means.
  auto from_array =
      base::json::read_json<DriveStructureEntryDto>(R"(["p",false,1,2,null,"backup"])");
  ASSERT_TRUE(from_array.has_value());
  EXPECT_EQ(from_array->sync_mode, "backup");
}

TEST_F(DriveFilesTest, MetadataUpdateChangesOnlyTheGivenFields) {
  VaultManager vault = open_vault();
  add_drive_row(vault, "D", "", "host");
  auto first = base::json::read_json<UpdateDriveMetadataRequest>(
      R"({"custom_name":"Archive","color":"  #ff8800  ","description":"old",)"
      R"("physical_location":"shelf","group_name":"g","owner_contact_id":"c1","owner_name":"Anna"})");
  ASSERT_TRUE(first.has_value());
  auto summary = update_drive_metadata(vault, "D", *first);
  ASSERT_TRUE(summary.has_value()) << summary.error();
  EXPECT_EQ(summary->color, "#ff8800");
  EXPECT_FALSE(summary->is_online);  // a drive with a recorded machine, asked without a host

  // Blank, null and unknown behave differently: the blank description clears the field, the null
  // color keeps "#ff8800", and the unknown key is ignored.
  auto second = base::json::read_json<UpdateDriveMetadataRequest>(
      R"({"description":"   ","owner_name":"Béla","color":null,"unknown":1})");
  ASSERT_TRUE(second.has_value());
  summary = update_drive_metadata(vault, "D", *second);
  ASSERT_TRUE(summary.has_value()) << summary.error();
  EXPECT_EQ(summary->custom_name, "Archive");
  EXPECT_EQ(summary->color, "#ff8800");
  EXPECT_EQ(summary->description, "");
  EXPECT_EQ(summary->physical_location, "shelf");
  EXPECT_EQ(summary->owner_contact_id, "c1");
  EXPECT_EQ(summary->owner_name, "Béla");
  EXPECT_TRUE(update_drive_metadata(vault, "D", {}).has_value());
  // A key given twice is refused rather than letting one of the values win.
  EXPECT_FALSE(base::json::read_json<UpdateDriveMetadataRequest>(R"({"color":"a","color":"b"})")
                   .has_value());

  // Ids are matched exactly: unlike the user texts they are not trimmed, so " D" names another
  // drive.
  for (const char* id : {"NOPE", " D", "D "}) {
    SCOPED_TRACE(id);
    auto missing = update_drive_metadata(vault, id, {});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "Drive not found");
  }
}

}  // namespace
}  // namespace varmello::vault
