// An engine whose watcher cannot watch every folder (the system's budget of watches is spent)
// still finds the changes made in the folders it could not watch: it scans at every round
// instead of giving an earlier scan again.
//
// The budget is made small in a user namespace of the child engine's own (the limit of watches
// is kept per user namespace), so the machine's own limits are left alone.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/eventually_test_support.h"
#include "base/file_io.h"
#include "sync/config/sync_key.h"
#include "sync/engine/engine_test_support.h"
#include "sync/engine/state.h"

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;
using base::testing::eventually;
using namespace std::chrono_literals;

// Writes `text` to the file at `path` (in a child between fork and exec: no allocation).
bool put(const char* path, const char* text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t length = static_cast<ssize_t>(std::char_traits<char>::length(text));
  bool written = ::write(fd, text, static_cast<std::size_t>(length)) == length;
  ::close(fd);
  return written;
}

// The child engine, run in a user namespace of its own whose budget of inotify watches is
// `watches`. Its standard input is a pipe: closing it stops the engine.
class LimitedEngine {
 public:
  // Empty when started; else why the namespace could not be made (the test is skipped then).
  std::string start(const std::vector<std::string>& args, int watches) {
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::string uid_map = "0 " + std::to_string(::getuid()) + " 1";
    std::string gid_map = "0 " + std::to_string(::getgid()) + " 1";
    std::string limit = std::to_string(watches);
    int input[2], report[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) return "pipe";
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only system calls from here to exec: the parent has other threads.
      const char* failed = nullptr;
      if (::unshare(CLONE_NEWUSER) != 0) {
        failed = "unshare(CLONE_NEWUSER)";
      } else if (!put("/proc/self/setgroups", "deny") ||
                 !put("/proc/self/uid_map", uid_map.c_str()) ||
                 !put("/proc/self/gid_map", gid_map.c_str())) {
        failed = "the namespace's user map";
      } else if (!put("/proc/sys/user/max_inotify_watches", limit.c_str())) {
        failed = "/proc/sys/user/max_inotify_watches";
      } else if (::dup2(input[0], 0) < 0) {
        failed = "dup2";
      } else {
        ::execv(argv[0], argv.data());
        failed = "exec";
      }
      (void)::write(report[1], failed, std::char_traits<char>::length(failed));
      ::_exit(127);
    }
    ::close(input[0]);
    ::close(report[1]);
    stdin_fd_ = input[1];
    char reason[128] = {};
    ssize_t got = ::read(report[0], reason, sizeof(reason) - 1);
    ::close(report[0]);
    if (got > 0) {
      stop();
      return std::string("could not set up ") + reason;
    }
    return {};
  }
  void stop() {
    if (pid_ <= 0) return;
    ::close(stdin_fd_);
    if (!eventually([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 30s)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  ~LimitedEngine() { stop(); }

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
};

class EngineWatchLimitTest : public test_support::EngineSandboxTest {};

TEST_F(EngineWatchLimitTest, ChangesInAFolderThatCouldNotBeWatchedAreFoundByTheNextRound) {
  fs::path settings = root() / "settings", folder = root() / "folder";
  write(folder / "kept" / "old.txt", "old");
  fs::path state_file = settings / "state.json";
  auto recorded = [&](const std::string& relative) {
    auto state = SyncState::load(state_file);
    return state && state->entries.contains(relative) && is_present(state->entries.at(relative));
  };

  // Two watches: the sync folder and "kept"; a folder made later cannot be watched.
  LimitedEngine engine;
  std::string skipped = engine.start({SYNC_ENGINE_CHILD, settings.native(), folder.native(),
                                      generate_sync_key(), "limited", (root() / "book").native()},
                                     2);
  if (!skipped.empty()) GTEST_SKIP() << skipped;
  ASSERT_TRUE(eventually([&] { return recorded("kept/old.txt"); }, 30s));

  // The new folder's own creation is reported by the folder above it; what is written into it
  // afterwards is not, since it has no watch.
  write(folder / "unwatched" / "first.txt", "1");
  ASSERT_TRUE(eventually([&] { return recorded("unwatched/first.txt"); }, 30s));
  write(folder / "unwatched" / "second.txt", "2");
  EXPECT_TRUE(eventually([&] { return recorded("unwatched/second.txt"); }, 30s))
      << "a change in a folder the watcher could not watch was not seen by the rounds";

  // The watched folders are still reported as before.
  write(folder / "kept" / "new.txt", "new");
  EXPECT_TRUE(eventually([&] { return recorded("kept/new.txt"); }, 30s));
  engine.stop();
}

}  // namespace
}  // namespace varmello::sync
