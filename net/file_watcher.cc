#include "net/file_watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/syscall.h"

namespace varmello::net {
namespace {

namespace fs = std::filesystem;
namespace sys = base::sys;

constexpr std::uint32_t kAccessMask = IN_ACCESS | IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE;
constexpr std::uint32_t kChangeMask = IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                      IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

// Whether `path` is `prefix` or lies below it.
bool is_within(const fs::path& path, const fs::path& prefix) {
  return std::mismatch(prefix.begin(), prefix.end(), path.begin(), path.end()).first ==
         prefix.end();
}

// `path` with its leading `from` replaced by `to` (`path` lies within `from`).
fs::path rebase(const fs::path& path, const fs::path& from, const fs::path& to) {
  fs::path result = to;
  auto it = path.begin();
  for (auto f = from.begin(); f != from.end(); ++f) ++it;
  for (; it != path.end(); ++it) result /= *it;
  return result;
}

// How long a read that ends with half a rename (its IN_MOVED_FROM without the IN_MOVED_TO of the
// same cookie) waits for the other half. The kernel queues the two one after the other within one
// rename, so a reader woken by the first can find the second missing; without the wait a rename
// would be reported as a departure and an arrival, and a renamed folder's watches dropped and
// added again.
constexpr int kRenameHalfWaitMs = 50;

// How often a root that is gone (removed, moved away, unmounted, replaced by a file) is looked
// for again, so that watching resumes when a folder is back at its path.
constexpr auto kLostRootRetry = std::chrono::milliseconds(500);

// Whether the events in `data` hold an IN_MOVED_FROM whose IN_MOVED_TO is not among them.
bool ends_with_half_a_rename(const char* data, std::size_t size) {
  std::vector<std::uint32_t> open_cookies;
  for (std::size_t at = 0; at + sizeof(inotify_event) <= size;) {
    inotify_event header;
    std::memcpy(&header, data + at, sizeof(header));
    if (header.mask & IN_MOVED_FROM) {
      open_cookies.push_back(header.cookie);
    } else if (header.mask & IN_MOVED_TO) {
      std::erase(open_cookies, header.cookie);
    }
    at += sizeof(inotify_event) + header.len;
  }
  return !open_cookies.empty();
}

// The system's own texts for a spent inotify budget speak of disk space (ENOSPC) and open files
// (EMFILE), and a full disk would be what the layers above took them for: `error` ("watch /a: No
// space left on device (os error 28)") keeps its message and has `limit` for its cause instead.
constexpr std::string_view kWatchLimitText =
    "the system's limit of watched folders is reached (fs.inotify.max_user_watches, ENOSPC)";
constexpr std::string_view kInstanceLimitText =
    "the system's limit of file watchers or of open files is reached "
    "(fs.inotify.max_user_instances, EMFILE)";

base::Error limit_reached(const base::Error& error, std::string_view limit) {
  return base::Error::io(std::string(error.message()))
      .with_cause(base::Error::io(std::string(limit)));
}

}  // namespace

std::string_view watch_event_kind_name(WatchEventKind kind) {
  switch (kind) {
    case WatchEventKind::access:
      return "access";
    case WatchEventKind::create:
      return "create";
    case WatchEventKind::modify:
      return "modify";
    case WatchEventKind::remove:
      return "remove";
    case WatchEventKind::rename:
      return "rename";
    case WatchEventKind::rescan:
      return "rescan";
  }
  return "unknown";
}

struct FileWatcher::Impl {
  WatchCallback callback;
  WatcherOptions options;
  base::UniqueFd inotify;
  sys::Pipe wake;
  std::atomic<bool> stopping{false};
  std::thread reader;

  mutable std::mutex mutex;
  std::unordered_map<int, fs::path> folders;  // watch descriptor -> folder path
  std::vector<fs::path> roots;
  // Roots not watched now, looked for again every kLostRootRetry; `reported` once a failure to
  // watch one again has reached the callback (it is not repeated at every retry).
  struct LostRoot {
    fs::path path;
    bool reported = false;
  };
  std::vector<LostRoot> lost;
  std::vector<base::Result<WatchEvent>> pending;  // reports made outside the reader thread
  // Flushes asked for and those the reader has answered (every report queued before the ask
  // delivered), and whether the reader has ended; `flushed` tells the waiters of either.
  std::uint64_t flushes_asked = 0;
  std::uint64_t flushes_done = 0;
  bool reader_ended = false;
  std::condition_variable flushed;

