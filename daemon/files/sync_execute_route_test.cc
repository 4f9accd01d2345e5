// The folder sync's execute route: deletions carried out at once and reported one by one, copies
// handed over as transfer jobs, every entry kept inside its folder, and the service's own folders
// never deleted; with the relative-path rule it leans on.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "daemon/core/route_test_support.h"
#include "daemon/core/service_test_support.h"
#include "daemon/files/files_test_support.h"
#include "daemon/files/safe_rel_path.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::error_of;
using testing::json_of;
using testing::read_text;

class SyncExecuteTest : public testing::FilesFixture {
 protected:
  // A request on the folders A and B with these actions.
  json request_on(const fs::path& a, const fs::path& b, json actions) {
    return {{"left_uri", a.string()}, {"right_uri", b.string()}, {"actions", std::move(actions)}};
  }
};

TEST_F(SyncExecuteTest, DeletesCountOnlySuccessAndCopiesBecomeJobs) {
  auto a = root_ / "A";
  auto b = root_ / "B";
  write("A/copy-me.txt", "from a");
  write("B/back.txt", "from b");
  write("A/gone.txt", "x");
  write("B/folder/inner.txt", "x");
  fs::create_symlink("/proc/self", a / "proc");
  json request = {{"left_uri", a.string()},
                  {"right_uri", "local://" + b.string()},
                  {"actions",
                   {{{"rel_path", " /copy-me.txt "}, {"direction", "left_to_right"}},
                    {{"rel_path", "back.txt"}, {"direction", "right_to_left"}},
                    {{"rel_path", "gone.txt"}, {"direction", "delete_left"}},
                    {{"rel_path", "folder"}, {"direction", "delete_right"}},
                    {{"rel_path", "missing.txt"}, {"direction", "delete_right"}},
                    {{"rel_path", "proc/status"}, {"direction", "delete_left"}}}}};
  auto answer = api_.post("/api/ops/sync/execute", request);
  ASSERT_EQ(answer.status, 200u) << answer.body;
  auto body = json_of(answer);
  EXPECT_EQ(body["deleted_count"], 2);
  ASSERT_EQ(body["failed_deletes"].size(), 1u);
  EXPECT_EQ(body["failed_deletes"][0]["rel_path"], "proc/status");
  EXPECT_FALSE(body["failed_deletes"][0]["error"].get<std::string>().empty());
  EXPECT_FALSE(fs::exists(a / "gone.txt"));
  EXPECT_FALSE(fs::exists(b / "folder"));
  ASSERT_EQ(body["jobs"].size(), 2u);
  EXPECT_EQ(body["jobs"][0]["label"], "Mappa szinkron (A \u2192 B)");
  EXPECT_EQ(body["jobs"][0]["source_summary"], a.string());
  EXPECT_EQ(body["jobs"][0]["dest_dir"], b.string());
  EXPECT_EQ(body["jobs"][0]["conflict_policy"], "overwrite");
  EXPECT_EQ(body["jobs"][0]["verify_after_copy"], true);
  EXPECT_EQ(body["jobs"][1]["label"], "Mappa szinkron (B \u2192 A)");

  struct Case {
    json body;
    std::string error;
  };
  const Case cases[] = {
      {{{"left_uri", (a / "copy-me.txt").string()},
        {"right_uri", b.string()},
        {"actions", json::array()}},
       "Left directory must be local://"},
      {{{"left_uri", a.string()}, {"right_uri", "archive:///x.zip!/"}, {"actions", json::array()}},
       "Right directory must be local://"},
      {{{"left_uri", a.string()},
        {"right_uri", b.string()},
        {"actions", {{{"rel_path", "x/../../etc"}, {"direction", "delete_left"}}}}},
       "Invalid path: x/../../etc"},
      {{{"left_uri", a.string()},
        {"right_uri", b.string()},
        {"actions", {{{"rel_path", " / "}, {"direction", "delete_left"}}}}},
       "Invalid path:  / "},
      {{{"left_uri", a.string()},
        {"right_uri", b.string()},
        {"actions", {{{"rel_path", "./x"}, {"direction", "delete_left"}}}}},
       "Invalid path: ./x"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.body.dump());
    auto refused = api_.post("/api/ops/sync/execute", test.body);
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(error_of(refused), test.error);
  }
  auto empty = json_of(
      api_.post("/api/ops/sync/execute",
                {{"left_uri", a.string()}, {"right_uri", b.string()}, {"actions", json::array()}}));
  EXPECT_EQ(empty, json({{"ok", true},
                         {"deleted_count", 0},
                         {"failed_deletes", json::array()},
                         {"jobs", json::array()}}));
}

