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

TEST(WorkspaceFiles, ADamagedWorkspaceIsSetAsideAndReported) {
  for (const auto& [what, text] : kDamage) {
    SCOPED_TRACE(what);
    base::testing::TempDir dir;
    ASSERT_TRUE(save_workspace(dir.path(), default_workspace(1)));
    auto work = dir.path() / "work.json";
    ASSERT_TRUE(base::write_file(work, text));

    SetAsideFiles aside;
    auto workspaces = load_or_seed_workspaces(dir.path(), &aside);
    ASSERT_TRUE(workspaces) << workspaces.error();
    EXPECT_EQ(workspaces->size(), 1u);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(copies_of(work), aside);
    EXPECT_EQ(base::read_file(aside[0]).value(), text);
    EXPECT_FALSE(fs::exists(work));
  }
}

TEST(WorkspaceFiles, ADamagedDefaultIsKeptBeforeTheSeedTakesItsPlace) {
  base::testing::TempDir dir;
  auto file = dir.path() / "default.json";
  ASSERT_TRUE(base::write_file(file, R"({"id": "default", "name": "Mine", "pinned)"));
  SetAsideFiles aside;
  auto workspaces = load_or_seed_workspaces(dir.path(), &aside);
  ASSERT_TRUE(workspaces) << workspaces.error();
  EXPECT_EQ(workspaces->at(0).id, "default");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(base::read_file(aside[0]).value(), R"({"id": "default", "name": "Mine", "pinned)");
}

TEST(WorkspaceFiles, ADamagedLocaleIsSetAsideAndReported) {
  for (const auto& [what, text] : kDamage) {
    SCOPED_TRACE(what);
    base::testing::TempDir dir;
    ASSERT_TRUE(save_custom_locale(dir.path(), CustomLocale{.code = "hu", .name = "Magyar"}));
    auto broken = dir.path() / "de.json";
    ASSERT_TRUE(base::write_file(broken, text));

    SetAsideFiles listed;
    auto locales = list_saved_locales(dir.path(), &listed);
    ASSERT_TRUE(locales) << locales.error();
    ASSERT_EQ(locales->size(), 1u);
    EXPECT_EQ(locales->at(0).code, "hu");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(base::read_file(listed[0]).value(), text);

    ASSERT_TRUE(base::write_file(broken, text));
    SetAsideFiles loaded;
    EXPECT_EQ(load_saved_locales(dir.path(), &loaded).size(), 1u);
    EXPECT_EQ(loaded.size(), 1u);
    EXPECT_EQ(copies_of(broken).size(), 2u);
  }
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
