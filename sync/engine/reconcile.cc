#include "sync/engine/reconcile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <ranges>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "base/syscall.h"
#include "base/text.h"
#include "sync/config/ignore.h"
#include "sync/engine/folder_tools.h"
#include "sync/engine/ignore_rules.h"
#include "sync/engine/pull_phase.h"
#include "sync/engine/safe_join.h"

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;

// The folders the walk never enters: the engine's own partial and trash folders at any depth,
// and the sync folder's own ".git" (the ignore rules reserve it; a repository below the top
// is the user's content and is synchronised like any other folder).
bool is_skipped_name(std::string_view parent_rel, std::string_view name) {
  if (name == kPartialDirName || name == kTrashDirName) return true;
  return name == ".git" && parent_rel.empty();
}

// Whether `path` lies below one of `folders` ("" stands for the sync folder itself).
bool is_below_any(std::string_view path, const std::vector<std::string>& folders) {
  for (const auto& folder : folders) {
    if (folder.empty()) return true;
    if (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/') {
      return true;
    }
  }
  return false;
}

// Whether `path` is `link` or lies below it.
bool is_at_or_below_any(std::string_view path, const std::vector<std::string>& links) {
  for (const auto& link : links) {
    if (path.starts_with(link) && (path.size() == link.size() || path[link.size()] == '/')) {
      return true;
    }
  }
  return false;
}

// Why a name cannot be a record's (see kLeftOutNameNotUtf8), or nothing. Most names are plain
// ASCII and are decided without a look at their code points.
std::string_view unrecordable_name_reason(std::string_view name) {
  bool plain = true;
  for (char c : name) {
    if (c == '\\') return kLeftOutNameWithBackslash;
    if (static_cast<unsigned char>(c) >= 0x80) plain = false;
  }
  if (!plain && !base::is_valid_utf8(name)) return kLeftOutNameNotUtf8;
  return {};
}

// The relative text of `name` (a name unrecordable_name_reason passed) below `parent`.
std::string relative_text(std::string_view parent, std::string_view name) {
  std::string text;
  text.reserve(parent.size() + 1 + name.size());
  if (!parent.empty()) {
    text.append(parent);
    text += '/';
  }
  text.append(name);
  return text;
}

// An entry left out of the synchronisation: its shown path, and why when it is not the ignore
// rules (empty then).
struct LeftOutEntry {
  std::string path;
  std::string_view reason;
};

// A folder still to be listed: its relative text, its path and its open descriptor. Listing by
// descriptor (fstatat, openat) resolves one name per entry instead of the whole path.
struct PendingFolder {
  std::string rel;
  std::string path;
  base::UniqueFd fd;
};

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// A file whose size or modification time differs from its record: it is hashed.
struct Candidate {
  std::string rel;
  fs::path path;
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;
};

struct HashedCandidate {
  Candidate file;
  base::Result<std::string> hash;
};

// A folder the walk found that the ignore rules leave in, with its modification time.
struct FoundFolder {
  std::string rel;
  std::uint64_t modified_ms = 0;
};

// Files below 1 MiB are hashed in batches of up to 64 files and 4 MiB (one task for the
// threads, one turn of the lock), larger ones one by one, the largest first.
constexpr std::uint64_t kBatchedFileSize = std::uint64_t{1} << 20;
constexpr std::size_t kBatchFiles = 64;
constexpr std::uint64_t kBatchBytes = std::uint64_t{4} << 20;
// A file this large is hashed before the folders still to list: the largest file bounds the
// whole scan, so it starts at once while the other threads list on.
constexpr std::uint64_t kEarlyHashSize = std::uint64_t{16} << 20;

using FileBatch = std::vector<Candidate>;

// What listing one folder gave.
struct Listing {
  std::vector<PendingFolder> subfolders;
  std::vector<Candidate> large;  // files to hash one by one
  std::vector<FileBatch> batches;
  std::vector<FoundFolder> folders;
  std::vector<const EntryState*> unchanged;  // records whose size and time match the disk
  std::vector<std::string> unlisted;         // folders that could not be opened or listed
  std::vector<LeftOutEntry> left_out;        // entries kept out of the synchronisation
  std::vector<std::string> links;            // symbolic links: their records are kept

