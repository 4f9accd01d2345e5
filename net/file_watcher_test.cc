#include "net/file_watcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/eventually_test_support.h"
#include "base/ids.h"
#include "base/sandbox_test_support.h"

namespace varmello::net {
namespace {

namespace fs = std::filesystem;
using base::testing::eventually;

// Collects every report the watcher makes, for the test thread to look at.
class Recorder {
 public:
  WatchCallback callback() {
    return [this](base::Result<WatchEvent> report) {
      std::lock_guard lock(mutex_);
      if (report) {
        events_.push_back(std::move(*report));
      } else {
        errors_.push_back(report.error().to_string());
      }
    };
  }
  bool saw(WatchEventKind kind, std::vector<fs::path> paths) const {
    std::lock_guard lock(mutex_);
    return std::any_of(events_.begin(), events_.end(), [&](const WatchEvent& event) {
      return event.kind == kind && event.paths == paths;
    });
  }
  bool saw_any_of_path(const fs::path& path) const {
    std::lock_guard lock(mutex_);
    return std::any_of(events_.begin(), events_.end(), [&](const WatchEvent& event) {
      return event.kind != WatchEventKind::access &&
             std::find(event.paths.begin(), event.paths.end(), path) != event.paths.end();
    });
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return events_.size() + errors_.size();
  }
  std::vector<std::string> errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
  }
  std::string dump() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& event : events_) {
      out += std::string(watch_event_kind_name(event.kind));
      for (const auto& path : event.paths) out += " " + path.string();
      out += "\n";
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<WatchEvent> events_;
  std::vector<std::string> errors_;
};

class FileWatcherTest : public varmello::base::testing::SandboxedTest {
 protected:
  void write(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }
  std::unique_ptr<FileWatcher> start(WatcherOptions options = {}) {
    auto watcher = FileWatcher::create(recorder_.callback(), options);
    EXPECT_TRUE(watcher) << watcher.error();
    auto watched = (*watcher)->watch_recursive(root());
    EXPECT_TRUE(watched) << watched.error();
    return std::move(*watcher);
  }

