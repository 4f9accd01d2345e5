#include "profile/workspace_files.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/file_io.h"
#include "base/json.h"
#include "base/sandbox_test_support.h"

namespace varmello::profile {
namespace {

namespace fs = std::filesystem;

// The file's set-aside copies beside it.
std::vector<fs::path> copies_of(const fs::path& file) {
  std::vector<fs::path> copies;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    if (entry.path().filename().native().starts_with(file.filename().native() + ".corrupt-"))
      copies.push_back(entry.path());
  }
  return copies;
}

const std::pair<std::string_view, std::string> kDamage[] = {
    {"cut", R"({"id": "work", "name": "Work", "instal)"},
    {"wrong types", R"({"id": 7, "name": ["Work"]})"},
    {"not UTF-8", "{\"id\": \"w\xe9rk\"}"},
    {"emptied", ""},
};

// One file per record: a file that does not read costs only its own record. It is left out, left
// where it is as it is (another program or a newer version may have written it), and reported
// by every read while it is there.
TEST(WorkspaceFiles, ADamagedWorkspaceIsSkippedLeftInPlaceAndReported) {
  for (const auto& [what, text] : kDamage) {
    SCOPED_TRACE(what);
    base::testing::TempDir dir;
    ASSERT_TRUE(save_workspace(dir.path(), default_workspace(1)));
    auto work = dir.path() / "work.json";
    ASSERT_TRUE(base::write_file(work, text));

    for (int read = 0; read < 2; ++read) {
      SkippedRecordFiles skipped;
      auto workspaces = load_or_seed_workspaces(dir.path(), &skipped);
      ASSERT_TRUE(workspaces) << workspaces.error();
      EXPECT_EQ(workspaces->size(), 1u);
      ASSERT_EQ(skipped.size(), 1u);
      EXPECT_EQ(skipped[0].file, work);
      EXPECT_FALSE(skipped[0].reason.empty());
    }
    EXPECT_EQ(base::read_file(work).value(), text);
    EXPECT_TRUE(copies_of(work).empty());
    EXPECT_TRUE(take_set_aside_notices(dir.path()).empty());
  }
}

// The directory must yield a workspace: the default stands in for a damaged "default.json" in
// the answer, and is not written over it.
TEST(WorkspaceFiles, ADamagedDefaultIsLeftAndTheDefaultStandsInForIt) {
  base::testing::TempDir dir;
  auto file = dir.path() / "default.json";
  const std::string damaged = R"({"id": "default", "name": "Mine", "pinned)";
  ASSERT_TRUE(base::write_file(file, damaged));
  SkippedRecordFiles skipped;
  auto workspaces = load_or_seed_workspaces(dir.path(), &skipped);
  ASSERT_TRUE(workspaces) << workspaces.error();
  ASSERT_EQ(workspaces->size(), 1u);
  EXPECT_EQ(workspaces->at(0).id, "default");
  EXPECT_EQ(workspaces->at(0).name, "Alapértelmezett munkaterület");
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].file, file);
  EXPECT_EQ(base::read_file(file).value(), damaged);
  EXPECT_TRUE(copies_of(file).empty());
  // The last readable workspace is still the default: nothing to delete.
  EXPECT_FALSE(delete_workspace(dir.path(), "default"));
  EXPECT_EQ(base::read_file(file).value(), damaged);
}

TEST(WorkspaceFiles, ADamagedLocaleIsSkippedLeftInPlaceAndReported) {
  for (const auto& [what, text] : kDamage) {
    SCOPED_TRACE(what);
    base::testing::TempDir dir;
    ASSERT_TRUE(save_custom_locale(dir.path(), CustomLocale{.code = "hu", .name = "Magyar"}));
    auto broken = dir.path() / "de.json";
    ASSERT_TRUE(base::write_file(broken, text));

    SkippedRecordFiles listed;
    auto locales = list_saved_locales(dir.path(), &listed);
    ASSERT_TRUE(locales) << locales.error();
    ASSERT_EQ(locales->size(), 1u);
    EXPECT_EQ(locales->at(0).code, "hu");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].file, broken);

    SkippedRecordFiles loaded;
    EXPECT_EQ(load_saved_locales(dir.path(), &loaded).size(), 1u);
    EXPECT_EQ(loaded, listed);
    EXPECT_EQ(base::read_file(broken).value(), text);
    EXPECT_TRUE(copies_of(broken).empty());
  }
}

