// The file tools through their routes: inspection, bulk rename with undo, compares, Git on a
// temporary repository with the real git, and zip pack then unpack, with the archive attacks.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "base/process.h"
#include "daemon/core/route_test_support.h"
#include "daemon/core/service_test_support.h"
#include "daemon/files/files_test_support.h"
#include "daemon/files/git_config_guard.h"
#include "vfs/archive_fixture_test_support.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::error_of;
using testing::json_of;
using vfs::test_support::file_member;
using vfs::test_support::FixtureFormat;
using vfs::test_support::link_member;
using vfs::test_support::write_fixture;

using testing::read_text;

// Runs the file tools' HTTP routes against a real tree on disk, and checks the JSON answer, the
// status code and what is left in the folders afterwards. The fixture gives each test its own
// temporary folder, so state such as rename snapshots or repositories does not pass between tests.
// The routes are the code under test, while the git helpers here run the git program directly to
// prepare a repository. Tests that plant programs or forged members do so after this preparation,
// then look for traces on disk once the routes have answered.
class FilesToolsTest : public testing::FilesFixture {
 protected:
  void git(const std::vector<std::string>& args) { git_in(root_, args); }
  // The assertion sits in a void helper, so a failed git command marks the test as failed and
  // leaves only this helper; the calling test goes on to its next line.
  void git_in(const fs::path& folder, const std::vector<std::string>& args) {
    base::ProcessRequest request{.program = "git", .args = args, .working_dir = folder};
    // Git refuses a commit without an identity. These variables give it one for this process only,
    // so a repository that commits through a route needs user.name and user.email in its own
    // configuration as well.
    request.env_overrides = {{"GIT_AUTHOR_NAME", "Tester"},
                             {"GIT_AUTHOR_EMAIL", "t@example.org"},
                             {"GIT_COMMITTER_NAME", "Tester"},
                             {"GIT_COMMITTER_EMAIL", "t@example.org"}};
    auto output = base::run_process(request);
    // The message tells two failures apart: git's own error text when it ran and failed, and "no
    // git" when the process gave no result at all.
    ASSERT_TRUE(output && output->success()) << (output ? output->stderr_text : "no git");
  }
};

TEST_F(FilesToolsTest, InspectFileAndFolder) {
  // The text holds 3 + 1 + 3 + 1 + 5 = 13 bytes and only two newlines. The expected line count is
  // 3, so a last line without a newline counts as a line.
  auto file = write("notes.txt", "one\ntwo\nthree");
  auto answer = json_of(api_.get("/api/ops/inspect?uri=" + file.string()));
  EXPECT_EQ(answer["name"], "notes.txt");
  EXPECT_EQ(answer["size"], 13);
  EXPECT_EQ(answer["line_count"], 3);
  // A BLAKE3 digest is 32 bytes, which makes 64 hexadecimal digits. The test pins the length and
  // not the value.
  EXPECT_EQ(answer["blake3"].get<std::string>().size(), 64u);
  auto folder = json_of(api_.get("/api/ops/inspect?uri=" + root_.string()));
  EXPECT_EQ(folder["is_dir"], true);
  EXPECT_TRUE(folder["blake3"].is_null());
  EXPECT_EQ(error_of(api_.get("/api/ops/inspect?uri=ftp%3A%2F%2Fh%2Fx")),
            "Inspect requires local:// path");
  // A value of "hash" that is no boolean is refused with 400, not read as false.
  EXPECT_EQ(api_.get("/api/ops/inspect?uri=x&hash=maybe").status, 400u);
}