  Recorder recorder_;
};

TEST_F(FileWatcherTest, ReportsCreationChangeAndRemovalOfFiles) {
  fs::create_directories(root() / "a" / "b");
  auto watcher = start();
  EXPECT_EQ(watcher->watched_folder_count(), 3u);

  fs::path file = root() / "a" / "b" / "note.txt";
  write(file, "one");
  ASSERT_TRUE(eventually([&] { return recorder_.saw(WatchEventKind::create, {file}); }))
      << recorder_.dump();
  ASSERT_TRUE(eventually([&] { return recorder_.saw(WatchEventKind::modify, {file}); }))
      << recorder_.dump();
  fs::remove(file);
  ASSERT_TRUE(eventually([&] { return recorder_.saw(WatchEventKind::remove, {file}); }))
      << recorder_.dump();
}

TEST_F(FileWatcherTest, ReadingAFileIsAnAccessEventOnly) {
  fs::path file = root() / "read-me.txt";
  write(file, "content");
  auto watcher = start();
  { std::ifstream(file) >> std::noskipws; }
  std::string content;
  std::ifstream in(file);
  std::getline(in, content);
  in.close();
  ASSERT_TRUE(eventually([&] { return recorder_.saw(WatchEventKind::access, {file}); }));
  EXPECT_FALSE(recorder_.saw_any_of_path(file)) << recorder_.dump();
}

TEST_F(FileWatcherTest, WatchesFoldersMadeLaterAndReportsWhatTheyAlreadyHold) {
  auto watcher = start();
  // A whole tree appears at once (made elsewhere and moved in), then a file inside it changes.
  fs::path outside = root().string() + "-outside";
  fs::create_directories(outside / "deep" / "er");
  write(outside / "deep" / "er" / "early.txt", "x");
  fs::rename(outside, root() / "moved-in");
  fs::path early = root() / "moved-in" / "deep" / "er" / "early.txt";
  ASSERT_TRUE(eventually([&] { return recorder_.saw(WatchEventKind::create, {early}); }))
      << recorder_.dump();
  ASSERT_TRUE(eventually([&] { return watcher->watched_folder_count() == 4u; }));

  fs::path late = root() / "moved-in" / "deep" / "late.txt";
  write(late, "y");
  ASSERT_TRUE(eventually([&] { return recorder_.saw(WatchEventKind::create, {late}); }))
      << recorder_.dump();

  // A folder made in place, with a file written into it at once.
  fs::create_directory(root() / "fresh");
  write(root() / "fresh" / "quick.txt", "z");
  ASSERT_TRUE(eventually([&] { return recorder_.saw_any_of_path(root() / "fresh" / "quick.txt"); }))
      << recorder_.dump();
}

TEST_F(FileWatcherTest, RenamesCarryBothNamesAndRenamedFoldersKeepTheirNewPaths) {
  fs::create_directories(root() / "old");
  write(root() / "file.txt", "x");
  auto watcher = start();

  fs::rename(root() / "file.txt", root() / "old" / "file2.txt");
  ASSERT_TRUE(eventually([&] {
    return recorder_.saw(WatchEventKind::rename,
                         {root() / "file.txt", root() / "old" / "file2.txt"});
  })) << recorder_.dump();

  fs::rename(root() / "old", root() / "new");
  ASSERT_TRUE(eventually([&] {
    return recorder_.saw(WatchEventKind::rename, {root() / "old", root() / "new"});
  })) << recorder_.dump();
  write(root() / "new" / "inside.txt", "y");
  ASSERT_TRUE(eventually([&] {
    return recorder_.saw(WatchEventKind::create, {root() / "new" / "inside.txt"});
  })) << recorder_.dump();
}

TEST_F(FileWatcherTest, AFolderMovedOutIsNoLongerWatched) {
  fs::create_directories(root() / "leaving" / "sub");
  auto watcher = start();
  EXPECT_EQ(watcher->watched_folder_count(), 3u);
  fs::path away = root().string() + "-away";
  fs::rename(root() / "leaving", away);
  ASSERT_TRUE(eventually([&] { return watcher->watched_folder_count() == 1u; }));
  write(away / "sub" / "after.txt", "x");
  write(root() / "marker.txt", "m");
  ASSERT_TRUE(eventually([&] { return recorder_.saw_any_of_path(root() / "marker.txt"); }));
  EXPECT_FALSE(recorder_.saw_any_of_path(away / "sub" / "after.txt")) << recorder_.dump();
  fs::remove_all(away);
}

TEST_F(FileWatcherTest, SymbolicLinksToFoldersFollowOrNotAndLoopsEnd) {
  fs::path target = root().string() + "-target";
  fs::create_directories(target);
  fs::create_directory_symlink(target, root() / "link");
  fs::create_directory_symlink(root(), root() / "loop");  // a link back to the root itself

  {
    auto watcher = start();
    EXPECT_EQ(watcher->watched_folder_count(), 2u);  // the root and the linked folder
  }
  {
    Recorder other;
    auto watcher = FileWatcher::create(other.callback(), {FollowSymlinks::no});
    ASSERT_TRUE(watcher);
    ASSERT_TRUE((*watcher)->watch_recursive(root()));
    EXPECT_EQ((*watcher)->watched_folder_count(), 1u);
  }
  fs::remove_all(target);
}

// The kernel's queue holds a bounded number of events; a burst larger than that, made while the
// reader is held up, is dropped. Folders made in the burst have no watch yet: after the report to
// look again, changes inside them are still reported.
TEST_F(FileWatcherTest, AfterTheQueueOverflowsFoldersMadeInTheBurstAreWatched) {
  std::size_t queue = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queue;
  if (queue > 200'000) GTEST_SKIP() << "the kernel's event queue holds " << queue << " events";

  // The first report holds the reader until the burst is made.
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false, released = false;
  auto gated = [&, record = recorder_.callback()](base::Result<WatchEvent> report) {
    {
      std::unique_lock lock(mutex);
      if (!held) {
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
      }
    }
    record(std::move(report));
  };
  WatcherOptions options;
  options.report_access = false;
  auto watcher = FileWatcher::create(gated, options);
  ASSERT_TRUE(watcher) << watcher.error();
  ASSERT_TRUE((*watcher)->watch_recursive(root()));

  write(root() / "first.txt", "x");
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return held; }));
  }
  for (std::size_t i = 0; i < queue + 100; ++i) write(root() / ("f" + std::to_string(i)), "");
  fs::create_directories(root() / "made-in-burst" / "deeper");
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  ASSERT_TRUE(eventually([&] { return recorder_.saw(WatchEventKind::rescan, {root()}); }))
      << recorder_.dump();

  fs::path after = root() / "made-in-burst" / "deeper" / "after.txt";
  write(after, "y");
  ASSERT_TRUE(eventually([&] { return recorder_.saw_any_of_path(after); })) << recorder_.dump();
  EXPECT_EQ((*watcher)->watched_folder_count(), 3u);
}