// A record file written by a newer version holds keys this one does not know: it is listed, and
// a save of its id writes those keys back after the record's own.
TEST(WorkspaceFiles, KeysOfANewerVersionSurviveASaveOfTheRecord) {
  base::testing::TempDir dir;
  fs::create_directories(dir.path() / "workspaces");
  fs::create_directories(dir.path() / "locales");
  auto work = dir.path() / "workspaces" / "work.json";
  auto locale = dir.path() / "locales" / "de.json";
  ASSERT_TRUE(base::write_file(work, R"({"id": "work", "name": "Work", "layout": {"panes": 3}})"));
  ASSERT_TRUE(base::write_file(
      locale, R"({"code": "de", "name": "Deutsch", "strings": {}, "plural_rules": ["one"]})"));

  SkippedRecordFiles skipped;
  auto workspaces = load_or_seed_workspaces(work.parent_path(), &skipped);
  ASSERT_TRUE(workspaces) << workspaces.error();
  ASSERT_EQ(workspaces->size(), 1u);
  EXPECT_EQ(workspaces->at(0).name, "Work");
  EXPECT_EQ(load_saved_locales(locale.parent_path(), &skipped).at(0).name, "Deutsch");
  EXPECT_TRUE(skipped.empty());

  WorkspaceDto saved = workspaces->at(0);
  saved.name = "Renamed";
  ASSERT_TRUE(save_workspace(work.parent_path(), saved));
  ASSERT_TRUE(save_custom_locale(locale.parent_path(),
                                 CustomLocale{.code = "de", .name = "D", .strings = {{"a", "b"}}}));
  auto work_text = base::read_file(work).value();
  EXPECT_TRUE(work_text.ends_with(",\n  \"layout\": {\n    \"panes\": 3\n  }\n}")) << work_text;
  EXPECT_NE(work_text.find("\"name\": \"Renamed\""), std::string::npos);
  auto locale_text = base::read_file(locale).value();
  EXPECT_TRUE(locale_text.ends_with(",\n  \"plural_rules\": [\n    \"one\"\n  ]\n}"))
      << locale_text;
  EXPECT_EQ(load_saved_locales(locale.parent_path()).at(0).strings.at("a"), "b");
  EXPECT_TRUE(copies_of(work).empty());
  EXPECT_TRUE(copies_of(locale).empty());
}

// A save over a damaged file of the same name keeps the damaged text beside it: the user hears
// of it at the next listing instead of losing it without a word.
TEST(WorkspaceFiles, ASaveOverADamagedFileSetsItAsideFirst) {
  for (const auto& [what, text] : kDamage) {
    SCOPED_TRACE(what);
    base::testing::TempDir dir;
    auto work = dir.path() / "workspaces" / "work.json";
    auto locale = dir.path() / "locales" / "de.json";
    fs::create_directories(work.parent_path());
    fs::create_directories(locale.parent_path());
    ASSERT_TRUE(base::write_file(work, text));
    ASSERT_TRUE(base::write_file(locale, text));

    WorkspaceDto saved = default_workspace(2);
    saved.id = "work";
    ASSERT_TRUE(save_workspace(work.parent_path(), saved));
    ASSERT_TRUE(save_custom_locale(locale.parent_path(), CustomLocale{.code = "de", .name = "D"}));

    for (const fs::path& file : {work, locale}) {
      SCOPED_TRACE(file.string());
      auto copies = copies_of(file);
      ASSERT_EQ(copies.size(), 1u) << "the damaged file was written over";
      EXPECT_EQ(base::read_file(copies[0]).value(), text);
      EXPECT_EQ(take_set_aside_notices(file.parent_path()), copies);
    }
    EXPECT_EQ(load_or_seed_workspaces(work.parent_path()).value().at(0).id, "work");
    EXPECT_EQ(load_saved_locales(locale.parent_path()).at(0).code, "de");
  }

  // A sound file is replaced as it is, with no copy.
  base::testing::TempDir dir;
  ASSERT_TRUE(save_workspace(dir.path(), default_workspace(1)));
  ASSERT_TRUE(save_workspace(dir.path(), default_workspace(2)));
  EXPECT_TRUE(copies_of(dir.path() / "default.json").empty());
}

// A workspace names its data sources' connection texts, passwords included: its file, and one
// that replaces a file readable by others, is the owner's alone.
TEST(WorkspaceFiles, WorkspaceFilesAreOwnerOnly) {
  base::testing::TempDir dir;
  WorkspaceDto workspace = default_workspace(1);
  workspace.id = "work";
  workspace.data_sources.push_back(
      {.id = "ds-1", .name = "Ledger", .kind = "postgres", .uri_or_dsn = "postgres://a:pw@db/x"});
  auto file = dir.path() / "work.json";
  fs::create_directories(dir.path());
  ASSERT_TRUE(base::write_file(file, base::json::to_json_pretty(default_workspace(0))));
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
  for (int save = 0; save < 2; ++save) {
    SCOPED_TRACE(save);
    ASSERT_TRUE(save_workspace(dir.path(), workspace));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
  EXPECT_EQ(load_or_seed_workspaces(dir.path()).value().at(0).data_sources.at(0).uri_or_dsn,
            "postgres://a:pw@db/x");
}

}  // namespace
}  // namespace varmello::profile
