#include "sync/engine/reconcile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

#include "base/syscall.h"
#include "base/text.h"
#include "sync/engine/folder_tools.h"
#include "sync/engine/ignore_rules.h"

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;

bool is_skipped_name(std::string_view name) {
  return name == ".git" || name == kPartialDirName || name == kTrashDirName;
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

// The relative text of `name` below `parent`: bytes that are not UTF-8 become the replacement
// character, and "\\" becomes "/". Most names are plain ASCII and are taken as they are.
std::string relative_text(std::string_view parent, std::string_view name) {
  bool plain = std::all_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80 && c != '\\';
  });
  std::string text;
  if (plain) {
    text.reserve(parent.size() + 1 + name.size());
    if (!parent.empty()) {
      text.append(parent);
      text += '/';
    }
    text.append(name);
    return text;
  }
  text = base::lossy_utf8(name);
  std::replace(text.begin(), text.end(), '\\', '/');
  if (parent.empty()) return text;
  std::string joined(parent);
  joined += '/';
  joined += text;
  return joined;
}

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

// Hashes every candidate, on up to 8 threads (hashing is bound by the disk and SHA-256, and
// the files are independent).
std::vector<std::optional<base::Result<std::string>>> hash_all(
    const std::vector<Candidate>& files) {
  std::vector<std::optional<base::Result<std::string>>> hashes(files.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < files.size(); i = next++) hashes[i] = hash_file(files[i].path);
  };
  std::size_t threads =
      std::min<std::size_t>({files.size(), 8, std::max(1u, std::thread::hardware_concurrency())});
  if (threads <= 1) {
    work();
    return hashes;
  }
  std::vector<std::thread> pool;
  for (std::size_t i = 0; i < threads; ++i) pool.emplace_back(work);
  for (auto& thread : pool) thread.join();
  return hashes;
}

}  // namespace

base::Result<bool> reconcile_local_dir(const fs::path& sync_dir, SyncState& state,
                                       base::Clock& clock, ScanTrust trust) {
  bool recovering = trust == ScanTrust::recovering;
  TRY(make_directories(sync_dir));
  cleanup_stale_partials(sync_dir, kStalePartialAgeMs, clock);
  IgnoreRules rules = IgnoreRules::load(sync_dir);
  std::uint64_t now = clock.now_ms();
  std::uint64_t stamp = next_stamp(state, clock);
  bool changed = false;

  // The records the walk found on disk, by address (map nodes stay where they are).
  std::unordered_set<const EntryState*> seen_files;
  std::unordered_set<const DirState*> seen_dirs;
  seen_files.reserve(state.entries.size());
  seen_dirs.reserve(state.dirs.size());
  std::vector<std::string> unlisted_dirs;
  std::vector<Candidate> candidates;

  // The walk: folders by their relative text; links below the sync folder are not followed.
  std::vector<PendingFolder> pending;
  {
    base::UniqueFd root(::open(sync_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root) {
      pending.push_back({"", sync_dir.native(), std::move(root)});
    } else {
      unlisted_dirs.push_back("");
    }
  }
  while (!pending.empty()) {
    PendingFolder folder = std::move(pending.back());
    pending.pop_back();
    const int folder_fd = folder.fd.get();
    std::unique_ptr<DIR, DirCloser> listing(::fdopendir(folder_fd));
    if (!listing) {
      unlisted_dirs.push_back(folder.rel);
      continue;
    }
    (void)folder.fd.release();  // closedir closes it from here on
    while (const dirent* item = ::readdir(listing.get())) {
      std::string_view name(item->d_name);
      if (name == "." || name == ".." || is_skipped_name(name)) continue;
      struct ::stat status {};
      if (::fstatat(folder_fd, item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
      std::string rel = relative_text(folder.rel, name);
      if (S_ISREG(status.st_mode)) {
        if (rules.matches(rel)) {
          // What a crash between writing a received file and renaming it left behind.
          if (is_held_sibling_name(name)) {
            std::uint64_t modified = modified_ms_of(status);
            if (now > modified && now - modified >= kStaleHeldSiblingAgeMs) {
              (void)::unlinkat(folder_fd, item->d_name, 0);
            }
          }
          continue;
        }
        std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
        std::uint64_t modified = modified_ms_of(status);
        auto record = state.entries.find(rel);
        if (record != state.entries.end()) {
          seen_files.insert(&record->second);
          const auto* present = std::get_if<EntryPresent>(&record->second);
          if (present && present->size == size && present->modified_ms == modified) continue;
        }
        std::string path = folder.path;
        path += '/';
        path.append(name);
        candidates.push_back({std::move(rel), fs::path(std::move(path)), size, modified});
      } else if (S_ISDIR(status.st_mode)) {
        if (!rules.matches(rel)) {
          auto [record, inserted] = state.dirs.try_emplace(rel, DirDeleted{0});
          if (inserted || !is_present(record->second)) {
            record->second = DirPresent{recovering ? modified_ms_of(status) : stamp};
            changed = true;
          }
          seen_dirs.insert(&record->second);
        }
        // An ignored folder is still entered: each file below it is judged by itself.
        base::UniqueFd child(
            ::openat(folder_fd, item->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        std::string path = folder.path;
        path += '/';
        path.append(name);
        if (!child) {
          unlisted_dirs.push_back(std::move(rel));
          continue;
        }
        pending.push_back({std::move(rel), std::move(path), std::move(child)});
      }
    }
  }

  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.rel < b.rel; });
  auto hashes = hash_all(candidates);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& file = candidates[i];
    if (!*hashes[i]) return std::unexpected(hashes[i]->error());
    std::string& hash = **hashes[i];
    auto record = state.entries.find(file.rel);
    auto* present =
        record == state.entries.end() ? nullptr : std::get_if<EntryPresent>(&record->second);
    if (present && present->sha256 == hash) {
      // Touched, not changed: the new metadata, the old stamp.
      present->size = file.size;
      present->modified_ms = file.modified_ms;
      continue;
    }
    std::uint64_t updated_at = recovering ? file.modified_ms : std::max(file.modified_ms, stamp);
    auto stored = state.entries.insert_or_assign(
        file.rel, EntryPresent{file.size, file.modified_ms, std::move(hash), updated_at});
    seen_files.insert(&stored.first->second);
    if (recovering) state.last_synced_hashes.try_emplace(file.rel);
    changed = true;
  }

  for (auto& [path, record] : state.entries) {
    if (!is_present(record) || seen_files.contains(&record) || is_below_any(path, unlisted_dirs)) {
      continue;
    }
    record = EntryDeleted{stamp};
    changed = true;
  }
  for (auto& [path, record] : state.dirs) {
    if (!is_present(record) || seen_dirs.contains(&record) || is_below_any(path, unlisted_dirs)) {
      continue;
    }
    record = DirDeleted{stamp};
    changed = true;
  }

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
  std::erase_if(state.last_synced_hashes,
                [&](const auto& item) { return !state.entries.contains(item.first); });
  return changed;
}

}  // namespace varmello::sync