// A watched root that goes away (removed, moved away, replaced by a file) is watched again once
// a folder is back at its path; what happens in a folder moved away is not reported under the
// root's name.
TEST_F(FileWatcherTest, ARootThatGoesAwayIsWatchedAgainWhenItComesBack) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& synced, const fs::path& away)> take_away;
  };
  const std::vector<Case> cases = {
      {"removed", [](const fs::path& synced, const fs::path&) { fs::remove_all(synced); }},
      {"moved away",
       [](const fs::path& synced, const fs::path& away) { fs::rename(synced, away); }},
      {"replaced by a file",
       [this](const fs::path& synced, const fs::path&) {
         fs::remove_all(synced);
         write(synced, "not a folder");
       }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Recorder recorder;
    fs::path synced = root() / "synced", away = root() / "away";
    fs::create_directories(synced / "sub");
    auto watcher = FileWatcher::create(recorder.callback());
    ASSERT_TRUE(watcher) << watcher.error();
    ASSERT_TRUE((*watcher)->watch_recursive(synced));

    test.take_away(synced, away);
    ASSERT_TRUE(eventually([&] { return (*watcher)->watched_folder_count() == 0u; }))
        << recorder.dump();
    if (fs::exists(away)) write(away / "sub" / "stray.txt", "x");

    fs::remove(synced);  // the file, in the third case
    fs::create_directories(synced);
    fs::path back = synced / "back.txt";
    write(back, "y");
    ASSERT_TRUE(eventually([&] { return recorder.saw_any_of_path(back); })) << recorder.dump();
    write(synced / "later.txt", "z");
    ASSERT_TRUE(eventually([&] {
      return recorder.saw(WatchEventKind::create, {synced / "later.txt"});
    })) << recorder.dump();
    EXPECT_FALSE(recorder.saw_any_of_path(synced / "sub" / "stray.txt")) << recorder.dump();
    watcher->reset();
    fs::remove_all(synced);
    fs::remove_all(away);
  }
}

// A file system unmounted inside the tree or at a root ends its watches; the folders it covered
// are watched in their place. Mounting needs a mount namespace of the test's own (so the root
// user): the check runs in a child process that makes one.
TEST_F(FileWatcherTest, AfterAnUnmountTheUncoveredFoldersAreWatched) {
  fs::path synced = root() / "synced", drive = root() / "drive";
  fs::create_directories(synced / "mnt");
  fs::create_directories(drive);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", (synced / "mnt").c_str(), "tmpfs", 0, nullptr) != 0 ||
        ::mount("tmpfs", drive.c_str(), "tmpfs", 0, nullptr) != 0) {
      ::_exit(77);
    }
    Recorder recorder;
    auto watcher = FileWatcher::create(recorder.callback());
    if (!watcher || !(*watcher)->watch_recursive(synced) || !(*watcher)->watch_recursive(drive))
      ::_exit(2);
    if (::umount((synced / "mnt").c_str()) != 0) ::_exit(3);
    if (!eventually([&] { return recorder.saw(WatchEventKind::rescan, {synced / "mnt"}); }))
      ::_exit(4);
    write(synced / "mnt" / "under.txt", "x");
    if (!eventually(
            [&] { return recorder.saw(WatchEventKind::create, {synced / "mnt" / "under.txt"}); }))
      ::_exit(5);
    if (::umount(drive.c_str()) != 0) ::_exit(6);
    if (!eventually([&] { return recorder.saw(WatchEventKind::rescan, {drive}); })) ::_exit(7);
    write(drive / "bare.txt", "y");
    if (!eventually([&] { return recorder.saw_any_of_path(drive / "bare.txt"); })) ::_exit(8);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace of our own (not root?)";
  // 4, 5: the folder under the unmounted file system; 7, 8: the unmounted root.
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed at step " << WEXITSTATUS(status);
}