  void add_candidate(Candidate file) {
    if (file.size >= kBatchedFileSize) {
      large.push_back(std::move(file));
      return;
    }
    if (batches.empty() || batches.back().size() == kBatchFiles ||
        batch_bytes + file.size > kBatchBytes) {
      batches.emplace_back();
      batch_bytes = 0;
    }
    batch_bytes += file.size;
    batches.back().push_back(std::move(file));
  }

 private:
  std::uint64_t batch_bytes = 0;  // of the last batch
};

// The walk and the hashing of one scan, shared by up to 8 threads (the calling one among
// them): folders are listed as they are found, and every file to hash is handed to the threads
// as soon as its folder is listed, so a large file starts at once instead of after the walk and
// the small files hash beside it. Order of the tasks: a file of 16 MiB or more, a folder to
// list (so the large files are found early), a file of 1 MiB or more (the largest first), a
// batch of smaller ones. The state is only read here (its records are looked up from several
// threads); what the walk found is applied to it afterwards, on the calling thread.
class ScanWork {
 public:
  ScanWork(const SyncState& state, const IgnoreRules& rules, std::uint64_t now,
           const ScanHooks& hooks)
      : state_(state), rules_(rules), now_(now), hooks_(hooks) {
    max_threads_ = std::min<std::size_t>(8, std::max(1u, std::thread::hardware_concurrency()));
  }
  ScanWork(const ScanWork&) = delete;
  ScanWork& operator=(const ScanWork&) = delete;
  ~ScanWork() { join(); }

  // Lists `root` and everything below it and hashes the candidates; returns when all is done.
  void run(PendingFolder root) {
    {
      std::lock_guard lock(mutex_);
      folders_.push_back(std::move(root));
    }
    work();
    join();
  }

  std::vector<FoundFolder> folders;
  std::vector<const EntryState*> unchanged;
  std::vector<std::string> unlisted;
  std::vector<LeftOutEntry> left_out;
  std::vector<std::string> links;
  std::vector<HashedCandidate> hashed;

