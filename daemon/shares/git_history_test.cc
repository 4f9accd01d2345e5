// The Git history routes over a real repository made with the real `git`.

#include "daemon/shares/git_history.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

#include "base/file_io.h"
#include "base/process.h"
#include "base/sandbox_test_support.h"
#include "base/syscall.h"
#include "daemon/core/route_test_support.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::error_of;
using testing::json_of;

class GitHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = files_.path() / "repo";
    fs::create_directories(repo_);
    git({"init", "-q"});
    git({"config", "user.name", "Tester"});
    git({"config", "user.email", "t@example.com"});
  }
  std::string git(std::vector<std::string> args) {
    auto output =
        base::run_process({.program = "git", .args = std::move(args), .working_dir = repo_});
    EXPECT_TRUE(output && output->success())
        << (output ? output->stderr_text : output.error().to_string());
    return output ? output->stdout_text : "";
  }
  std::string commit_file(const std::string& name, const std::string& bytes,
                          const std::string& message) {
    EXPECT_TRUE(base::write_file(repo_ / name, bytes));
    git({"add", name});
    git({"commit", "-q", "-m", message});
    std::string hash = git({"rev-parse", "HEAD"});
    while (!hash.empty() && hash.back() == '\n') hash.pop_back();
    return hash;
  }
  static std::string binary_bytes() {
    std::string bytes;
    for (int round = 0; round < 4; ++round) {
      for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
    }
    bytes += "\r\n\xff\xfe\xc3";  // a CR LF pair and invalid UTF-8 at the end
    return bytes;
  }

  varmello::base::testing::TempDir config_;
  varmello::base::testing::TempDir files_;
  testing::RouteHarness api_{config_.path()};
  fs::path repo_;
};

TEST_F(GitHistoryTest, CommitHashRule) {
  const struct {
    std::string commit;
    bool accepted;
  } cases[] = {{" AbC123 ", true}, {std::string(64, 'f'), true},
               {"abc12", false},   {std::string(65, 'a'), false},
               {"HEAD", false},    {"abcdeg", false}};
  for (const auto& [commit, accepted] : cases) {
    SCOPED_TRACE(commit);
    auto checked = validate_git_hash(commit);
    EXPECT_EQ(checked.has_value(), accepted);
    if (!accepted) {
      EXPECT_EQ(checked.error().message(), "Invalid git commit hash");
    }
  }
  EXPECT_EQ(validate_git_hash(" AbC123 ").value(), "AbC123");
}

TEST_F(GitHistoryTest, LogShowAndByteExactRestoreOfTextAndBinaryFiles) {
  const std::string first_text = "első sor\r\nmásodik\tsor\n";
  const std::string first_text_commit = commit_file("notes.txt", first_text, "first\twith tab");
  const std::string first_binary_commit = commit_file("image.bin", binary_bytes(), "binary");
  commit_file("notes.txt", "changed\n", "second");
  commit_file("image.bin", "not binary any more", "binary changed");

  auto log = json_of(api_.get("/api/git/log?uri=local://" + (repo_ / "notes.txt").string()));
  ASSERT_EQ(log.size(), 2u) << log;
  EXPECT_EQ(log[0]["message"], "second");
  EXPECT_EQ(log[1]["hash"], first_text_commit);
  EXPECT_EQ(log[1]["message"], "first\twith tab");
  EXPECT_EQ(log[1]["author"], "Tester");
  EXPECT_EQ(log[1]["date"].get<std::string>().size(), 10u);
  EXPECT_EQ(json_of(api_.get("/api/git/log?uri=" + repo_.string())).size(), 4u);

  auto shown = api_.get("/api/git/show?uri=" + (repo_ / "notes.txt").string() +
                        "&commit=" + first_text_commit);
  ASSERT_EQ(shown.status, 200u) << shown.body;
  EXPECT_EQ(json_of(shown)["content"], first_text);

  for (const auto& [name, commit, bytes] :
       {std::tuple{std::string("notes.txt"), first_text_commit, first_text},
        std::tuple{std::string("image.bin"), first_binary_commit, binary_bytes()}}) {
    SCOPED_TRACE(name);
    auto restored = api_.post("/api/git/restore", {{"uri", "local://" + (repo_ / name).string()},
                                                   {"commit", " " + commit.substr(0, 10) + " "}});
    ASSERT_EQ(restored.status, 200u) << restored.body;
    EXPECT_EQ(json_of(restored), json({{"ok", true}, {"bytes", bytes.size()}}));
    EXPECT_EQ(base::read_file(repo_ / name).value(), bytes);
  }
}