// Runs `check` in a child process inside a user namespace of its own whose inotify limits are
// `limits` (pairs of a file under /proc/sys/user and its value), so that the machine's own limits
// are left alone. The child's exit code: 0 when `check` held, 77 when no such namespace could be
// made here, 1 otherwise.
int in_limited_namespace(const std::vector<std::pair<std::string, std::string>>& limits,
                         const std::function<bool()>& check) {
  std::string uid_map = "0 " + std::to_string(::getuid()) + " 1";
  std::string gid_map = "0 " + std::to_string(::getgid()) + " 1";
  pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    auto put = [](const std::string& path, const std::string& text) {
      int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      bool written =
          fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) ::close(fd);
      return written;
    };
    if (::unshare(CLONE_NEWUSER) != 0 || !put("/proc/self/setgroups", "deny") ||
        !put("/proc/self/uid_map", uid_map) || !put("/proc/self/gid_map", gid_map)) {
      ::_exit(77);
    }
    for (const auto& [name, value] : limits) {
      if (!put("/proc/sys/user/" + name, value)) ::_exit(77);
    }
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Running out of the system's inotify watches or instances is said in those words (the
// system's own text for them speaks of disk space and open files), and names the setting.
TEST_F(FileWatcherTest, RunningOutOfWatchesOrInstancesSaysWhichLimitIsReached) {
  fs::create_directories(root() / "a" / "b");
  int result = in_limited_namespace({{"max_inotify_watches", "2"}}, [&] {
    Recorder recorder;
    auto watcher = FileWatcher::create(recorder.callback());
    if (!watcher) return false;
    // The root and "a" are watched, "a/b" is one too many.
    auto watched = (*watcher)->watch_recursive(root());
    if (watched) return false;
    std::string text = watched.error().to_string();
    std::fprintf(stderr, "at start: %s\n", text.c_str());
    if (text.find("max_user_watches") == std::string::npos) return false;
    // Room for one more: a folder made later is watched, the next one is refused.
    fs::remove_all(root() / "a" / "b");
    if (!eventually([&] { return (*watcher)->watched_folder_count() == 2; })) return false;
    fs::create_directory(root() / "c");
    if (!eventually([&] { return !recorder.errors().empty(); })) return false;
    std::string later = recorder.errors().front();
    std::fprintf(stderr, "later: %s\n", later.c_str());
    // Not to be taken for a full disk by the layers above.
    return later.find("max_user_watches") != std::string::npos &&
           later.find("(os error 28)") == std::string::npos;
  });
  if (result == 77) GTEST_SKIP() << "no user namespace of our own here";
  EXPECT_EQ(result, 0);

  result = in_limited_namespace({{"max_inotify_instances", "0"}}, [&] {
    auto watcher = FileWatcher::create([](base::Result<WatchEvent>) {});
    if (watcher) return false;
    std::string text = watcher.error().to_string();
    std::fprintf(stderr, "create: %s\n", text.c_str());
    return text.find("max_user_instances") != std::string::npos;
  });
  EXPECT_EQ(result, 0);
}

// A flush answers for everything saved before it, however far behind the reader runs: here the
// reader is held in the callback of the first report while 200 more files are saved, and the
// flush asked then returns only once all of them are reported.
TEST_F(FileWatcherTest, AFlushReturnsOnceEverySaveBeforeItIsReported) {
  std::mutex gate_mutex;
  std::condition_variable gate_changed;
  bool reader_held = false;
  bool gate_open = false;
  WatchCallback record = recorder_.callback();
  auto watcher = FileWatcher::create([&](base::Result<WatchEvent> report) {
    {
      std::unique_lock lock(gate_mutex);
      reader_held = true;
      gate_changed.notify_all();
      gate_changed.wait(lock, [&] { return gate_open; });
    }
    record(std::move(report));
  });
  ASSERT_TRUE(watcher) << watcher.error();
  ASSERT_TRUE((*watcher)->watch_recursive(root()));

  write(root() / "first.txt", "1");
  {
    std::unique_lock lock(gate_mutex);
    ASSERT_TRUE(gate_changed.wait_for(lock, std::chrono::seconds(30), [&] { return reader_held; }));
  }
  std::vector<fs::path> saved;
  for (int i = 0; i < 200; ++i) {
    saved.push_back(root() / ("file-" + std::to_string(i) + ".txt"));
    write(saved.back(), "content");
  }
  std::thread opener([&] {
    std::lock_guard lock(gate_mutex);
    gate_open = true;
    gate_changed.notify_all();
  });
  (*watcher)->flush();
  opener.join();
  for (const fs::path& file : saved) {
    EXPECT_TRUE(recorder_.saw_any_of_path(file)) << file << " was not reported by the flush";
  }
  // With nothing queued, and from several threads at once, a flush returns as well.
  std::vector<std::thread> flushing;
  for (int i = 0; i < 4; ++i) flushing.emplace_back([&] { (*watcher)->flush(); });
  for (std::thread& thread : flushing) thread.join();
}

TEST_F(FileWatcherTest, NoReportAfterTheWatcherIsGoneAndAMissingRootFails) {
  auto watcher = start();
  auto missing = watcher->watch_recursive(root() / "does-not-exist");
  EXPECT_FALSE(missing);
  watcher.reset();
  std::size_t before = recorder_.count();
  write(root() / "late.txt", "x");
  // The destructor joined the reader thread, so nothing can report from here on.
  EXPECT_EQ(recorder_.count(), before);
}

}  // namespace
}  // namespace varmello::net