TEST_F(SyncExecuteTest, ARefusedPathChangesNothingAndLinksNeverLeadOutOfTheFolders) {
  for (const char* name : {"A/one.txt", "A/two.txt", "B/keep.txt"}) write(name, name);
  auto outside = write("outside/precious.txt", "precious");
  const fs::path a = root_ / "A";
  const fs::path b = root_ / "B";
  fs::create_symlink(root_ / "outside", a / "away");
  fs::create_symlink(root_ / "outside", b / "away");

  // The third path is refused: the two deletions before it are not carried out either.
  auto refused =
      api_.post("/api/ops/sync/execute",
                request_on(a, b,
                           {{{"rel_path", "one.txt"}, {"direction", "delete_left"}},
                            {{"rel_path", "keep.txt"}, {"direction", "delete_right"}},
                            {{"rel_path", "x/../../etc"}, {"direction", "delete_left"}}}));
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(error_of(refused), "Invalid path: x/../../etc");
  EXPECT_TRUE(fs::exists(a / "one.txt"));
  EXPECT_TRUE(fs::exists(b / "keep.txt"));

  // A copy whose source or destination would pass through a link out of its folder.
  for (const char* direction : {"left_to_right", "right_to_left"}) {
    SCOPED_TRACE(direction);
    auto copy =
        api_.post("/api/ops/sync/execute",
                  request_on(a, b,
                             {{{"rel_path", "two.txt"}, {"direction", "delete_left"}},
                              {{"rel_path", "away/precious.txt"}, {"direction", direction}}}));
    EXPECT_EQ(copy.status, 400u);
    EXPECT_EQ(error_of(copy), "Invalid path: away/precious.txt");
    EXPECT_TRUE(fs::exists(a / "two.txt"));
  }

  // Deletions through a link are reported and leave what lies outside alone; the link itself
  // may still be deleted.
  auto deleted =
      api_.post("/api/ops/sync/execute",
                request_on(a, b,
                           {{{"rel_path", "away/precious.txt"}, {"direction", "delete_left"}},
                            {{"rel_path", "away/"}, {"direction", "delete_right"}},
                            {{"rel_path", "away"}, {"direction", "delete_left"}}}));
  ASSERT_EQ(deleted.status, 200u) << deleted.body;
  auto body = json_of(deleted);
  EXPECT_EQ(body["deleted_count"], 1);
  ASSERT_EQ(body["failed_deletes"].size(), 2u);
  EXPECT_EQ(body["failed_deletes"][0]["rel_path"], "away/precious.txt");
  EXPECT_EQ(body["failed_deletes"][1]["rel_path"], "away/");
  EXPECT_EQ(body["failed_deletes"][0]["error"],
            "The path leads outside the folder through a symbolic link");
  EXPECT_EQ(read_text(outside), "precious");
  EXPECT_FALSE(fs::exists(fs::symlink_status(a / "away")));
  EXPECT_TRUE(fs::is_symlink(b / "away"));
}

// A folder compared with one that holds the service's folders (the home folder holds the
// configuration folder): deleting their files is reported among the failed deletions and
// leaves them; the user's files beside them are deleted.
TEST_F(SyncExecuteTest, DeletionsNeverTakeTheServiceFolders) {
  const fs::path config = fs::canonical(dir_.path() / "config");
  std::ofstream(config / "tessorin-store.json") << "{}";
  const std::string database = read_text(api_.state().vault_dir / "catalog.db");
  write("mine.txt", "mine");
  auto answer = api_.post(
      "/api/ops/sync/execute",
      request_on(dir_.path(), root_,
                 {{{"rel_path", "config/tessorin-store.json"}, {"direction", "delete_left"}},
                  {{"rel_path", "config/vault"}, {"direction", "delete_left"}},
                  {{"rel_path", "config"}, {"direction", "delete_left"}},
                  {{"rel_path", "mine.txt"}, {"direction", "delete_right"}}}));
  ASSERT_EQ(answer.status, 200u) << answer.body;
  auto body = json_of(answer);
  EXPECT_EQ(body["deleted_count"], 1);
  ASSERT_EQ(body["failed_deletes"].size(), 3u) << answer.body;
  for (const auto& failed : body["failed_deletes"]) {
    EXPECT_NE(failed["error"].get<std::string>().find("service's own"), std::string::npos)
        << answer.body;
  }
  EXPECT_EQ(read_text(config / "tessorin-store.json"), "{}");
  EXPECT_TRUE(read_text(api_.state().vault_dir / "catalog.db") == database);
  EXPECT_FALSE(fs::exists(root_ / "mine.txt"));
}

