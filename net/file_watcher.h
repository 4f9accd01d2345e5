#pragma once
// A recursive file-system watcher over inotify. It watches every folder below the roots it is
// given, adds folders created or moved in later, and hands each change to a callback on a thread
// of its own. The callback must be quick (hand the change on, do not work in it) and must not
// destroy the watcher.
//
// When the kernel drops events (its queue overflowed) the watcher reports a rescan of its roots
// and watches again the whole tree as it is now. A root that goes away (removed, moved away,
// unmounted, replaced by a file) is looked for twice a second and watched again, with a rescan
// report, once a folder is back at its path. A folder it cannot watch (no watch left, no access)
// reaches the callback as an error: changes inside it go unreported.
//
//   auto watcher = FileWatcher::create([](base::Result<WatchEvent> report) { ... });
//   if (!watcher) return base::Error::io("Failed to start filesystem
//   watcher").with_cause(watcher.error()); TRY((*watcher)->watch_recursive(folder));
//   ...  // destroying the watcher stops it; no callback runs after the destructor returns

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace varmello::net {

enum class WatchEventKind {
  access,  // opened, read or closed (also a close after writing: the writing came as modify)
  create,
  modify,  // content or metadata changed
  remove,
  rename,  // paths: the old name then the new one when both are inside the watched tree
  rescan,  // events were dropped (queue overflow: paths are the roots) or a watch came back
           // (a root returned, a file system unmounted: that folder); look again
};

std::string_view watch_event_kind_name(WatchEventKind kind);

struct WatchEvent {
  WatchEventKind kind = WatchEventKind::modify;
  std::vector<std::filesystem::path> paths;  // absolute, under a watched root
};

using WatchCallback = std::function<void(base::Result<WatchEvent>)>;

enum class FollowSymlinks { yes, no };

struct WatcherOptions {
  // Whether symbolic links to folders inside the tree are watched as folders. A folder reached
  // twice (a link loop, two links to one folder) is watched once.
  FollowSymlinks follow_symlinks = FollowSymlinks::yes;
  // Whether opening, reading and closing files is reported (`WatchEventKind::access`). A caller
  // that only cares about changes turns it off: every read of a watched file otherwise wakes the
  // watcher's thread several times.
  bool report_access = true;
};

class FileWatcher {
 public:
  static base::Result<std::unique_ptr<FileWatcher>> create(WatchCallback callback,
                                                           WatcherOptions options = {});
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // Watches `root` and every folder below it. Folders that cannot be read are skipped (a report
  // of them reaches the callback as an error); running out of the system's watch budget fails.
  base::Result<void> watch_recursive(const std::filesystem::path& root);

  // Returns once every change the kernel had queued for the watched folders when it was called
  // has reached the callback, however far behind the reader thread ran: a command that follows
  // a save (the user's "sync now") then finds the save reported. Blocks the caller for as long
  // as those reports take (run it off an io thread); returns at once when the watcher has
  // stopped.
  void flush();

  // The number of folders watched now (for tests and diagnostics).
  std::size_t watched_folder_count() const;

 private:
  struct Impl;
  explicit FileWatcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace varmello::net