// A file's history is that file's alone, whatever its name: git reads the path after "--" as a
// pattern unless told otherwise, so a file named "*.md" listed the commits of every Markdown file.
TEST_F(GitHistoryTest, LogOfAFileWhoseNameIsAPatternListsOnlyItsOwnCommits) {
  commit_file("notes.md", "n", "notes");
  commit_file("a.txt", "a", "plain a");
  for (const std::string name : {"*.md", "[ab].txt", ":(icase)A.TXT", ":!notes.md"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(base::write_file(repo_ / name, "x"));
    git({"--literal-pathspecs", "add", name});
    git({"commit", "-q", "-m", "own " + name});
    auto log = json_of(api_.get("/api/git/log?uri=" + (repo_ / name).string()));
    ASSERT_EQ(log.size(), 1u) << log;
    EXPECT_EQ(log[0]["message"], "own " + name);
  }
}

// A link to a tracked file stays a link; the file it names gets the old bytes.
TEST_F(GitHistoryTest, RestoreThroughALinkKeepsTheLink) {
  const std::string first = commit_file("real.txt", "old\n", "one");
  commit_file("real.txt", "new\n", "two");
  fs::create_symlink(repo_ / "real.txt", files_.path() / "alias.txt");
  auto restored = api_.post("/api/git/restore",
                            {{"uri", (files_.path() / "alias.txt").string()}, {"commit", first}});
  // The link lies outside the repository: git runs in the link's folder and finds none.
  EXPECT_EQ(restored.status, 400u);
  fs::create_symlink(repo_ / "real.txt", repo_ / "inside.txt");
  restored =
      api_.post("/api/git/restore", {{"uri", (repo_ / "inside.txt").string()}, {"commit", first}});
  ASSERT_EQ(restored.status, 200u) << restored.body;
  EXPECT_TRUE(fs::is_symlink(repo_ / "inside.txt"));
  EXPECT_EQ(base::read_file(repo_ / "real.txt").value(), "old\n");
}

TEST_F(GitHistoryTest, Refusals) {
  const std::string commit = commit_file("a.txt", "a", "one");
  ASSERT_TRUE(base::write_file(files_.path() / "outside.txt", "o"));
  const struct {
    std::string uri;
    std::string commit;
    std::string error;
  } cases[] = {
      {(repo_ / "a.txt").string(), "HEAD", "Invalid git commit hash"},
      {"sftp://host/a.txt", commit, "Git requires a local:// path"},
      {(files_.path() / "outside.txt").string(), commit, "Not inside a Git repository"},
      {repo_.string(), commit, "URI must point to a file inside the Git repository"},
      {(repo_ / "a.txt").string(), std::string(40, 'a'), "git show failed: "},
  };
  for (const auto& [uri, revision, error] : cases) {
    SCOPED_TRACE(uri + " " + revision);
    auto response = api_.post("/api/git/restore", {{"uri", uri}, {"commit", revision}});
    EXPECT_EQ(response.status, 400u);
    EXPECT_TRUE(error_of(response).starts_with(error)) << error_of(response);
  }
  EXPECT_EQ(base::read_file(repo_ / "a.txt").value(), "a");
  EXPECT_EQ(api_.get("/api/git/show?uri=" + (repo_ / "a.txt").string()).status, 400u);
}

// A partial clone leaves file contents out and fetches a missing one from its "promisor" remote
// when a show needs it, through the program its own settings name: an upload-pack command for a
// remote on the disk, an ssh command for one elsewhere, even with the file transport allowed in
// its settings. Showing or restoring an old revision of such a repository runs neither and
// fetches nothing.
TEST_F(GitHistoryTest, APartialCloneFetchesNothingThroughProgramsItsSettingsName) {
  const std::string commit = commit_file("a.txt", "old\n", "one");
  std::string blob = git({"rev-parse", commit + ":a.txt"});
  while (!blob.empty() && blob.back() == '\n') blob.pop_back();
  commit_file("a.txt", "new\n", "two");
  ASSERT_TRUE(fs::remove(repo_ / ".git/objects" / blob.substr(0, 2) / blob.substr(2)));
  const fs::path ran = files_.path() / "ran";
  fs::create_directories(ran);
  const auto marker = [&](const std::string& name) {
    return "touch '" + (ran / name).string() + "'; false";
  };
  git({"config", "core.repositoryformatversion", "1"});
  git({"config", "extensions.partialClone", "origin"});
  git({"config", "remote.origin.promisor", "true"});
  git({"config", "protocol.file.allow", "always"});
  git({"config", "protocol.ssh.allow", "always"});
  const struct {
    std::string url;
    std::string setting;
    std::string program;
  } remotes[] = {
      {(files_.path() / "elsewhere").string(), "remote.origin.uploadpack", "upload-pack"},
      {"ssh://example.invalid/repo", "core.sshCommand", "ssh"},
  };
  for (const auto& [url, setting, program] : remotes) {
    SCOPED_TRACE(url);
    git({"config", "remote.origin.url", url});
    git({"config", setting, marker(program)});
    const std::string file = (repo_ / "a.txt").string();
    EXPECT_EQ(api_.get("/api/git/show?uri=" + file + "&commit=" + commit).status, 400u);
    EXPECT_EQ(api_.post("/api/git/restore", {{"uri", file}, {"commit", commit}}).status, 400u);
    EXPECT_EQ(base::read_file(repo_ / "a.txt").value(), "new\n");
  }
  std::vector<std::string> run;
  for (const auto& entry : fs::directory_iterator(ran)) run.push_back(entry.path().filename());
  EXPECT_TRUE(run.empty()) << "git ran " << ::testing::PrintToString(run);
}

// Restoring a private file never puts its old text where others could open it: the file
// written beside it is watched from its creation, and the restored file keeps its own mode.
TEST_F(GitHistoryTest, RestoringAPrivateFileNeverExposesItsText) {
  const std::string old_text(32 * 1'048'576, 'p');
  const std::string commit = commit_file("secret.txt", old_text, "secret");
  ASSERT_TRUE(base::write_file(repo_ / "secret.txt", "changed"));
  ::chmod((repo_ / "secret.txt").c_str(), 0600);
  const mode_t mask = ::umask(022);
  base::UniqueFd watch(::inotify_init1(IN_CLOEXEC));
  ASSERT_TRUE(watch.valid());
  ASSERT_GE(::inotify_add_watch(watch.get(), repo_.c_str(), IN_CREATE), 0);
  auto restored = std::async(std::launch::async, [&] {
    return api_.post("/api/git/restore",
                     {{"uri", (repo_ / "secret.txt").string()}, {"commit", commit}});
  });
  alignas(struct inotify_event) char buffer[4096];
  std::optional<mode_t> seen;
  // Until the temporary file is seen or the restore has answered (then every event is in).
  while (!seen) {
    const bool answered = restored.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    pollfd ready{.fd = watch.get(), .events = POLLIN, .revents = 0};
    if (::poll(&ready, 1, answered ? 0 : 50) <= 0) {
      if (answered) break;
      continue;
    }
    ssize_t got = ::read(watch.get(), buffer, sizeof buffer);
    ASSERT_GT(got, 0);
    for (char* at = buffer; at < buffer + got;) {
      auto* event = reinterpret_cast<struct inotify_event*>(at);
      at += sizeof(struct inotify_event) + event->len;
      struct stat info {};
      const std::string_view name = event->len > 0 ? event->name : "";
      if (name.starts_with("secret.txt.") && name.ends_with(".tmp") &&
          ::stat((repo_ / name).c_str(), &info) == 0) {
        seen = info.st_mode & 0777;
      }
    }
  }
  auto answer = restored.get();
  ::umask(mask);
  EXPECT_EQ(json_of(answer)["bytes"], old_text.size()) << answer.body;
  // Seen unless the whole write ran between two looks (its 32 MiB make that rare).
  if (seen) {
    EXPECT_EQ(*seen, 0600u);
  }
  EXPECT_EQ(fs::status(repo_ / "secret.txt").permissions(), static_cast<fs::perms>(0600));
  EXPECT_EQ(fs::file_size(repo_ / "secret.txt"), old_text.size());
}

// An old text put back never runs with the owner's or the group's rights: the file keeps its
// permission and sticky bits and loses set-user-id and set-group-id, as a write into it would.
TEST_F(GitHistoryTest, RestoringOverASetIdFileDropsSetUserAndSetGroupId) {
  const std::string commit = commit_file("tool.sh", "#!/bin/sh\necho old\n", "tool");
  for (const auto& [before, after] :
       {std::pair<mode_t, mode_t>{04755, 0755}, {02750, 0750}, {06775, 0775}, {01700, 01700}}) {
    ASSERT_TRUE(base::write_file(repo_ / "tool.sh", "changed"));
    ASSERT_EQ(::chmod((repo_ / "tool.sh").c_str(), before), 0);
    auto restored =
        api_.post("/api/git/restore", {{"uri", (repo_ / "tool.sh").string()}, {"commit", commit}});
    ASSERT_EQ(restored.status, 200u) << restored.body;
    struct stat info {};
    ASSERT_EQ(::stat((repo_ / "tool.sh").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, after) << std::oct << "mode before " << before;
    EXPECT_EQ(base::read_file(repo_ / "tool.sh").value(), "#!/bin/sh\necho old\n");
  }
}

// A restore never writes the service's own files. A tracked file that is now a link into its
// folders leads out of the repository and is refused as such; a repository that holds the
// configuration folder (a home folder kept in Git) tracks the settings and the database
// themselves, and restoring one of them put an old copy over the live file. Both are left as
// they are, and the user's own files are restored as before.
TEST_F(GitHistoryTest, RestoreNeverWritesTheServiceFiles) {
  const fs::path config = fs::canonical(config_.path());
  const fs::path database = fs::canonical(api_.state().vault_dir) / "catalog.db";
  ASSERT_TRUE(base::write_file(config / "partners.json", "{}"));

  const std::string commit = commit_file("notes.txt", "planted\n", "one");
  const std::string mine_commit = commit_file("mine.txt", "old\n", "two");
  ASSERT_TRUE(base::write_file(repo_ / "mine.txt", "new\n"));
  const std::string stored_database = base::read_file(database).value();
  for (const fs::path& leads_to : {database, config / "partners.json"}) {
    SCOPED_TRACE(leads_to.string());
    fs::remove(repo_ / "notes.txt");
    fs::create_symlink(leads_to, repo_ / "notes.txt");
    auto refused = api_.post("/api/git/restore",
                             {{"uri", (repo_ / "notes.txt").string()}, {"commit", commit}});
    EXPECT_GE(refused.status, 400u) << refused.body;
  }
  EXPECT_TRUE(base::read_file(database).value() == stored_database);
  EXPECT_EQ(base::read_file(config / "partners.json").value(), "{}");

  const auto git_in_config = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-c", "user.name=T", "-c", "user.email=t@example.com"});
    auto output =
        base::run_process({.program = "git", .args = std::move(args), .working_dir = config});
    EXPECT_TRUE(output && output->success())
        << (output ? output->stderr_text : output.error().to_string());
    std::string text = output ? output->stdout_text : std::string();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  };
  git_in_config({"init", "-q"});
  git_in_config({"add", "partners.json", "vault/catalog.db"});
  git_in_config({"commit", "-q", "-m", "settings"});
  const std::string settings_commit = git_in_config({"rev-parse", "HEAD"});
  ASSERT_TRUE(base::write_file(config / "partners.json", "{\"grants\":[1]}"));
  ASSERT_TRUE(base::write_file(config / "mine.txt", "new\n"));
  git_in_config({"add", "mine.txt"});
  git_in_config({"commit", "-q", "-m", "mine"});
  const std::string database_now = base::read_file(database).value();
  for (const fs::path& file : {config / "partners.json", database}) {
    SCOPED_TRACE(file.string());
    for (const std::string& uri : {file.string(), "local://" + file.string()}) {
      auto refused = api_.post("/api/git/restore", {{"uri", uri}, {"commit", settings_commit}});
      EXPECT_EQ(refused.status, 403u) << refused.body;
      EXPECT_NE(error_of(refused).find("service's own"), std::string::npos) << refused.body;
    }
  }
  EXPECT_EQ(base::read_file(config / "partners.json").value(), "{\"grants\":[1]}");
  EXPECT_TRUE(base::read_file(database).value() == database_now);

  auto mine = api_.post("/api/git/restore",
                        {{"uri", (repo_ / "mine.txt").string()}, {"commit", mine_commit}});
  EXPECT_EQ(mine.status, 200u) << mine.body;
  EXPECT_EQ(base::read_file(repo_ / "mine.txt").value(), "old\n");
}

}  // namespace
}  // namespace varmello::daemon
