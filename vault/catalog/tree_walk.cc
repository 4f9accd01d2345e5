#include "vault/catalog/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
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

// One folder of the tree: listed once, by a walk thread or by the visitor's thread.
struct Folder {
  enum State : int { queued, claimed, listed };

  std::string path;
  std::string rel_path;
  bool lossy = false;
  bool is_root = false;
  std::atomic<int> state{queued};
  std::vector<WalkedEntry> entries;
  std::vector<Folder*> children;  // per entry: the folder to enter, or null
};

// Lists one folder with the metadata of every entry. A folder that cannot be opened lists as
// empty. The root is opened even when it is a link; folders below it only when they still are
// folders.
void list_folder(Folder& folder) {
  auto fd =
      base::sys::open(folder.path, O_RDONLY | O_DIRECTORY | (folder.is_root ? 0 : O_NOFOLLOW));
  if (!fd) return;
  const int dir_fd = fd->get();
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

// The folders of one walk and the threads that list them ahead of the visitor.
class FolderLister {
 public:
  FolderLister(const std::filesystem::path& root, const WalkOptions& options) : options_(options) {
    Folder& top = make_folder(root.native(), "", false);
    top.is_root = true;
    root_ = &top;
    queue_.push_back(root_);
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
    workers_.clear();  // joins
  }

  Folder& root() { return *root_; }

  // The folder, listed: by a walk thread, or here when none has taken it yet.
  Folder& ready(Folder& folder) {
    int expected = Folder::queued;
    if (folder.state.compare_exchange_strong(expected, Folder::claimed)) {
      list_and_link(folder);
    } else {
      folder.state.wait(Folder::claimed);
    }
    return folder;
  }

 private:
  Folder& make_folder(std::string path, std::string rel_path, bool lossy) {
    std::lock_guard guard(folders_mutex_);
    auto& folder = folders_.emplace_back(std::make_unique<Folder>());
    folder->path = std::move(path);
    folder->rel_path = std::move(rel_path);
    folder->lossy = lossy;
    return *folder;
  }

  void list_and_link(Folder& folder) {
    list_folder(folder);
    folder.children.assign(folder.entries.size(), nullptr);
    std::vector<Folder*> found;
    for (std::size_t i = 0; i < folder.entries.size(); ++i) {
      const WalkedEntry& entry = folder.entries[i];
      if (!entry.is_dir() || (options_.excluded && options_.excluded(entry))) continue;
      folder.children[i] = &make_folder(entry.path, entry.rel_path, entry.rel_path_lossy);
      found.push_back(folder.children[i]);
    }
    const std::size_t listed =
        listed_entries_.fetch_add(folder.entries.size()) + folder.entries.size();
    folder.state.store(Folder::listed);
    folder.state.notify_all();
    if (found.empty() || listed >= options_.read_ahead_entries) return;
    {
      std::lock_guard guard(mutex_);
      // Depth first on the walk threads too: the visitor needs the deep folders of the first
      // entries long before the folders of the last ones.
      queue_.insert(queue_.begin(), found.begin(), found.end());
    }
    queue_changed_.notify_all();
  }

  void work() {
    while (true) {
      Folder* folder = nullptr;
      {
        std::unique_lock lock(mutex_);
        queue_changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        folder = queue_.front();
        queue_.pop_front();
      }
      if (listed_entries_.load() >= options_.read_ahead_entries) continue;
      int expected = Folder::queued;
      if (folder->state.compare_exchange_strong(expected, Folder::claimed)) list_and_link(*folder);
    }
  }

  const WalkOptions& options_;
  Folder* root_ = nullptr;
  std::mutex folders_mutex_;
  std::deque<std::unique_ptr<Folder>> folders_;
  std::mutex mutex_;
  std::condition_variable queue_changed_;
  std::deque<Folder*> queue_;
  bool stopping_ = false;
  std::atomic<std::size_t> listed_entries_{0};
  std::vector<std::jthread> workers_;
};

}  // namespace

void walk_catalog_tree(const std::filesystem::path& root, const WalkVisitor& visit,
                       const WalkOptions& options) {
  FolderLister lister(root, options);
  // The folders being visited, each with the position of its next entry.
  std::vector<std::pair<Folder*, std::size_t>> stack = {{&lister.ready(lister.root()), 0}};
  while (!stack.empty()) {
    auto& [folder, next] = stack.back();
    if (next == folder->entries.size()) {
      folder->entries.clear();
      folder->entries.shrink_to_fit();
      stack.pop_back();
      continue;
    }
    const std::size_t at = next++;
    Folder* child = folder->children[at];
    const WalkedEntry& entry = folder->entries[at];
    if (entry.is_dir() && child == nullptr) continue;  // left out by the filter
    if (!entry.is_dir() && options.excluded && options.excluded(entry)) continue;
    const WalkAction action = visit(entry);
    if (action == WalkAction::stop) return;
    if (action == WalkAction::exclude || child == nullptr) continue;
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