  // Watches `folder` and the folders below it. With `report` set (a folder that appeared while
  // watching), every entry found inside is reported as created, since its own creation happened
  // before the folder was watched. With `walked` set (a walk of the whole tree again), folders
  // already watched are gone through as well, once each, and keep the path found now; `walked`
  // collects the watch descriptors met. Call with `mutex` held.
  base::Result<void> add_tree(const fs::path& folder, std::vector<base::Result<WatchEvent>>* report,
                              std::vector<base::Result<WatchEvent>>& errors,
                              std::unordered_set<int>* walked = nullptr) {
    std::uint32_t mask = kChangeMask | IN_ONLYDIR | IN_EXCL_UNLINK;
    if (options.report_access) mask |= kAccessMask;
    if (options.follow_symlinks == FollowSymlinks::no) mask |= IN_DONT_FOLLOW;
    long added = ::inotify_add_watch(inotify.get(), folder.c_str(), mask);
    auto checked = sys::check_system_call("watch " + folder.string(), added);
    if (!checked) {
      auto code = base::os_error_code(checked.error());
      // The system's budget of watches is spent: nothing below can be watched either.
      if (code == ENOSPC) return std::unexpected(limit_reached(checked.error(), kWatchLimitText));
      if (code == ENOMEM) return std::unexpected(checked.error());
      // Gone meanwhile, not a folder, or not readable: skip it and say so.
      if (code != ENOENT && code != ENOTDIR) errors.emplace_back(std::unexpected(checked.error()));
      return base::ok();
    }
    int wd = static_cast<int>(*checked);
    auto [slot, inserted] = folders.try_emplace(wd, folder);
    if (walked && !walked->insert(wd).second) return base::ok();  // met before in this walk
    if (!inserted) {
      if (!walked) return base::ok();  // reached again through a link: already watched below
      slot->second = folder;           // its rename may have been among the dropped events
    }

    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) {
      // Gone meanwhile: its removal is reported by the folder above it.
      if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
        return base::ok();
      errors.emplace_back(std::unexpected(
          base::Error::io("list " + folder.string()).with_cause(base::Error::io(error.message()))));
      return base::ok();
    }
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
      if (error) break;
      const fs::path& path = entries->path();
      if (report) report->emplace_back(WatchEvent{WatchEventKind::create, {path}});
      std::error_code type_error;
      bool is_folder = options.follow_symlinks == FollowSymlinks::yes
                           ? entries->is_directory(type_error)
                           : entries->symlink_status(type_error).type() == fs::file_type::directory;
      if (is_folder && !type_error) {
        auto added = add_tree(path, report, errors, walked);
        if (!added) return added;
      }
    }
    return base::ok();
  }

  // Stops watching `folder` and everything below it (moved out of the tree).
  void drop_tree(const fs::path& folder) {
    for (auto it = folders.begin(); it != folders.end();) {
      if (is_within(it->second, folder)) {
        ::inotify_rm_watch(inotify.get(), it->first);
        it = folders.erase(it);
      } else {
        ++it;
      }
    }
  }

  void rename_tree(const fs::path& from, const fs::path& to) {
    for (auto& [wd, path] : folders) {
      if (is_within(path, from)) path = rebase(path, from, to);
    }
  }

  bool is_root(const fs::path& path) const {
    return std::find(roots.begin(), roots.end(), path) != roots.end();
  }

  bool is_watched(const fs::path& folder) const {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const auto& entry) { return entry.second == folder; });
  }

  // Marks `root` as gone: it is looked for again until a folder is back at its path.
  void lose_root(const fs::path& root) {
    if (std::none_of(lost.begin(), lost.end(), [&](const LostRoot& at) { return at.path == root; }))
      lost.push_back({root});
  }

  // After the kernel dropped events: watches every folder now below the roots (those made in the
  // lost events have no watch yet), gives renamed ones their present paths and drops the watches
  // of folders that are no longer there.
  void rewalk(std::vector<base::Result<WatchEvent>>& out) {
    std::unordered_set<int> walked;
    std::vector<base::Result<WatchEvent>> errors;
    bool complete = true;
    for (const auto& root : roots) {
      auto added = add_tree(root, nullptr, errors, &walked);
      if (!added) {
        out.emplace_back(std::unexpected(added.error()));
        complete = false;
        break;
      }
    }
    if (complete) {
      for (auto it = folders.begin(); it != folders.end();) {
        if (walked.contains(it->first)) {
          ++it;
        } else {
          ::inotify_rm_watch(inotify.get(), it->first);
          it = folders.erase(it);
        }
      }
    }
    for (const auto& root : roots) {
      if (!is_watched(root)) lose_root(root);
    }
    for (auto& error : errors) out.push_back(std::move(error));
  }

  // Watches again the lost roots that are folders again; each one back is reported as a rescan
  // of it, followed by its entries as created.
  std::vector<base::Result<WatchEvent>> retry_lost_roots() {
    std::vector<base::Result<WatchEvent>> out;
    std::lock_guard lock(mutex);
    for (auto it = lost.begin(); it != lost.end();) {
      std::error_code error;
      if (!fs::is_directory(it->path, error)) {
        ++it;
        continue;
      }
      std::vector<base::Result<WatchEvent>> found, errors;
      auto added = add_tree(it->path, &found, errors);
      if (is_watched(it->path)) {
        out.emplace_back(WatchEvent{WatchEventKind::rescan, {it->path}});
        for (auto& report : found) out.push_back(std::move(report));
        for (auto& report : errors) out.push_back(std::move(report));
        if (!added) out.emplace_back(std::unexpected(added.error()));
        it = lost.erase(it);
        continue;
      }
      if (!it->reported) {
        it->reported = true;
        if (!added) {
          out.emplace_back(std::unexpected(added.error()));
        } else {
          for (auto& report : errors) out.push_back(std::move(report));
        }
      }
      ++it;
    }
    return out;
  }

  void notify_pending() {
    char byte = 'r';
    (void)sys::write(wake.write_end.get(), std::string_view(&byte, 1));
  }

  // Turns one read of the inotify descriptor into reports, in the kernel's order.
  std::vector<base::Result<WatchEvent>> translate(const char* data, std::size_t size) {
    struct Raw {
      int wd;
      std::uint32_t mask;
      std::uint32_t cookie;
      std::string name;
    };
    std::vector<Raw> raws;
    for (std::size_t at = 0; at + sizeof(inotify_event) <= size;) {
      inotify_event header;
      std::memcpy(&header, data + at, sizeof(header));
      const char* name = data + at + sizeof(inotify_event);
      raws.push_back({header.wd, header.mask, header.cookie,
                      header.len ? std::string(name, ::strnlen(name, header.len)) : std::string()});
      at += sizeof(inotify_event) + header.len;
    }

    std::vector<base::Result<WatchEvent>> out;
    std::vector<bool> consumed(raws.size(), false);
    std::lock_guard lock(mutex);
    for (std::size_t i = 0; i < raws.size(); ++i) {
      if (consumed[i]) continue;
      const Raw& raw = raws[i];
      if (raw.mask & IN_Q_OVERFLOW) {
        rewalk(out);
        out.emplace_back(WatchEvent{WatchEventKind::rescan, roots});
        continue;
      }
      auto folder = folders.find(raw.wd);
      if (folder == folders.end()) continue;
      fs::path path = raw.name.empty() ? folder->second : folder->second / raw.name;
      if (raw.mask & IN_IGNORED) {
        folders.erase(folder);
        if (is_root(path)) lose_root(path);
        continue;
      }
      if (raw.mask & IN_UNMOUNT) {
        // The file system under the folder went away; the folder it covered shows at the path
        // now. The watch ends with the file system: watch what is there instead.
        folders.erase(folder);
        std::error_code error;
        if (!fs::is_directory(path, error)) continue;
        out.emplace_back(WatchEvent{WatchEventKind::rescan, {path}});
        if (is_root(path)) {
          lose_root(path);  // watched again at the next retry
        } else {
          add_new_folder(path, out);
        }
        continue;
      }
      bool is_folder = raw.mask & IN_ISDIR;

      if (raw.mask & IN_MOVED_FROM) {
        std::optional<std::size_t> pair;
        for (std::size_t j = i + 1; j < raws.size() && !pair; ++j) {
          if (!consumed[j] && (raws[j].mask & IN_MOVED_TO) && raws[j].cookie == raw.cookie) {
            pair = j;
          }
        }
        auto target_folder = pair ? folders.find(raws[*pair].wd) : folders.end();
        if (pair && target_folder != folders.end()) {
          consumed[*pair] = true;
          fs::path to = target_folder->second / raws[*pair].name;
          if (is_folder) rename_tree(path, to);
          out.emplace_back(WatchEvent{WatchEventKind::rename, {path, to}});
        } else {
          if (is_folder) drop_tree(path);
          out.emplace_back(WatchEvent{WatchEventKind::rename, {path}});
        }
      } else if (raw.mask & IN_MOVED_TO) {
        out.emplace_back(WatchEvent{WatchEventKind::rename, {path}});
        if (is_folder) add_new_folder(path, out);
      } else if (raw.mask & IN_CREATE) {
        out.emplace_back(WatchEvent{WatchEventKind::create, {path}});
        if (is_folder) add_new_folder(path, out);
      } else if (raw.mask & IN_DELETE) {
        out.emplace_back(WatchEvent{WatchEventKind::remove, {path}});
      } else if (raw.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        // Other folders' removals and moves were reported by their parents.
        if (is_root(path)) {
          out.emplace_back(WatchEvent{
              (raw.mask & IN_DELETE_SELF) ? WatchEventKind::remove : WatchEventKind::rename,
              {path}});
          // A root moved away keeps its watches, which would report its new place under the
          // root's name: they end, and the root's path is looked for again.
          if (raw.mask & IN_MOVE_SELF) {
            drop_tree(path);
            lose_root(path);
          }
        }
      } else if (raw.mask & (IN_MODIFY | IN_ATTRIB)) {
        out.emplace_back(WatchEvent{WatchEventKind::modify, {path}});
      } else if (raw.mask & kAccessMask) {
        out.emplace_back(WatchEvent{WatchEventKind::access, {path}});
      }
    }
    return out;
  }

  void add_new_folder(const fs::path& path, std::vector<base::Result<WatchEvent>>& out) {
    std::vector<base::Result<WatchEvent>> errors;
    auto added = add_tree(path, &out, errors);
    if (!added) out.emplace_back(std::unexpected(added.error()));
    for (auto& error : errors) out.push_back(std::move(error));
  }

  void deliver(std::vector<base::Result<WatchEvent>> reports) {
    for (auto& report : reports) {
      if (stopping.load()) return;
      callback(std::move(report));
    }
  }

  // How long the reader may sleep before lost roots are looked for again (-1: no root is lost).
  int retry_wait_ms(std::chrono::steady_clock::time_point next_retry) const {
    std::lock_guard lock(mutex);
    if (lost.empty()) return -1;
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(next_retry - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
  }

  enum class ReadOutcome { delivered, nothing_queued, failed };

  // Reads what the inotify descriptor holds now and delivers it; on a failure the failure is
  // delivered and the reader must end.
  ReadOutcome read_and_deliver(std::vector<char>& buffer) {
    auto read = sys::read(inotify.get(), buffer);
    if (!read) {
      if (sys::is_would_block(read.error())) return ReadOutcome::nothing_queued;
      deliver({std::unexpected(read.error())});
      return ReadOutcome::failed;
    }
    std::size_t size = *read;
    if (size == 0) return ReadOutcome::nothing_queued;
    // A read ending in half a rename waits a moment for the other half and reads it onto the
    // end, so that both halves are paired (a rename out of the watched tree never gets its other
    // half and is reported alone after the wait; a busy tree stops after a few reads).
    for (int extra = 0; extra < 8 && ends_with_half_a_rename(buffer.data(), size); ++extra) {
      std::array<pollfd, 1> more{{{inotify.get(), POLLIN, 0}}};
      auto waited = sys::poll(more, kRenameHalfWaitMs);
      if (!waited || *waited == 0 || stopping.load()) break;
      if (buffer.size() - size < 16 * 1024) buffer.resize(buffer.size() + 64 * 1024);
      auto rest = sys::read(inotify.get(), std::span(buffer).subspan(size));
      if (!rest || *rest == 0) break;
      size += *rest;
    }
    deliver(translate(buffer.data(), size));
    return ReadOutcome::delivered;
  }

  // Answers the flushes asked so far: everything queued when they were asked is read and
  // delivered first. False when the reader must end.
  bool answer_flushes(std::vector<char>& buffer) {
    std::uint64_t asked = 0;
    {
      std::lock_guard lock(mutex);
      if (flushes_asked == flushes_done) return true;
      asked = flushes_asked;
    }
    ReadOutcome outcome = ReadOutcome::delivered;
    while (outcome == ReadOutcome::delivered && !stopping.load()) {
      outcome = read_and_deliver(buffer);
    }
    {
      std::lock_guard lock(mutex);
      flushes_done = asked;
    }
    flushed.notify_all();
    return outcome != ReadOutcome::failed;
  }

  void reader_loop() {
    std::vector<char> buffer(64 * 1024);
    auto next_retry = std::chrono::steady_clock::now() + kLostRootRetry;
    while (!stopping.load()) {
      std::array<pollfd, 2> descriptors{
          {{inotify.get(), POLLIN, 0}, {wake.read_end.get(), POLLIN, 0}}};
      int wait_ms = retry_wait_ms(next_retry);
      if (wait_ms < 0) next_retry = std::chrono::steady_clock::now() + kLostRootRetry;
      auto ready = sys::poll(descriptors, wait_ms);
      if (!ready) {
        deliver({std::unexpected(ready.error())});
        return;
      }
      if (wait_ms >= 0 && std::chrono::steady_clock::now() >= next_retry) {
        next_retry = std::chrono::steady_clock::now() + kLostRootRetry;
        deliver(retry_lost_roots());
      }
      if (descriptors[1].revents & POLLIN) {
        std::array<char, 64> drain;
        (void)sys::read(wake.read_end.get(), drain);
        if (stopping.load()) return;
        std::vector<base::Result<WatchEvent>> reports;
        {
          std::lock_guard lock(mutex);
          reports.swap(pending);
        }
        deliver(std::move(reports));
        if (!answer_flushes(buffer)) return;
      }
      if (descriptors[0].revents & POLLIN) {
        if (read_and_deliver(buffer) == ReadOutcome::failed) return;
      }
    }
  }

  void run() {
    reader_loop();
    {
      std::lock_guard lock(mutex);
      reader_ended = true;
    }
    flushed.notify_all();
  }
};

