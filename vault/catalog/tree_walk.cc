#include "vault/catalog/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "base/syscall.h"
#include "base/text.h"

namespace varmello::vault {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

constexpr std::size_t kMaxWalkThreads = 8;

std::string text_of(std::string_view bytes, bool& valid) {
  valid = base::is_valid_utf8(bytes);
  return valid ? std::string(bytes) : base::lossy_utf8(bytes);
}

// One folder of the tree: listed once, by a walk thread or by the visitor's thread. A folder
// owns the folders found in it; the visitor frees each once it has left it, so that a walk holds
// the folders on its way down and those listed ahead, not every folder of the tree.
struct Folder {
  enum State : int { queued, claimed, listed };

  std::string path;
  std::string rel_path;
  bool lossy = false;
  bool is_root = false;
  // The folder as its parent's listing saw it; the folder opened by path must be that one. The
  // root's are those of the folder its listing opened.
  dev_t device = 0;
  ino_t inode = 0;
  Folder* parent = nullptr;
  std::atomic<int> state{queued};
  std::vector<WalkedEntry> entries;
  std::vector<std::unique_ptr<Folder>> children;  // per entry: the folder to enter, or null
  // Per entry: a folder that is this one or one above it, yielded but never entered.
  std::vector<bool> repeats;
  // Its place in the walk: the positions of its folder and of each folder above it among their
  // parents' entries. Folders compare in walk order by these, lexicographically.
  std::vector<std::uint32_t> place;
};

// The folders waiting to be listed, the one the visitor reaches first in front.
struct InWalkOrder {
  bool operator()(const Folder* a, const Folder* b) const { return a->place < b->place; }
};

// Lists one folder with the metadata of every entry. A folder that cannot be opened lists as
// empty. The root is opened even when it is a link; folders below it only when they still are
// the folders their parent listed: a folder above one swapped for a link since would otherwise
// have the walk list a folder outside the root under the root's paths.
void list_folder(Folder& folder) {
  auto fd =
      base::sys::open(folder.path, O_RDONLY | O_DIRECTORY | (folder.is_root ? 0 : O_NOFOLLOW));
  if (!fd) return;
  const int dir_fd = fd->get();
  auto opened = base::sys::fstat(dir_fd);
  if (folder.is_root) {
    if (opened) {
      folder.device = opened->st_dev;
      folder.inode = opened->st_ino;
    }
  } else if (!opened || opened->st_dev != folder.device || opened->st_ino != folder.inode) {
    return;
  }
  DirHandle dir(fdopendir(dir_fd));
  if (!dir) return;  // fd is still owned by the UniqueFd and closed by it
  fd->release();     // closedir closes it from here on
  while (dirent* item = readdir(dir.get())) {
    const std::string_view raw(item->d_name);
    if (raw == "." || raw == "..") continue;
    WalkedEntry entry;
    if (fstatat(dir_fd, item->d_name, &entry.status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entry.path.reserve(folder.path.size() + 1 + raw.size());
    entry.path = folder.path;
    if (entry.path.empty() || entry.path.back() != '/') entry.path.push_back('/');
    entry.path.append(raw);
    entry.name = text_of(raw, entry.name_is_valid_utf8);
    entry.rel_path_lossy = folder.lossy || !entry.name_is_valid_utf8;
    entry.rel_path = folder.rel_path.empty() ? entry.name : folder.rel_path + "/" + entry.name;
    folder.entries.push_back(std::move(entry));
  }
}

// Whether `status` is `folder` itself or a folder above it: a folder mounted again below itself
// (a bind mount) shows the tree above it once more inside it, and a file system that lists a
// folder inside itself (a network or user-space one) shows it again at every level, until the
// paths grow too long. Such an entry is yielded but never entered.
bool is_folder_on_the_way_down(const Folder& folder, const struct stat& status) {
  for (const Folder* above = &folder; above; above = above->parent) {
    if (above->device == status.st_dev && above->inode == status.st_ino) return true;
  }
  return false;
}

std::unique_ptr<Folder> make_folder(std::string path, std::string rel_path, bool lossy) {
  auto folder = std::make_unique<Folder>();
  folder->path = std::move(path);
  folder->rel_path = std::move(rel_path);
  folder->lossy = lossy;
  return folder;
}

// The folders of one walk and the threads that list them ahead of the visitor. A folder is in
// the queue exactly while it is `queued`, and leaves that state under the queue's lock only, so
// that a folder the visitor has taken is never touched by a walk thread afterwards.
class FolderLister {
 public:
  FolderLister(const std::filesystem::path& root, const WalkOptions& options)
      : options_(options), root_(make_folder(root.native(), "", false)) {
    root_->is_root = true;
    queue_.insert(root_.get());
    const std::size_t threads =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxWalkThreads);
    for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
  }

  ~FolderLister() {
    {
      std::lock_guard guard(mutex_);
      stopping_ = true;
    }
    queue_changed_.notify_all();
    workers_.clear();  // joins; the folders left go with root_ afterwards
  }

  Folder& root() { return *root_; }

  // The visitor leaves `folder` out with everything below it: a folder still queued is never
  // listed, the entries listed already no longer count as ahead, and once this returns no walk
  // thread touches any folder below it, so that the caller may free it.
  void left_out(Folder& folder) {
    if (take_from_queue(folder, Folder::listed)) return;
    wait_listed(folder);
    passed(folder.entries.size());
    folder.entries.clear();
    folder.entries.shrink_to_fit();
    for (const std::unique_ptr<Folder>& child : folder.children) {
      if (child) left_out(*child);
    }
  }

  // The visitor has gone past `count` listed entries: the walk threads may list that many more.
  void passed(std::size_t count) {
    if (count == 0) return;
    const std::size_t before = ahead_.fetch_sub(count);
    if (before >= options_.read_ahead_entries && before - count < options_.read_ahead_entries) {
      // Taking the lock orders this wake-up after a worker's check of the count.
      { std::lock_guard guard(mutex_); }
      queue_changed_.notify_all();
    }
  }

  // The folder, listed: by a walk thread, or here when none has taken it yet.
  Folder& ready(Folder& folder) {
    if (take_from_queue(folder, Folder::claimed)) {
      list_and_link(folder);
    } else {
      wait_listed(folder);
    }
    return folder;
  }

 private:
  // Takes a folder still queued out of the queue into state `to`; false when a walk thread or
  // the visitor has taken it already.
  bool take_from_queue(Folder& folder, Folder::State to) {
    std::lock_guard guard(mutex_);
    int expected = Folder::queued;
    if (!folder.state.compare_exchange_strong(expected, to)) return false;
    queue_.erase(&folder);
    return true;
  }

  // Waits until the thread that took the folder has listed it and is done with it: it marks the
  // folder listed under the queue's lock, so taking the lock afterwards waits out its last touch.
  void wait_listed(Folder& folder) {
    folder.state.wait(Folder::claimed);
    std::lock_guard guard(mutex_);
  }

  void list_and_link(Folder& folder) {
    list_folder(folder);
    folder.children.resize(folder.entries.size());
    folder.repeats.assign(folder.entries.size(), false);
    std::vector<Folder*> found;
    for (std::size_t i = 0; i < folder.entries.size(); ++i) {
      const WalkedEntry& entry = folder.entries[i];
      if (!entry.is_dir() || (options_.excluded && options_.excluded(entry))) continue;
      if (is_folder_on_the_way_down(folder, entry.status)) {
        folder.repeats[i] = true;
        continue;
      }
      std::unique_ptr<Folder> child = make_folder(entry.path, entry.rel_path, entry.rel_path_lossy);
      child->device = entry.status.st_dev;
      child->inode = entry.status.st_ino;
      child->parent = &folder;
      child->place.reserve(folder.place.size() + 1);
      child->place = folder.place;
      child->place.push_back(static_cast<std::uint32_t>(i));
      found.push_back(child.get());
      folder.children[i] = std::move(child);
    }
    ahead_.fetch_add(folder.entries.size());
    // Its folders are queued before the visitor can see them, and the folder is marked listed
    // under the lock (see wait_listed).
    {
      std::lock_guard guard(mutex_);
      queue_.insert(found.begin(), found.end());
      folder.state.store(Folder::listed);
      folder.state.notify_all();
    }
    if (!found.empty()) queue_changed_.notify_all();
  }

  void work() {
    while (true) {
      Folder* folder = nullptr;
      {
        std::unique_lock lock(mutex_);
        // A worker lists only while the visitor is less than the read-ahead behind.
        queue_changed_.wait(lock, [&] {
          return stopping_ || (!queue_.empty() && ahead_.load() < options_.read_ahead_entries);
        });
        if (stopping_) return;
        folder = *queue_.begin();
        queue_.erase(queue_.begin());
        folder->state.store(Folder::claimed);
      }
      list_and_link(*folder);
    }
  }

  const WalkOptions& options_;
  std::unique_ptr<Folder> root_;
  std::mutex mutex_;
  std::condition_variable queue_changed_;
  // Listed in walk order, so that the walk threads list what the visitor needs next.
  std::set<Folder*, InWalkOrder> queue_;
  bool stopping_ = false;
  // Entries listed that the visitor has not gone past yet. Entries of a folder the visitor leaves
  // out with WalkAction::exclude, and of the folders listed below it, are taken back.
  std::atomic<std::size_t> ahead_{0};
  std::vector<std::jthread> workers_;
};

}  // namespace

void walk_catalog_tree(const std::filesystem::path& root, const WalkVisitor& visit,
                       const WalkOptions& options) {
  FolderLister lister(root, options);
  // The folders being visited, each with the position of its next entry.
  std::vector<std::pair<Folder*, std::size_t>> stack = {{&lister.ready(lister.root()), 0}};
  // Entries gone past, handed to the lister a few at a time.
  std::size_t passed = 0;
  constexpr std::size_t kPassedEvery = 256;
  while (!stack.empty()) {
    auto& [folder, next] = stack.back();
    if (next == folder->entries.size()) {
      lister.passed(passed);
      passed = 0;
      stack.pop_back();
      // Every folder below it was visited or left out: no walk thread lists there any more.
      if (!stack.empty()) {
        auto& [parent, parent_next] = stack.back();
        parent->children[parent_next - 1].reset();
      }
      continue;
    }
    const std::size_t at = next++;
    if (++passed == kPassedEvery) {
      lister.passed(passed);
      passed = 0;
    }
    Folder* child = folder->children[at].get();
    const WalkedEntry& entry = folder->entries[at];
    if (entry.is_dir() && child == nullptr && !folder->repeats[at])
      continue;  // left out by the filter
    if (!entry.is_dir() && options.excluded && options.excluded(entry)) continue;
    const WalkAction action = visit(entry);
    if (action == WalkAction::stop) return;
    if (action == WalkAction::exclude && child != nullptr) {
      lister.left_out(*child);
      folder->children[at].reset();
      continue;
    }
    if (child == nullptr) continue;
    stack.emplace_back(&lister.ready(*child), 0);
  }
}

bool RelPathDeduplicator::first_time(const WalkedEntry& entry) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  if (!entry.rel_path_lossy && entry.rel_path.find(kReplacement) == std::string::npos) return true;
  return seen_.insert(entry.rel_path).second;
}

std::uint64_t modified_ms_of(const struct stat& status) {
  if (status.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(status.st_mtim.tv_sec) * 1000 +
         static_cast<std::uint64_t>(status.st_mtim.tv_nsec) / 1'000'000;
}

std::string extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return base::ascii_lowercase(name.substr(dot + 1));
}

}  // namespace varmello::vault