 private:
  void join() {
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

  bool stopped() const { return hooks_.stopped && hooks_.stopped(); }

  HashedCandidate hash(Candidate file) const {
    if (stopped())
      return {std::move(file), std::unexpected(base::Error::io(std::string(kScanStoppedText)))};
    if (hooks_.before_hash) hooks_.before_hash(file.rel);
    // The stop is asked inside the file too: a single large one would otherwise hold it for
    // its whole hash (seconds per gigabyte).
    HashedStamp hashed;
    auto hash = hash_file(file.path, hooks_.stopped, &hashed);
    if (!hash && stopped())
      return {std::move(file), std::unexpected(base::Error::io(std::string(kScanStoppedText)))};
    // Recorded as the file was when hashed: one written since the listing has another size and
    // time, and its digest belongs to those.
    if (hash) {
      file.size = hashed.size;
      file.modified_ms = hashed.modified_ms;
    }
    return {std::move(file), std::move(hash)};
  }

  // Each thread's loop: the next task in the order above, else wait; it ends when nothing is
  // queued and no thread holds a task that could queue more.
  void work() {
    std::unique_lock lock(mutex_);
    std::vector<HashedCandidate> done;
    while (true) {
      const bool large_first = !large_.empty() && large_.front().size >= kEarlyHashSize;
      if (!folders_.empty() && !large_first) {
        PendingFolder folder = std::move(folders_.back());
        folders_.pop_back();
        ++busy_;
        lock.unlock();
        Listing listing = list(std::move(folder));
        lock.lock();
        --busy_;
        take(std::move(listing));
        continue;
      }
      if (!large_.empty() || !batches_.empty()) {
        FileBatch files;
        if (!large_.empty()) {
          std::pop_heap(large_.begin(), large_.end(), smaller);
          files.push_back(std::move(large_.back()));
          large_.pop_back();
        } else {
          files = std::move(batches_.back());
          batches_.pop_back();
        }
        ++busy_;
        lock.unlock();
        for (Candidate& file : files) done.push_back(hash(std::move(file)));
        lock.lock();
        --busy_;
        std::move(done.begin(), done.end(), std::back_inserter(hashed));
        done.clear();
        continue;
      }
      if (busy_ == 0) {
        wake_.notify_all();  // the end: every waiting thread leaves too
        return;
      }
      ++idle_;
      wake_.wait(lock);
      --idle_;
    }
  }

  static bool smaller(const Candidate& a, const Candidate& b) { return a.size < b.size; }

  // Queues what a listing found (under the lock), waking or starting threads for it.
  void take(Listing listing) {
    const std::size_t tasks =
        listing.subfolders.size() + listing.large.size() + listing.batches.size();
    std::move(listing.subfolders.begin(), listing.subfolders.end(), std::back_inserter(folders_));
    for (auto& file : listing.large) {
      large_.push_back(std::move(file));
      std::push_heap(large_.begin(), large_.end(), smaller);
    }
    std::move(listing.batches.begin(), listing.batches.end(), std::back_inserter(batches_));
    std::move(listing.folders.begin(), listing.folders.end(), std::back_inserter(folders));
    unchanged.insert(unchanged.end(), listing.unchanged.begin(), listing.unchanged.end());
    std::move(listing.unlisted.begin(), listing.unlisted.end(), std::back_inserter(unlisted));
    std::move(listing.left_out.begin(), listing.left_out.end(), std::back_inserter(left_out));
    std::move(listing.links.begin(), listing.links.end(), std::back_inserter(links));
    if (tasks == 0) return;

    // The thread that queued the tasks takes one itself; waiting threads are woken for the
    // others, and one more thread is started for each task beyond those.
    for (std::size_t woken = 0; woken + 1 < tasks && woken < idle_; ++woken) wake_.notify_one();
    const std::size_t queued = folders_.size() + large_.size() + batches_.size();
    while (queued > idle_ + starting_ + 1 && threads_.size() + 1 < max_threads_) {
      try {
        threads_.emplace_back([this] {
          std::unique_lock lock(mutex_);
          --starting_;
          lock.unlock();
          work();
        });
        ++starting_;
      } catch (const std::system_error&) {
        break;  // no thread to spare: the ones running take the work
      }
    }
  }

  Listing list(PendingFolder folder) {
    Listing found;
    if (stopped()) return found;  // the scan ends with the stop's error: nothing more to find
    const int folder_fd = folder.fd.get();
    std::unique_ptr<DIR, DirCloser> listing(::fdopendir(folder_fd));
    if (!listing) {
      found.unlisted.push_back(std::move(folder.rel));
      return found;
    }
    (void)folder.fd.release();  // closedir closes it from here on
    // A listing that breaks off (a failing disk, a network share gone) or an entry that cannot
    // be looked at leaves the folder's content unknown, not gone: the folder counts as unlisted,
    // so that nothing in it is taken for deleted and carried out by every peer.
    bool complete = true;
    for (;;) {
      errno = 0;
      const dirent* item = ::readdir(listing.get());
      if (item == nullptr) {
        if (errno != 0) complete = false;
        break;
      }
      std::string_view name(item->d_name);
      if (name == "." || name == "..") continue;
      if (is_skipped_name(folder.rel, name)) {
        if (name == ".git") found.left_out.push_back({".git/", {}});
        continue;
      }
      struct ::stat status {};
      if (::fstatat(folder_fd, item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) complete = false;  // gone since the listing: deleted indeed
        continue;
      }
      // A name that cannot be a record's is left out (a folder so named with all it holds),
      // and said so: a name made text would be no file's, and two such names one record's.
      if (std::string_view why = unrecordable_name_reason(name); !why.empty()) {
        std::string shown = relative_text(folder.rel, shown_file_name(name));
        if (S_ISDIR(status.st_mode)) shown += '/';
        found.left_out.push_back({std::move(shown), why});
        continue;
      }
      std::string rel = relative_text(folder.rel, name);
      if (S_ISLNK(status.st_mode)) {
        found.left_out.push_back(
            {rel, rules_.matches(rel) ? std::string_view{} : kLeftOutSymbolicLink});
        found.links.push_back(std::move(rel));
        continue;
      }
      if (S_ISREG(status.st_mode)) {
        if (rules_.matches(rel)) {
          // What a crash between writing a received file and renaming it left behind.
          if (is_held_sibling_name(name)) {
            std::uint64_t modified = modified_ms_of(status);
            if (now_ > modified && now_ - modified >= kStaleHeldSiblingAgeMs) {
              (void)::unlinkat(folder_fd, item->d_name, 0);
            }
          } else {
            found.left_out.push_back({std::move(rel), {}});
          }
          continue;
        }
        std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
        std::uint64_t modified = modified_ms_of(status);
        auto record = state_.entries.find(rel);
        if (record != state_.entries.end()) {
          const auto* present = std::get_if<EntryPresent>(&record->second);
          if (present && present->size == size && present->modified_ms == modified) {
            found.unchanged.push_back(&record->second);
            continue;
          }
        }
        std::string path = folder.path;
        path += '/';
        path.append(name);
        found.add_candidate({std::move(rel), fs::path(std::move(path)), size, modified});
      } else if (S_ISDIR(status.st_mode)) {
        if (!rules_.matches(rel)) {
          found.folders.push_back({rel, modified_ms_of(status)});
        } else {
          found.left_out.push_back({rel + '/', {}});
        }
        // An ignored folder is still entered: each file below it is judged by itself.
        base::UniqueFd child(
            ::openat(folder_fd, item->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child) {
          found.unlisted.push_back(std::move(rel));
          continue;
        }
        std::string path = folder.path;
        path += '/';
        path.append(name);
        found.subfolders.push_back({std::move(rel), std::move(path), std::move(child)});
      }
    }
    if (!complete) found.unlisted.push_back(folder.rel);
    return found;
  }

  const SyncState& state_;
  const IgnoreRules& rules_;
  const std::uint64_t now_;
  const ScanHooks& hooks_;
  std::size_t max_threads_ = 1;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<PendingFolder> folders_;  // listed last in, first out
  std::vector<Candidate> large_;        // a heap, the largest on top
  std::vector<FileBatch> batches_;
  std::size_t busy_ = 0;      // threads holding a folder or a file
  std::size_t idle_ = 0;      // threads waiting for work
  std::size_t starting_ = 0;  // threads started that have not taken the lock yet
  std::vector<std::thread> threads_;
};

}  // namespace

std::string shown_file_name(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  std::size_t at = 0;
  while (at < name.size()) {
    const auto lead = static_cast<unsigned char>(name[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (at + length <= name.size() && base::is_valid_utf8(name.substr(at, length))) {
      shown.append(name.substr(at, length));
      at += length;
      continue;
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    shown += "\\x";
    shown += kDigits[lead >> 4];
    shown += kDigits[lead & 0x0F];
    ++at;
  }
  return shown;
}

base::Result<void> refuse_missing_sync_folder(const fs::path& sync_dir, const SyncState& state) {
  auto found = base::sys::lstat(sync_dir);
  if (found || found.error().kind() != base::ErrorKind::not_found) return base::ok();
  auto present = [](const auto& records) {
    return std::any_of(records.begin(), records.end(),
                       [](const auto& record) { return is_present(record.second); });
  };
  if (!present(state.entries) && !present(state.dirs)) return base::ok();
  return base::Error::not_found(std::string(kMissingSyncFolderPrefix) + sync_dir.native());
}

namespace {

// The records strictly below the folder `below` ("" for the sync folder: all of them), as a
// range of the map.
template <class Record>
std::ranges::subrange<typename std::map<std::string, Record>::iterator> records_below(
    std::map<std::string, Record>& records, std::string_view below) {
  if (below.empty()) return {records.begin(), records.end()};
  std::string prefix = std::string(below) + '/';
  auto first = records.lower_bound(prefix);
  auto last = first;
  while (last != records.end() && last->first.starts_with(prefix)) ++last;
  return {first, last};
}

// Applies what a walk of the folder `below` ("" for the sync folder) found to the records of
// that folder and everything below it: folders found are recorded, new and changed files get
// `stamp` (their own time when `recovering`), and what the walk did not meet becomes a
// tombstone, except below folders it could not list and at or below links. Whether a record
// changed; a file that could not be hashed ends it with its error.
base::Result<bool> apply_walk(ScanWork& work, SyncState& state, std::string_view below,
                              std::uint64_t now, std::uint64_t stamp, bool recovering,
                              bool* user_content = nullptr) {
  const std::vector<std::string>& unlisted_dirs = work.unlisted;
  // A symbolic link stands where its records' content was (or is, behind it): they are kept.
  const std::vector<std::string>& links = work.links;
  bool changed = false;
  auto mark = [&](std::string_view path) {
    changed = true;
    if (user_content && !is_node_marker_path(path)) *user_content = true;
  };

  // The records the walk found on disk, by address (map nodes stay where they are).
  std::unordered_set<const EntryState*> seen_files(work.unchanged.begin(), work.unchanged.end());
  std::unordered_set<const DirState*> seen_dirs;
  seen_dirs.reserve(work.folders.size());
  for (const FoundFolder& folder : work.folders) {
    auto [record, inserted] = state.dirs.try_emplace(folder.rel, DirDeleted{0});
    if (inserted || !is_present(record->second)) {
      record->second = DirPresent{recovering ? std::min(folder.modified_ms, now) : stamp};
      mark(folder.rel);
    }
    seen_dirs.insert(&record->second);
  }

  // In path order, so that a hash failure leaves the same records changed as a scan that
  // hashed one file after the other.
  std::vector<HashedCandidate*> in_order;
  in_order.reserve(work.hashed.size());
  for (HashedCandidate& hashed : work.hashed) in_order.push_back(&hashed);
  std::sort(
      in_order.begin(), in_order.end(),
      [](const HashedCandidate* a, const HashedCandidate* b) { return a->file.rel < b->file.rel; });
  for (HashedCandidate* hashed : in_order) {
    const Candidate& file = hashed->file;
    if (!hashed->hash) {
      // Gone between the walk and its hash (deleted or renamed away): not seen, as if the walk
      // had not met it.
      if (hashed->hash.error().kind() == base::ErrorKind::not_found) continue;
      return std::unexpected(hashed->hash.error());
    }
    std::string& hash = *hashed->hash;
    // One look-up: the record, or where a new one goes.
    auto record = state.entries.lower_bound(file.rel);
    const bool found = record != state.entries.end() && record->first == file.rel;
    auto* present = found ? std::get_if<EntryPresent>(&record->second) : nullptr;
    if (present && present->sha256 == hash) {
      // Touched, not changed: the new metadata, the old stamp.
      present->size = file.size;
      present->modified_ms = file.modified_ms;
      seen_files.insert(&record->second);
      continue;
    }
    // A file time is no stamp beyond the present: a time in the future (a wrong clock, an
    // archive dated 2099) would otherwise drag this record and the shared clock along with it,
    // and every later change elsewhere would lose to it.
    std::uint64_t modified_at = std::min(file.modified_ms, now);
    std::uint64_t updated_at = recovering ? modified_at : std::max(modified_at, stamp);
    EntryPresent stored{file.size, file.modified_ms, std::move(hash), updated_at};
    if (found) {
      record->second = std::move(stored);
    } else {
      record = state.entries.emplace_hint(record, file.rel, std::move(stored));
    }
    seen_files.insert(&record->second);
    if (recovering) state.last_synced_hashes.try_emplace(file.rel);
    mark(file.rel);
  }

  for (auto& [path, record] : records_below(state.entries, below)) {
    if (!is_present(record) || seen_files.contains(&record) || is_below_any(path, unlisted_dirs) ||
        is_at_or_below_any(path, links)) {
      continue;
    }
    // The tombstone names the content it removed: a peer's other version outlives it.
    record = EntryDeleted{stamp, std::get<EntryPresent>(record).sha256};
    mark(path);
  }
  for (auto& [path, record] : records_below(state.dirs, below)) {
    if (!is_present(record) || seen_dirs.contains(&record) || is_below_any(path, unlisted_dirs) ||
        is_at_or_below_any(path, links)) {
      continue;
    }
    record = DirDeleted{stamp};
    mark(path);
  }

  return changed;
}

}  // namespace

base::Result<bool> reconcile_local_dir(const fs::path& sync_dir, SyncState& state,
                                       base::Clock& clock, ScanTrust trust, const ScanHooks& hooks,
                                       ScanReport* report, bool* user_content_changed) {
  bool recovering = trust == ScanTrust::recovering;
  TRY(refuse_missing_sync_folder(sync_dir, state));
  TRY(make_directories(sync_dir));
  cleanup_stale_partials(sync_dir, kStalePartialAgeMs, clock);
  IgnoreRules rules = IgnoreRules::load(sync_dir);
  std::uint64_t now = clock.now_ms();
  std::uint64_t stamp = next_stamp(state, clock);

  // The walk and the hashes; links below the sync folder are not followed.
  if (hooks.before_walk) hooks.before_walk();
  ScanWork work(state, rules, now, hooks);
  {
    base::UniqueFd root(::open(sync_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root) {
      work.run({"", sync_dir.native(), std::move(root)});
    } else {
      work.unlisted.push_back("");
    }
  }
  // Stopped part-way: what the walk found is incomplete, so nothing of it is applied.
  if (hooks.stopped && hooks.stopped())
    return std::unexpected(base::Error::io(std::string(kScanStoppedText)));
  if (report) {
    report->left_out_count = work.left_out.size();
    const std::size_t shown = std::min(work.left_out.size(), kLeftOutShown);
    std::partial_sort(work.left_out.begin(), work.left_out.begin() + shown, work.left_out.end(),
                      [](const LeftOutEntry& a, const LeftOutEntry& b) { return a.path < b.path; });
    report->left_out.clear();
    report->reasons.clear();
    for (std::size_t i = 0; i < shown; ++i) {
      LeftOutEntry& entry = work.left_out[i];
      if (!entry.reason.empty()) report->reasons.emplace(entry.path, entry.reason);
      report->left_out.push_back(std::move(entry.path));
    }
  }
  bool changed = TRY(apply_walk(work, state, "", now, stamp, recovering, user_content_changed));

  if (changed) {
    state.logical_clock_ms = std::max(state.logical_clock_ms, stamp);
    state.logical_clock_ms = std::max(state.logical_clock_ms, state.max_timestamp());
  }

  auto expired = [&](std::uint64_t deleted_at) {
    return (now > deleted_at ? now - deleted_at : 0) >= kTombstoneLifetimeMs;
  };
  std::erase_if(state.entries, [&](const auto& item) {
    const auto* deleted = std::get_if<EntryDeleted>(&item.second);
    return deleted && expired(deleted->deleted_at_ms);
  });
  std::erase_if(state.dirs, [&](const auto& item) {
    const auto* deleted = std::get_if<DirDeleted>(&item.second);
    return deleted && expired(deleted->deleted_at_ms);
  });
  // Both maps are in path order: one pass over the two instead of a look-up per hash.
  auto entry = state.entries.begin();
  for (auto synced = state.last_synced_hashes.begin(); synced != state.last_synced_hashes.end();) {
    while (entry != state.entries.end() && entry->first < synced->first) ++entry;
    if (entry != state.entries.end() && entry->first == synced->first) {
      ++synced;
    } else {
      synced = state.last_synced_hashes.erase(synced);
    }
  }
  return changed;
}

bool is_node_marker_path(std::string_view path) {
  return path.size() > kRemoteNodesDirName.size() && path.starts_with(kRemoteNodesDirName) &&
         path[kRemoteNodesDirName.size()] == '/';
}

namespace {

// Opens the folders of `rel` down to its parent, each by name below the one before without
// following a link; nothing when one is missing, a link or no folder (a walk judges it then).
base::UniqueFd open_parent_folder(int root_fd, std::string_view rel, std::string_view& leaf) {
  base::UniqueFd current(::fcntl(root_fd, F_DUPFD_CLOEXEC, 0));
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = rel.find('/', start);
    if (slash == std::string_view::npos) {
      leaf = rel.substr(start);
      return current;
    }
    std::string name(rel.substr(start, slash - start));
    base::UniqueFd next(
        ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return base::UniqueFd();
    current = std::move(next);
    start = slash + 1;
  }
}

}  // namespace

base::Result<ChangedPathsScan> reconcile_changed_paths(const fs::path& sync_dir, SyncState& state,
                                                       const std::set<std::string>& paths,
                                                       base::Clock& clock, const ScanHooks& hooks) {
  ChangedPathsScan scan;
  auto walk = [&scan] {
    scan.walk_needed = true;
    scan.changed = false;
    scan.user_content_changed = false;
    return scan;
  };
  auto stopped = [&hooks] { return hooks.stopped && hooks.stopped(); };
  auto stop_error = [] { return std::unexpected(base::Error::io(std::string(kScanStoppedText))); };
  auto is_marker = [](std::string_view rel) {
    return rel == kRemoteNodesDirName || is_node_marker_path(rel);
  };
  base::UniqueFd root(::open(sync_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return walk();
  IgnoreRules rules = IgnoreRules::load(sync_dir);
  const std::uint64_t now = clock.now_ms();
  const std::uint64_t stamp = next_stamp(state, clock);
  // Decided first, applied only when no path needs a walk of the whole folder: the files'
  // records, the folders gone, and the folders to walk (made, moved in, or changed: what they
  // hold was not reported name by name).
  std::vector<std::pair<std::string, EntryState>> updates;
  std::vector<std::string> gone_folders;
  std::vector<PendingFolder> walk_folders;
  auto covered = [&](std::string_view rel) {
    auto below = [&](std::string_view folder) {
      return rel.size() > folder.size() && rel.starts_with(folder) && rel[folder.size()] == '/';
    };
    return std::any_of(gone_folders.begin(), gone_folders.end(), below) ||
           std::any_of(walk_folders.begin(), walk_folders.end(),
                       [&](const PendingFolder& folder) { return below(folder.rel); });
  };
  auto is_recorded_folder = [&state](std::string_view rel) {
    auto folder = state.dirs.find(std::string(rel));
    return folder != state.dirs.end() && is_present(folder->second);
  };
  for (const std::string& rel : paths) {  // in path order: a folder before what it holds
    if (stopped()) return stop_error();
    if (rel.empty() || rel == kIgnoreFileName || !is_plain_relative_path(rel)) return walk();
    if (covered(rel)) continue;
    // The folders a walk never enters, and the folders on the way as the walk records them.
    bool skipped = false;
    std::size_t start = 0;
    for (;;) {
      std::size_t slash = rel.find('/', start);
      std::string_view parent = std::string_view(rel).substr(0, start == 0 ? 0 : start - 1);
      std::string_view name = std::string_view(rel).substr(
          start, slash == std::string::npos ? std::string::npos : slash - start);
      if (is_skipped_name(parent, name)) {
        skipped = true;
        break;
      }
      if (!unrecordable_name_reason(name).empty()) return walk();
      if (slash == std::string::npos) break;
      if (!is_recorded_folder(std::string_view(rel).substr(0, slash))) return walk();
      start = slash + 1;
    }
    if (skipped) continue;
    auto record = state.entries.find(rel);
    const EntryPresent* present =
        record == state.entries.end() ? nullptr : std::get_if<EntryPresent>(&record->second);
    std::string_view leaf;
    base::UniqueFd parent = open_parent_folder(root.get(), rel, leaf);
    if (!parent) return walk();
    std::string leaf_name(leaf);
    struct ::stat status {};
    bool there = ::fstatat(parent.get(), leaf_name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    if (!there && errno != ENOENT) return walk();
    if (there && S_ISLNK(status.st_mode)) return walk();
    if (there && S_ISDIR(status.st_mode)) {
      if (present) return walk();  // a file replaced by a folder
      base::UniqueFd folder(::openat(parent.get(), leaf_name.c_str(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!folder) return walk();
      walk_folders.push_back({rel, (sync_dir / rel).native(), std::move(folder)});
      continue;
    }
    if (is_recorded_folder(rel)) gone_folders.push_back(rel);  // gone, or a file in its place
    if (rules.matches(rel)) {
      if (present) return walk();  // a rule the walk has not applied yet
      continue;
    }
    if (!there || !S_ISREG(status.st_mode)) {
      // Gone, or no regular file (the walk records none): the content it held is deleted.
      if (present) updates.emplace_back(rel, EntryDeleted{stamp, present->sha256});
      continue;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
    const std::uint64_t modified = modified_ms_of(status);
    if (present && present->size == size && present->modified_ms == modified) continue;
    if (hooks.before_hash) hooks.before_hash(rel);
    HashedStamp hashed;
    auto hash = hash_file(sync_dir / rel, hooks.stopped, &hashed);
    if (!hash) {
      if (stopped()) return stop_error();
      if (hash.error().kind() != base::ErrorKind::not_found) return std::unexpected(hash.error());
      if (present) updates.emplace_back(rel, EntryDeleted{stamp, present->sha256});
      continue;
    }
    // Recorded as the file was when hashed (written since the stat above, it has another size
    // and time, and the digest is of those).
    if (present && present->sha256 == *hash) {
      // Touched, not changed: the new metadata, the old stamp.
      updates.emplace_back(rel, EntryPresent{hashed.size, hashed.modified_ms, present->sha256,
                                             present->updated_at_ms});
      continue;
    }
    const std::uint64_t updated_at = std::max(std::min(hashed.modified_ms, now), stamp);
    updates.emplace_back(
        rel, EntryPresent{hashed.size, hashed.modified_ms, std::move(*hash), updated_at});
  }

  bool stamped = false;
  auto note_change = [&](std::string_view rel) {
    scan.changed = true;
    stamped = true;
    if (!is_marker(rel)) scan.user_content_changed = true;
  };
  for (auto& [rel, record] : updates) {
    auto [at, inserted] = state.entries.try_emplace(rel, record);
    const auto* before = inserted ? nullptr : std::get_if<EntryPresent>(&at->second);
    const auto* after = std::get_if<EntryPresent>(&record);
    // Metadata alone (a touch) changes the record, not its stamp.
    const bool touched = before && after && before->sha256 == after->sha256;
    if (!inserted) at->second = std::move(record);
    if (touched) {
      scan.changed = true;
    } else {
      note_change(rel);
    }
  }
  // A folder gone takes what it held along.
  for (const std::string& rel : gone_folders) {
    state.dirs[rel] = DirDeleted{stamp};
    for (auto& [path, record] : records_below(state.entries, rel)) {
      if (const auto* file = std::get_if<EntryPresent>(&record))
        record = EntryDeleted{stamp, file->sha256};
    }
    for (auto& [path, record] : records_below(state.dirs, rel)) {
      if (is_present(record)) record = DirDeleted{stamp};
    }
    note_change(rel);
  }
  for (PendingFolder& folder : walk_folders) {
    std::string rel = folder.rel;
    if (!rules.matches(rel) && !is_recorded_folder(rel)) {
      state.dirs[rel] = DirPresent{stamp};
      note_change(rel);
    }
    ScanWork work(state, rules, now, hooks);
    work.run(std::move(folder));
    if (stopped()) return stop_error();
    if (TRY(apply_walk(work, state, rel, now, stamp, false))) note_change(rel);
  }
  if (stamped) {
    state.logical_clock_ms = std::max(state.logical_clock_ms, stamp);
    state.logical_clock_ms = std::max(state.logical_clock_ms, state.max_timestamp());
  }
  return scan;
}

}  // namespace varmello::sync