base::Result<std::unique_ptr<FileWatcher>> FileWatcher::create(WatchCallback callback,
                                                               WatcherOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->callback = std::move(callback);
  impl->options = options;
  auto fd = sys::check_system_call("inotify_init1", ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd) {
    if (base::os_error_code(fd.error()) == EMFILE) {
      return std::unexpected(limit_reached(fd.error(), kInstanceLimitText));
    }
    return std::unexpected(fd.error());
  }
  impl->inotify.reset(static_cast<int>(*fd));
  impl->wake = TRY(sys::pipe(O_NONBLOCK));
  Impl* raw = impl.get();
  impl->reader = std::thread([raw] { raw->run(); });
  return std::unique_ptr<FileWatcher>(new FileWatcher(std::move(impl)));
}

FileWatcher::FileWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

FileWatcher::~FileWatcher() {
  impl_->stopping.store(true);
  impl_->notify_pending();
  if (impl_->reader.joinable()) impl_->reader.join();
}

base::Result<void> FileWatcher::watch_recursive(const std::filesystem::path& root) {
  std::error_code error;
  fs::path absolute = fs::absolute(root, error).lexically_normal();
  if (error) absolute = root;
  if (!absolute.empty() && absolute.filename().empty()) absolute = absolute.parent_path();
  TRY(sys::stat(absolute));
  std::vector<base::Result<WatchEvent>> errors;
  base::Result<void> added;
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->is_root(absolute)) impl_->roots.push_back(absolute);
    added = impl_->add_tree(absolute, nullptr, errors);
    if (impl_->is_watched(absolute)) {
      std::erase_if(impl_->lost, [&](const Impl::LostRoot& at) { return at.path == absolute; });
    }
    for (auto& report : errors) impl_->pending.push_back(std::move(report));
  }
  if (!errors.empty()) impl_->notify_pending();
  return added;
}

void FileWatcher::flush() {
  std::unique_lock lock(impl_->mutex);
  if (impl_->reader_ended) return;
  const std::uint64_t mine = ++impl_->flushes_asked;
  lock.unlock();
  impl_->notify_pending();
  lock.lock();
  impl_->flushed.wait(lock, [&] { return impl_->flushes_done >= mine || impl_->reader_ended; });
}

std::size_t FileWatcher::watched_folder_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->folders.size();
}

}  // namespace varmello::net