// A delete of "link/" for a link to a folder inside A removes the link; the folder it leads to
// keeps its files.
TEST_F(SyncExecuteTest, DeletingALinkWithATrailingSlashKeepsWhatItLeadsTo) {
  auto photo = write("A/photos/p.jpg", "precious");
  write("B/keep.txt", "b");
  const fs::path a = root_ / "A";
  fs::create_symlink(a / "photos", a / "link");
  auto answer = api_.post(
      "/api/ops/sync/execute",
      request_on(a, root_ / "B", {{{"rel_path", "link/"}, {"direction", "delete_left"}}}));
  ASSERT_EQ(answer.status, 200u) << answer.body;
  auto body = json_of(answer);
  EXPECT_EQ(body["deleted_count"], 1);
  EXPECT_EQ(body["failed_deletes"], json::array());
  EXPECT_FALSE(fs::exists(fs::symlink_status(a / "link")));
  EXPECT_EQ(read_text(photo), "precious");
}

// A link whose target is missing is an entry of the folder: deleting it removes and counts it,
// in either spelling; it used to be skipped while the answer reported no failure.
TEST_F(SyncExecuteTest, DeletingALinkWhoseTargetIsMissingRemovesIt) {
  write("B/keep.txt", "b");
  const fs::path a = root_ / "A";
  fs::create_directories(a);
  for (const char* given : {"dangling", "dangling/"}) {
    SCOPED_TRACE(given);
    fs::create_symlink(a / "missing-target", a / "dangling");
    auto answer = api_.post(
        "/api/ops/sync/execute",
        request_on(a, root_ / "B", {{{"rel_path", given}, {"direction", "delete_left"}}}));
    ASSERT_EQ(answer.status, 200u) << answer.body;
    auto body = json_of(answer);
    EXPECT_EQ(body["deleted_count"], 1);
    EXPECT_EQ(body["failed_deletes"], json::array());
    EXPECT_FALSE(fs::exists(fs::symlink_status(a / "dangling")));
  }
}

// Deleting a folder removes the links inside it, never the folders and files they lead to.
TEST_F(SyncExecuteTest, DeletingAFolderLeavesWhatItsLinksLeadTo) {
  auto outside = write("outside/precious.txt", "precious");
  write("outside/deeper/kept.txt", "kept");
  write("A/keep.txt", "a");
  write("B/tree/own/file.txt", "own");
  const fs::path b = root_ / "B";
  fs::create_symlink(root_ / "outside", b / "tree" / "own" / "to-folder");
  fs::create_symlink(outside, b / "tree" / "to-file");
  auto answer = api_.post(
      "/api/ops/sync/execute",
      request_on(root_ / "A", b, {{{"rel_path", "tree"}, {"direction", "delete_right"}}}));
  ASSERT_EQ(answer.status, 200u) << answer.body;
  auto body = json_of(answer);
  EXPECT_EQ(body["deleted_count"], 1);
  EXPECT_EQ(body["failed_deletes"], json::array());
  EXPECT_FALSE(fs::exists(fs::symlink_status(b / "tree")));
  EXPECT_EQ(read_text(outside), "precious");
  EXPECT_EQ(read_text(root_ / "outside" / "deeper" / "kept.txt"), "kept");
}

TEST(SafeRelPath, Rules) {
  struct Case {
    std::string relative;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {" //a/b ", "/base/a/b"}, {"\\a", "/base/a"},
      {"a/./b", "/base/a/./b"}, {"a\\..\\b", "/base/a\\..\\b"},
      {"./a", std::nullopt},    {"a/..", std::nullopt},
      {"", std::nullopt},       {" / ", std::nullopt},
      {"a//b/", "/base/a//b/"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.relative);
    auto resolved = resolve_safe_rel_path("/base", test.relative);
    if (test.expected) {
      ASSERT_TRUE(resolved) << resolved.error();
      EXPECT_EQ(resolved->string(), *test.expected);
    } else {
      EXPECT_FALSE(resolved);
    }
  }
}

}  // namespace
}  // namespace varmello::daemon