// Through a link, the hash and line-count limits are those of the file it leads to, while "size"
// reports the link itself: a short link to a large file is not hashed unless asked.
TEST_F(FilesToolsTest, InspectLimitsFollowALinkToItsFile) {
  auto big = write("big.bin", "");
  // Grows the empty file to 16 MiB plus one byte without writing the content out: 16 * 1024 * 1024
  // = 16,777,216. One byte more must be enough to leave the hash out.
  fs::resize_file(big, 16'777'217);
  // One byte over 512 KiB (524,288). This file is still small enough to be hashed but too large
  // for a line count, which shows that the two limits are separate.
  auto long_text = write("long.txt", std::string(524'289, 'a'));
  auto small = write("small.txt", "x\ny\n");
  struct Case {
    std::string link;
    fs::path target;
    bool hashed;
    // No value here means that the answer must carry a null line count, which is different from a
    // count of zero.
    std::optional<int> lines;
  };
  // The three cases walk down through the limits: neither hash nor count, a hash alone, then both.
  // "x\ny\n" gives 2, since a final newline opens no further line.
  const Case cases[] = {{"big-link", big, false, std::nullopt},
                        {"long-link", long_text, true, std::nullopt},
                        {"small-link", small, true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    fs::create_symlink(c.target, root_ / c.link);
    auto answer = json_of(api_.get("/api/ops/inspect?uri=" + (root_ / c.link).string()));
    // The size of a symbolic link is the length of the path stored in it, so this number changes
    // with the temporary folder's name and has to be computed from the target.
    EXPECT_EQ(answer["size"], c.target.string().size());
    EXPECT_EQ(answer["blake3"].is_string(), c.hashed);
    if (c.lines) {
      EXPECT_EQ(answer["line_count"], *c.lines);
    } else {
      EXPECT_TRUE(answer["line_count"].is_null());
    }
  }
  // An explicit hash=true lifts the size limit, so the same link that gave null in the loop now
  // gives a full digest.
  auto forced =
      json_of(api_.get("/api/ops/inspect?uri=" + (root_ / "big-link").string() + "&hash=true"));
  EXPECT_EQ(forced["blake3"].get<std::string>().size(), 64u);
}

TEST_F(FilesToolsTest, BulkRenameApplyListAndUndo) {
  auto a = write("a.txt", "a");
  auto b = write("b.txt", "b");
  // [C] is a counter and [E] the extension. The counter starts at 1, is padded to three digits and
  // follows the order of "uris", so a.txt becomes photo_001.txt and b.txt becomes photo_002.txt.
  json request = {{"uris", {a.string(), b.string()}}, {"mask", "photo_[C].[E]"}};
  // The preview only computes the names. The apply below sends the same request with the old
  // paths, which works only because nothing has moved yet.
  auto preview = json_of(api_.post("/api/ops/rename/preview", request));
  EXPECT_EQ(preview["changed_count"], 2);
  EXPECT_EQ(preview["items"][0]["new_name"], "photo_001.txt");
  auto applied = api_.post("/api/ops/rename/apply", request);
  ASSERT_EQ(applied.status, 200u) << applied.body;
  // The id links the steps: it is part of the snapshot's file name on disk, and the undo route
  // takes it to find the renames to reverse.
  const std::string id = json_of(applied)["id"];
  EXPECT_TRUE(fs::exists(root_ / "photo_002.txt"));
  EXPECT_TRUE(fs::exists(api_.state().snapshots_dir / ("rename-" + id + ".json")));
  EXPECT_EQ(json_of(api_.get("/api/ops/rename/snapshots")).size(), 1u);
  // The first apply moved both sources away, so repeating the request must fail on the missing
  // file and not count as done.
  auto again = api_.post("/api/ops/rename/apply", request);
  EXPECT_TRUE(error_of(again).starts_with("File not found: ")) << again.body;

  // The encoded slashes keep "../../etc" within one path segment, so it reaches the handler as an
  // id. It is refused for its form, with another message than a well-formed id such as "abc" that
  // has no snapshot.
  EXPECT_EQ(error_of(api_.post("/api/ops/rename/undo/..%2F..%2Fetc", json::object())),
            "Érvénytelen snapshot azonosító");
  EXPECT_EQ(error_of(api_.post("/api/ops/rename/undo/abc", json::object())),
            "Snapshot nem található: abc");
  // The undo comes before the refusals below, because they need a.txt and b.txt back under their
  // first names.
  auto undone = json_of(api_.post("/api/ops/rename/undo/" + id, json::object()));
  EXPECT_EQ(undone, json({{"ok", true}, {"reverted", 2}}));
  EXPECT_EQ(read_text(a), "a");
  // A batch that changes nothing, or that has a conflict, is refused whole.
  const std::pair<std::string, std::string> refusals[] = {
      {"[N].[E]", "Nincs módosuló fájlnév a kijelölésben."},
      {"same.txt", "Nem hajtható végre: 2 névütközés van az előnézetben."},
  };
  for (const auto& [mask, message] : refusals) {
    SCOPED_TRACE(mask);
    auto refused =
        api_.post("/api/ops/rename/apply", {{"uris", {a.string(), b.string()}}, {"mask", mask}});
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(error_of(refused), message);
  }
  EXPECT_TRUE(fs::exists(a) && fs::exists(b));
  // Empty for two reasons at once: the undo used up its snapshot, and the refused batches left
  // none behind.
  EXPECT_TRUE(json_of(api_.get("/api/ops/rename/snapshots")).empty());
  EXPECT_EQ(error_of(api_.post("/api/ops/rename/preview", {{"uris", {"archive:///a.zip!/x"}}})),
            "Multi-rename currently supports local:// entries only (archive:///a.zip!/x)");
}

TEST_F(FilesToolsTest, CompareDirsFilesAndDuplicates) {
  // Three files hold the same four bytes, two of them under one relative name. The folder compare
  // pairs by name, giving one equal, one only left and one only right; the duplicate scan pairs by
  // content.
  write("left/same.txt", "same");
  write("right/same.txt", "same");
  write("left/only.txt", "l");
  write("right/dup.txt", "same");
  auto dirs = json_of(api_.post("/api/ops/compare/dirs", {{"left_uri", (root_ / "left").string()},
                                                          {"right_uri", (root_ / "right").string()},
                                                          {"mode", "blake3"}}));
  EXPECT_EQ(dirs["summary"]["only_left"], 1);
  EXPECT_EQ(dirs["summary"]["only_right"], 1);
  EXPECT_EQ(dirs["summary"]["equal"], 1);
  // An unknown mode gives 422, not the 400 of other refused values, and the paths "a" and "b" do
  // not change that.
  EXPECT_EQ(
      api_.post("/api/ops/compare/dirs", {{"left_uri", "a"}, {"right_uri", "b"}, {"mode", "x"}})
          .status,
      422u);
  auto files = json_of(
      api_.post("/api/ops/compare/files", {{"left_uri", (root_ / "left/same.txt").string()},
                                           {"right_uri", (root_ / "right/same.txt").string()}}));
  EXPECT_EQ(files["identical"], true);
  auto duplicates =
      json_of(api_.post("/api/ops/compare/duplicates", {{"root_uri", root_.string()}}));
  // The one group has left/same.txt, right/same.txt and right/dup.txt. The file left/only.txt has
  // content of its own, so it forms no group.
  EXPECT_EQ(duplicates["total_groups"], 1);
  EXPECT_EQ(duplicates["groups"][0]["files"].size(), 3u);
  EXPECT_EQ(error_of(api_.post("/api/ops/compare/duplicates", {{"root_uri", "ftp://h/x"}})),
            "Duplicate scan requires local:// path");
}

TEST_F(FilesToolsTest, GitRoutesOnATemporaryRepository) {
  // A folder outside a repository is a normal answer with is_repo false, not an error, so a caller
  // can ask about any existing local folder before an init.
  auto outside = json_of(api_.get("/api/git/status?uri=" + root_.string()));
  EXPECT_EQ(outside["is_repo"], false);
  auto file = write("main.c", "int main() {}\n");
  // The address is that of a file, and the repository is made in the folder that holds it. The
  // canonical compare of repo_root further down confirms this.
  auto init = api_.post("/api/git/init", {{"uri", file.string()}});
  ASSERT_EQ(init.status, 200u) << init.body;
  EXPECT_EQ(json_of(init)["is_repo"], true);
  // The commit route starts git without the identity variables of the test helper, so the name and
  // address must stand in the repository's configuration before that route is called.
  git({"config", "user.name", "Tester"});
  git({"config", "user.email", "t@example.org"});
  // The user's own commit runs the repository's hooks, as git on the command line does.
  const fs::path hook =
      write(".git/hooks/pre-commit",
            "#!/bin/sh\ntouch '" + (root_ / ".git" / "pre-commit-ran").string() + "'\n");
  // Git passes over a hook that is not executable, so without this the check for pre-commit-ran
  // would fail.
  fs::permissions(hook, fs::perms(0755));
  auto status = json_of(api_.get("/api/git/status?uri=" + file.string()));
  EXPECT_EQ(status["file_status"], "??");
  // Git may report the path with links resolved, and a temporary folder is often reached through
  // one. Comparing canonical forms keeps the test independent of that.
  EXPECT_EQ(fs::canonical(status["repo_root"].get<std::string>()), fs::canonical(root_));

  // The message is trimmed before it is checked, so spaces alone count as empty. The next commit
  // shows the same trimming: " first " is stored as "first".
  EXPECT_EQ(error_of(api_.post("/api/git/commit", {{"uri", file.string()}, {"message", "  "}})),
            "Commit message cannot be empty");
  auto committed = api_.post("/api/git/commit", {{"uri", file.string()}, {"message", " first "}});
  ASSERT_EQ(committed.status, 200u) << committed.body;
  auto after = json_of(committed);
  ASSERT_EQ(after["recent_commits"].size(), 1u);
  EXPECT_EQ(after["recent_commits"][0]["message"], "first");
  EXPECT_EQ(after["file_status"], "");
  EXPECT_TRUE(fs::exists(root_ / ".git" / "pre-commit-ran"));

  // Opened for appending, since a plain open would empty the file and the diff would show the
  // first line removed too.
  std::ofstream(file, std::ios::app) << "// more\n";
  auto diff = json_of(api_.get("/api/git/diff?uri=" + file.string()));
  EXPECT_NE(diff["diff"].get<std::string>().find("+// more"), std::string::npos);
  // The file does not exist, so the staging step fails before any commit is tried, and the answer
  // names that step.
  auto nothing =
      api_.post("/api/git/commit", {{"uri", (root_ / "absent.c").string()}, {"message", "x"}});
  EXPECT_TRUE(error_of(nothing).starts_with("git add failed: ")) << nothing.body;
  // For a file address git works in the parent folder. Here that folder is missing, so the error
  // names "none" and not "x".
  EXPECT_EQ(error_of(api_.get("/api/git/status?uri=" + (root_ / "none" / "x").string())),
            "Directory does not exist: " + (root_ / "none").string());
  EXPECT_EQ(error_of(api_.get("/api/git/status?uri=ftp%3A%2F%2Fh%2Fx")),
            "Git requires a local:// path");
  EXPECT_EQ(error_of(api_.post("/api/git/commit", {{"uri", "/"}, {"message", "x"}})),
            "Not a Git repository");
}

// A file's own name goes to git as written: "*", "[" and a leading ":" in it are no pattern, so a
// commit of one file takes no other file and its diff shows no other file's changes.
TEST_F(FilesToolsTest, GitCommitAndDiffOfAFileWhoseNameIsAPatternTakeOnlyThatFile) {
  git({"init", "-q", "."});
  git({"config", "user.name", "Tester"});
  git({"config", "user.email", "t@example.org"});
  // As a git path pattern, "*.md" would match other.md as well. The asterisk is a legal character
  // in a POSIX file name, so this really creates a file called "*.md".
  auto pattern = write("*.md", "star\n");
  write("other.md", "other\n");
  // With stage_all false only the named file may be staged, so other.md must still be untracked in
  // the status read next.
  auto committed =
      api_.post("/api/git/commit",
                {{"uri", pattern.string()}, {"message", "only the star"}, {"stage_all", false}});
  ASSERT_EQ(committed.status, 200u) << committed.body;
  auto other = json_of(api_.get("/api/git/status?uri=" + (root_ / "other.md").string()));
  EXPECT_EQ(other["file_status"], "??") << "the commit took other.md too";

  // other.md has to be tracked before the diff is read. Git shows no changes of an untracked file,
  // so without this commit the last check would hold even if the name were taken as a pattern.
  git({"add", "other.md"});
  git({"commit", "-q", "-m", "other"});
  std::ofstream(pattern, std::ios::app) << "more star\n";
  std::ofstream(root_ / "other.md", std::ios::app) << "more other\n";
  auto diff = json_of(api_.get("/api/git/diff?uri=" + pattern.string()))["diff"].get<std::string>();
  EXPECT_NE(diff.find("+more star"), std::string::npos) << diff;
  EXPECT_EQ(diff.find("+more other"), std::string::npos) << diff;
}

// A repository brought in from elsewhere carries settings naming programs git would run by itself
// (the file system monitor hook, a clean filter, an external diff, a text conversion, an included
// file setting one more) and hooks (the one run after the index is written, in .git/hooks):
// reading its status, diff and log through the routes runs none of them.
TEST_F(FilesToolsTest, GitRunsNoProgramTheRepositoryItselfNames) {
  auto file = write("data.txt", "one\n");
  const fs::path same = write("same.txt", "same\n");
  git({"init", "-q", "."});
  git({"add", "data.txt", "same.txt"});
  git({"commit", "-q", "-m", "first"});
  // Every planted program would leave a file named after itself in this folder, so an empty folder
  // at the end means that none of them ran.
  const fs::path ran = root_ / "ran";
  // The trailing cat passes its input on unchanged, so a marker used as a filter would leave the
  // content alone and show itself only by the file it touches.
  const auto marker = [&](const std::string& name) {
    return "sh -c 'touch \"" + (ran / name).string() + "\"'; cat";
  };
  // Made before any program could run, because touch creates no parent folders and a marker would
  // otherwise be lost.
  fs::create_directories(ran);
  const fs::path hook = write(".git/hooks/post-index-change",
                              "#!/bin/sh\ntouch '" + (ran / "post-index-change").string() + "'\n");
  fs::permissions(hook, fs::perms(0755));
  // Same content, another time: the status refreshes the index entry and writes the index.
  fs::last_write_time(same, fs::last_write_time(same) - std::chrono::hours(1));
  // The settings come after the commit, so that the helper's own add and commit cannot set off a
  // marker. The git config calls only edit settings.
  git({"config", "core.fsmonitor", marker("fsmonitor")});
  git({"config", "filter.evil.clean", marker("clean")});
  git({"config", "diff.external", marker("external")});
  git({"config", "diff.evil.textconv", marker("textconv")});
  // This driver is named only in an included file, so looking at .git/config alone would not find
  // it.
  write("extra.gitconfig", "[filter \"other\"]\n\tprocess = " + marker("process") + "\n");
  git({"config", "include.path", (root_ / "extra.gitconfig").string()});
  // A filter or text conversion does nothing until an attribute ties it to a path. This file ties
  // "evil" to both text files in the tree.
  write(".gitattributes", "*.txt filter=evil diff=evil\n*.dat filter=other\n");
  std::ofstream(file, std::ios::app) << "two\n";

  auto status = api_.get("/api/git/status?uri=" + file.string());
  ASSERT_EQ(status.status, 200u) << status.body;
  // A correct status matters as much as the empty marker folder: it shows that git did run and did
  // compare the file, so the programs were held back and not merely never reached.
  EXPECT_EQ(json_of(status)["file_status"], "M");
  auto diff = json_of(api_.get("/api/git/diff?uri=" + file.string()));
  EXPECT_NE(diff["diff"].get<std::string>().find("+two"), std::string::npos) << diff.dump();
  std::vector<std::string> run;
  // Collects the names, so that a failure says which of the programs was started.
  for (const auto& entry : fs::directory_iterator(ran)) run.push_back(entry.path().filename());
  EXPECT_TRUE(run.empty()) << "git ran " << ::testing::PrintToString(run);
}

// Settings that list longer than the guard reads (an included file of padding, the file system
// monitor hook at its end) are not taken as the whole list: git is not run for that repository.
TEST_F(FilesToolsTest, GitRunsNoProgramBehindAnOverlongSettingsList) {
  auto file = write("data.txt", "one\n");
  git({"init", "-q", "."});
  const fs::path ran = root_ / "ran";
  fs::create_directories(ran);
  {
    // The inner block closes the stream, which puts the whole file on disk before git is told to
    // include it.
    std::ofstream padding(root_ / "padding.gitconfig", std::ios::binary);
    padding << "[pad]\n";
    const std::string name(64, 'k');
    // The index makes each key different. The 300,000 lines come to more than 22 million bytes,
    // and the setting that matters follows after them, where a reader that stops early would not
    // see it.
    for (int i = 0; i < 300'000; ++i) padding << '\t' << name << i << " = 1\n";
    padding << "[core]\n\tfsmonitor = sh -c 'touch \"" << (ran / "fsmonitor").string()
            << "\"'; cat\n";
  }
  git({"config", "include.path", (root_ / "padding.gitconfig").string()});
  std::ofstream(file, std::ios::app) << "two\n";

  // The status reads such a folder as no repository, as for the guard's other refusals; the diff
  // tells why.
  auto status = api_.get("/api/git/status?uri=" + file.string());
  ASSERT_EQ(status.status, 200u) << status.body;
  EXPECT_EQ(json_of(status)["is_repo"], false) << status.body;
  // The diff refuses with 400 and a reason, while the status gave 200. A caller that needs to know
  // why the folder is no repository learns it from here.
  auto diff = api_.get("/api/git/diff?uri=" + file.string());
  EXPECT_EQ(diff.status, 400u) << diff.body;
  EXPECT_NE(error_of(diff).find("too long to check"), std::string::npos) << diff.body;
  EXPECT_FALSE(fs::exists(ran / "fsmonitor")) << "git ran the repository's fsmonitor hook";
}

// The same settings in a submodule's own configuration (a nested repository added to the one
// around it, and one nested in that): git looks into each checked-out submodule with a "git
// status" of its own for a status, a diff, an add and a commit, and that run reads them.
TEST_F(FilesToolsTest, GitRunsNoProgramASubmoduleItselfNames) {
  const fs::path ran = root_ / "ran";
  fs::create_directories(ran);
  const auto marker = [&](const std::string& name) {
    return "sh -c 'touch \"" + (ran / name).string() + "\"'; cat";
  };
  const fs::path sub = root_ / "sub";
  const fs::path inner = sub / "inner";
  // Each of the three levels is a repository of its own with its own identity. The order does not
  // matter for the init, but the commits below must go from the inside out.
  for (const fs::path& folder : {inner, sub, root_}) {
    fs::create_directories(folder);
    git_in(folder, {"init", "-q", "."});
    git_in(folder, {"config", "user.name", "Tester"});
    git_in(folder, {"config", "user.email", "t@example.org"});
  }
  write("sub/inner/data.txt", "inner\n");
  git_in(inner, {"add", "data.txt"});
  git_in(inner, {"commit", "-q", "-m", "inner"});
  write("sub/data.txt", "same\n");
  write("sub/.gitattributes", "*.txt filter=evil\n");
  // Adding a nested repository records the commit it stands on, so inner needs a commit before sub
  // can add it, and sub needs one before the outer repository can.
  git_in(sub, {"add", "data.txt", ".gitattributes", "inner"});
  git_in(sub, {"commit", "-q", "-m", "sub"});
  const fs::path file = write("top.txt", "top\n");
  git({"add", "top.txt", "sub"});
  git({"commit", "-q", "-m", "top"});
  // Set only once the three commits exist. The attribute in sub already names the filter, but
  // until now no command stood behind it, so the preparation ran no marker.
  git_in(sub, {"config", "core.fsmonitor", marker("sub-fsmonitor")});
  git_in(sub, {"config", "filter.evil.clean", marker("sub-clean")});
  git_in(inner, {"config", "core.fsmonitor", marker("inner-fsmonitor")});
  // Same content, another time: git must read the file (through its filter) to compare it.
  const auto touch = [&] {
    // Called again before each route, as a git run that refreshes the index would store the new
    // time and the next one would have no reason to read the file. Each call moves the time back
    // by one more hour.
    for (const fs::path& changed : {sub / "data.txt", inner / "data.txt"}) {
      fs::last_write_time(changed, fs::last_write_time(changed) - std::chrono::hours(1));
    }
  };
  touch();
  std::ofstream(file, std::ios::app) << "more\n";

  auto status = api_.get("/api/git/status?uri=" + file.string());
  ASSERT_EQ(status.status, 200u) << status.body;
  EXPECT_EQ(json_of(status)["file_status"], "M");
  touch();
  auto diff = json_of(api_.get("/api/git/diff?uri=" + file.string()));
  EXPECT_NE(diff["diff"].get<std::string>().find("+more"), std::string::npos) << diff.dump();
  touch();
  // The commit goes through the same submodules while staging, so it gets its own check. Its
  // message must come first in recent_commits, which lists the newest commit first.
  auto committed = api_.post("/api/git/commit", {{"uri", file.string()}, {"message", "more"}});
  ASSERT_EQ(committed.status, 200u) << committed.body;
  EXPECT_EQ(json_of(committed)["recent_commits"][0]["message"], "more");
  std::vector<std::string> run;
  for (const auto& entry : fs::directory_iterator(ran)) run.push_back(entry.path().filename());
  EXPECT_TRUE(run.empty()) << "git ran " << ::testing::PrintToString(run);
}

TEST(GitConfigGuard, TurnsOffOnlyTheSettingsThatRunPrograms) {
  // No value means that the guard leaves the setting alone. The driver name is what lies between
  // the first and the last dot, so "filter.My.Driver.smudge" matches while "filter.clean", with no
  // driver, does not. Letter case is ignored, as "Protocol.EXT.Allow" shows. "required" is turned
  // off with the commands, because git treats a required filter that cannot run as an error.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"core.fsmonitor", "false"},
      {"filter.lfs.clean", ""},
      {"filter.My.Driver.smudge", ""},
      {"filter.x.process", ""},
      {"filter.x.required", "false"},
      {"gpg.program", ""},
      {"gpg.ssh.program", ""},
      {"log.showSignature", "false"},
      {"protocol.allow", "never"},
      {"protocol.file.allow", "never"},
      {"Protocol.EXT.Allow", "never"},
      {"core.filemode", std::nullopt},
      {"user.name", std::nullopt},
      {"filter.clean", std::nullopt},
      {"diff.textconv", std::nullopt},
      {"diff.external", std::nullopt},
      {"remote.origin.url", std::nullopt},
      {"protocol.version", std::nullopt},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(neutral_git_value(name), expected) << name;
  }
}

TEST_F(FilesToolsTest, PackThenUnpackGivesIdenticalBytes) {
  std::string binary;
  // 7 and 256 share no factor, so the pattern goes through all 256 byte values before it repeats.
  // Zero bytes, line feeds and carriage returns are among them, which would reveal any text
  // conversion on the way.
  for (int i = 0; i < 100000; ++i) binary.push_back(static_cast<char>(i * 7 % 256));
  write("src/data.bin", binary);
  write("src/deep/a.txt", "alpha");
  auto single = write("single.txt", "one");
  const fs::path zip = root_ / "out" / "packed.zip";
  // The sources are a folder and a single file. The folder keeps its own name in the archive and
  // the file goes to the top, three files in all. The "out" folder does not exist yet, so the pack
  // has to create it.
  auto packed =
      api_.post("/api/archive/pack", {{"sources", {(root_ / "src").string(), single.string()}},
                                      {"dest_zip_uri", "local://" + zip.string()}});
  ASSERT_EQ(packed.status, 200u) << packed.body;
  EXPECT_EQ(json_of(packed), json({{"ok", true}, {"packed_files", 3}}));

  const fs::path dest = root_ / "unpacked";
  // The inner path "/src" does not narrow the unpack: all three files are expected, including
  // single.txt, which lies outside that folder.
  auto unpacked = api_.post(
      "/api/archive/unpack",
      {{"archive_uri", "archive://" + zip.string() + "!/src"}, {"dest_dir_uri", dest.string()}});
  ASSERT_EQ(unpacked.status, 200u) << unpacked.body;
  EXPECT_EQ(json_of(unpacked)["unpacked_files"], 3);
  EXPECT_EQ(read_text(dest / "src" / "data.bin"), binary);
  EXPECT_EQ(read_text(dest / "src" / "deep" / "a.txt"), "alpha");
  EXPECT_EQ(read_text(dest / "single.txt"), "one");

  // A second unpack keeps the files unless asked to overwrite them.
  std::ofstream(dest / "single.txt") << "edited";
  auto kept = api_.post("/api/archive/unpack",
                        {{"archive_uri", zip.string()}, {"dest_dir_uri", dest.string()}});
  EXPECT_EQ(kept.status, 400u);
  EXPECT_TRUE(error_of(kept).starts_with("Destination file already exists: ")) << kept.body;
  EXPECT_EQ(read_text(dest / "single.txt"), "edited");
  auto replaced = api_.post(
      "/api/archive/unpack",
      {{"archive_uri", zip.string()}, {"dest_dir_uri", dest.string()}, {"overwrite", true}});
  EXPECT_EQ(replaced.status, 200u) << replaced.body;
  EXPECT_EQ(read_text(dest / "single.txt"), "one");
}

// Two members of one name are two files at one place: without "overwrite" the second is refused
// as existing, never silently put over the first (which would answer 2 files with 1 on disk).
TEST_F(FilesToolsTest, ASecondMemberOfTheSameNameIsRefusedAsExisting) {
  for (auto format : {FixtureFormat::zip, FixtureFormat::tar}) {
    const fs::path archive = root_ / (format == FixtureFormat::zip ? "twice.zip" : "twice.tar");
    write_fixture(archive, format,
                  {file_member("same.txt", "first"), file_member("same.txt", "second")});
    // Drops the dot of the extension, giving "twice-zip" and "twice-tar". Separate folders keep
    // the files of one format from causing the refusal in the other.
    const fs::path dest = root_ / ("twice-" + archive.extension().string().substr(1));
    auto refused = api_.post("/api/archive/unpack",
                             {{"archive_uri", archive.string()}, {"dest_dir_uri", dest.string()}});
    EXPECT_EQ(refused.status, 400u) << refused.body;
    EXPECT_EQ(error_of(refused),
              "Destination file already exists: " + (dest / "same.txt").string());
    // The refusal does not undo what came before it: the first member stays on disk. With
    // overwrite the members are applied in archive order, so the last one wins.
    EXPECT_EQ(read_text(dest / "same.txt"), "first");

    auto replaced = api_.post(
        "/api/archive/unpack",
        {{"archive_uri", archive.string()}, {"dest_dir_uri", dest.string()}, {"overwrite", true}});
    EXPECT_EQ(replaced.status, 200u) << replaced.body;
    EXPECT_EQ(read_text(dest / "same.txt"), "second");
  }
}

// A packed archive is renamed over its destination: never over the service's own files (its
// settings, its database), by any path that leads to their folders, and no folder is made there.
TEST_F(FilesToolsTest, PackNeverLandsInTheServiceFolders) {
  const fs::path config = fs::canonical(dir_.path() / "config");
  const fs::path vault = fs::canonical(api_.state().vault_dir);
  std::ofstream(config / "tessorin-store.json") << "{}";
  fs::create_directory_symlink(config, root_ / "shortcut");
  fs::create_symlink(config / "tessorin-store.json", root_ / "store-link.json");
  auto source = write("notes.txt", "mine");
  // Read before the attempts, so that the database can be compared byte for byte afterwards.
  const std::string database = read_text(vault / "catalog.db");
  // The targets cover an existing file, a new file, and a folder not yet made, reached straight,
  // through a linked folder, through a link to the file itself, and through "..": root_ is the
  // "tree" folder, so its parent leads to "config".
  const fs::path targets[] = {
      config / "tessorin-store.json",
      vault / "catalog.db",
      root_ / "shortcut" / "tessorin-store.json",
      root_ / ".." / "config" / "new.zip",
      root_ / "store-link.json",
      vault / "made" / "here.zip",
  };
  for (const fs::path& target : targets) {
    for (const std::string& uri : {target.string(), "local://" + target.string()}) {
      SCOPED_TRACE(uri);
      auto answer =
          api_.post("/api/archive/pack", {{"sources", {source.string()}}, {"dest_zip_uri", uri}});
      EXPECT_EQ(answer.status, 403u) << answer.body;
      EXPECT_NE(error_of(answer).find("service's own"), std::string::npos) << answer.body;
    }
  }
  EXPECT_EQ(read_text(config / "tessorin-store.json"), "{}");
  EXPECT_TRUE(read_text(vault / "catalog.db") == database);
  EXPECT_FALSE(fs::exists(config / "new.zip"));
  EXPECT_FALSE(fs::exists(vault / "made"));
  // The same source packed beside the tree's other files succeeds, which shows that the refusals
  // above came from the destination alone.
  auto mine = api_.post("/api/archive/pack", {{"sources", {source.string()}},
                                              {"dest_zip_uri", (root_ / "notes.zip").string()}});
  EXPECT_EQ(mine.status, 200u) << mine.body;
}

// An unpack writes nothing into the service's own folders: neither when the destination is one
// of them (straight, through a link or ".."), nor when an archive unpacked into a folder above
// them (the home folder) names a member inside one. Nothing is written before the refusal.
TEST_F(FilesToolsTest, UnpackNeverLandsInTheServiceFolders) {
  const fs::path config = fs::canonical(dir_.path() / "config");
  const fs::path vault = fs::canonical(api_.state().vault_dir);
  std::ofstream(config / "tessorin-store.json") << "{}";
  const std::string database = read_text(vault / "catalog.db");
  fs::create_directory_symlink(config, root_ / "shortcut");
  const fs::path planted = root_ / "planted.zip";
  write_fixture(planted, FixtureFormat::zip,
                {file_member("catalog.db", "forged"), file_member("tessorin-store.json", "{1}"),
                 file_member("fresh.json", "{2}")});
  // Unpacked into the folder that holds the configuration folder, these members land in it.
  const fs::path above = root_ / "above.tar";
  // The harmless member stands first on purpose. If members were checked one at a time while
  // writing, it would be on disk before the second was refused; the check for harmless.txt below
  // catches that.
  write_fixture(above, FixtureFormat::tar,
                {file_member("harmless.txt", "first"), file_member("config/fresh.json", "{3}"),
                 file_member("config/tessorin-store.json", "{4}")});
  // Gives the vault's path as seen from the temporary folder, so that a member with this prefix
  // lands in the vault when the archive is unpacked there.
  const fs::path vault_relative = fs::relative(vault, dir_.path());
  const fs::path into_vault = root_ / "into-vault.zip";
  write_fixture(into_vault, FixtureFormat::zip,
                {file_member("harmless.txt", "first"),
                 file_member((vault_relative / "catalog.db").string(), "forged")});

  struct Case {
    fs::path archive;
    fs::path dest;
  };
  const Case cases[] = {
      {planted, config},
      {planted, vault},
      {planted, root_ / "shortcut"},
      {planted, root_ / ".." / "config"},
      {planted, config / "made" / "here"},
      {above, dir_.path()},
      {into_vault, dir_.path()},
  };
  for (const Case& test : cases) {
    // Overwrite gives permission to replace files, not to enter these folders, so the answer must
    // be 403 with it and without it.
    for (bool overwrite : {false, true}) {
      SCOPED_TRACE(test.archive.filename().string() + " -> " + test.dest.string() +
                   (overwrite ? " overwrite" : ""));
      auto answer =
          api_.post("/api/archive/unpack", {{"archive_uri", test.archive.string()},
                                            {"dest_dir_uri", "local://" + test.dest.string()},
                                            {"overwrite", overwrite}});
      EXPECT_EQ(answer.status, 403u) << answer.body;
      EXPECT_NE(error_of(answer).find("service's own"), std::string::npos) << answer.body;
    }
  }
  EXPECT_EQ(read_text(config / "tessorin-store.json"), "{}");
  EXPECT_TRUE(read_text(vault / "catalog.db") == database);
  EXPECT_FALSE(fs::exists(config / "fresh.json"));
  EXPECT_FALSE(fs::exists(config / "made"));
  EXPECT_FALSE(fs::exists(dir_.path() / "harmless.txt"));

  // The same folder above them takes the members that land outside them.
  const fs::path fine = root_ / "fine.tar";
  // "configs" begins with the same letters as "config" but is another folder. It must be let
  // through, so the comparison has to go by whole path parts and not by a text prefix.
  write_fixture(fine, FixtureFormat::tar,
                {file_member("tree/sub/a.txt", "alpha"), file_member("configs/b.txt", "beta")});
  auto mine = api_.post("/api/archive/unpack",
                        {{"archive_uri", fine.string()}, {"dest_dir_uri", dir_.path().string()}});
  EXPECT_EQ(mine.status, 200u) << mine.body;
  EXPECT_EQ(read_text(root_ / "sub" / "a.txt"), "alpha");
  EXPECT_EQ(read_text(dir_.path() / "configs" / "b.txt"), "beta");
}

TEST_F(FilesToolsTest, ArchiveAttackTable) {
  const fs::path outside = dir_.path() / "outside";
  fs::create_directories(outside);
  // The file every case aims to leave unchanged. It lies outside the destination folders, and its
  // text is read again after each unpack.
  std::ofstream(outside / "victim.txt") << "keep me";
  const fs::path escaping = root_ / "escape.zip";
  write_fixture(escaping, FixtureFormat::zip, {file_member("../outside/victim.txt", "pwned")});
  const fs::path absolute = root_ / "absolute.tar";
  write_fixture(absolute, FixtureFormat::tar,
                {file_member((outside / "victim.txt").string(), "pwned")});
  const fs::path linked = root_ / "link.tar";
  // The link comes first and the file member has the same name. If the link were created, writing
  // the second member would follow it and change the victim.
  write_fixture(linked, FixtureFormat::tar,
                {link_member("victim-link", (outside / "victim.txt").string()),
                 file_member("victim-link", "pwned")});
  const fs::path through = root_ / "through.zip";
  // The member name has no ".." and is not absolute, so its text gives no reason to refuse it. The
  // trouble is on disk: "hop" is already a link in the destination, leading outside.
  write_fixture(through, FixtureFormat::zip, {file_member("hop/victim.txt", "pwned")});
  const fs::path dest = root_ / "dest";
  fs::create_directories(dest);
  fs::create_symlink(outside, dest / "hop");

  struct Case {
    json body;
    std::string error_prefix;
  };
  // Overwrite is on for the first three, so that an existing file cannot be the reason for the
  // refusal. The zero byte is built with std::string(1, '\0') because a plain literal would end
  // there; the name must be refused, not cut short at that byte.
  const Case cases[] = {
      {{{"archive_uri", escaping.string()}, {"dest_dir_uri", dest.string()}, {"overwrite", true}},
       "Unsafe archive entry path rejected: ../outside/victim.txt"},
      {{{"archive_uri", absolute.string()}, {"dest_dir_uri", dest.string()}, {"overwrite", true}},
       "Unsafe archive entry path rejected: "},
      {{{"archive_uri", through.string()}, {"dest_dir_uri", dest.string()}, {"overwrite", true}},
       ""},
      {{{"archive_uri", "ftp://h/a.zip"}, {"dest_dir_uri", dest.string()}},
       "Unsupported archive URI"},
      // core's archive location takes a missing "!/" as the archive's root: refused all the same.
      {{{"archive_uri", "archive://" + escaping.string()}, {"dest_dir_uri", dest.string()}}, ""},
      {{{"archive_uri", escaping.string()}, {"dest_dir_uri", "s3://bucket/x"}},
       "Destination must be local://"},
      {{{"archive_uri", "bogus://x"}, {"dest_dir_uri", dest.string()}}, "Invalid archive URI"},
      {{{"archive_uri", escaping.string() + std::string(1, '\0') + ".zip"},
        {"dest_dir_uri", dest.string()}},
       "Invalid archive URI"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.body.dump());
    auto answer = api_.post("/api/archive/unpack", test.body);
    EXPECT_EQ(answer.status, 400u) << answer.body;
    EXPECT_TRUE(error_of(answer).starts_with(test.error_prefix)) << answer.body;
    // Read inside the loop, so a change to the file is reported with the request that made it.
    EXPECT_EQ(read_text(outside / "victim.txt"), "keep me");
  }
  // A link member is skipped, never created, so the file member lands in the folder itself.
  auto links = api_.post("/api/archive/unpack", {{"archive_uri", linked.string()},
                                                 {"dest_dir_uri", (root_ / "dest2").string()}});
  EXPECT_EQ(links.status, 200u) << links.body;
  EXPECT_FALSE(fs::is_symlink(root_ / "dest2" / "victim-link"));
  EXPECT_EQ(read_text(outside / "victim.txt"), "keep me");

  struct PackCase {
    json body;
    std::string error;
  };
  // These errors are compared in full. The third case has no sources at all and still reports the
  // destination, so an empty list does not get a bad destination past the check.
  const PackCase packs[] = {
      {{{"sources", {"bogus://x"}}, {"dest_zip_uri", "/tmp/x.zip"}},
       "Invalid source URI: bogus://x"},
      {{{"sources", {"ftp://h/x"}}, {"dest_zip_uri", "/tmp/x.zip"}},
       "Archive pack requires local:// sources"},
      {{{"sources", json::array()}, {"dest_zip_uri", "archive:///a.zip!/b.zip"}},
       "Archive pack requires local:// destination"},
      {{{"sources", {(root_ / "missing").string()}}, {"dest_zip_uri", (root_ / "m.zip").string()}},
       "Source does not exist: " + (root_ / "missing").string()},
  };
  for (const auto& test : packs) {
    SCOPED_TRACE(test.body.dump());
    auto answer = api_.post("/api/archive/pack", test.body);
    EXPECT_EQ(answer.status, 400u);
    EXPECT_EQ(error_of(answer), test.error);
  }
}

}  // namespace
}  // namespace varmello::daemon
