#include "sync/engine/reconcile.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <system_error>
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

std::string relative_text(std::string_view parent, const fs::path& name) {
  std::string text = base::lossy_utf8(name.native());
  std::replace(text.begin(), text.end(), '\\', '/');
  if (parent.empty()) return text;
  std::string joined(parent);
  joined += '/';
  joined += text;
  return joined;
}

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
  std::error_code error;
  cleanup_stale_partials(sync_dir, kStalePartialAgeMs, clock);
  IgnoreRules rules = IgnoreRules::load(sync_dir);
  std::uint64_t now = clock.now_ms();
  std::uint64_t stamp = next_stamp(state, clock);
  bool changed = false;

  std::unordered_set<std::string> seen_files;
  std::unordered_set<std::string> seen_dirs;
  std::vector<std::string> unlisted_dirs;
  std::vector<Candidate> candidates;

  // The walk: folders by their relative text; links below the sync folder are not followed.
  std::vector<std::pair<std::string, fs::path>> pending{{"", sync_dir}};
  while (!pending.empty()) {
    auto [folder_rel, folder] = std::move(pending.back());
    pending.pop_back();
    fs::directory_iterator entries(folder, error);
    if (error) {
      unlisted_dirs.push_back(folder_rel);
      continue;
    }
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
      if (error) {
        unlisted_dirs.push_back(folder_rel);
        break;
      }
      const fs::path& path = entries->path();
      fs::path name = path.filename();
      if (is_skipped_name(name.native())) continue;
      std::string rel = relative_text(folder_rel, name);
      auto status = base::sys::lstat(path);
      if (!status) continue;
      if (S_ISREG(status->st_mode)) {
        if (rules.matches(rel)) continue;
        std::uint64_t size = static_cast<std::uint64_t>(status->st_size);
        std::uint64_t modified = modified_ms_of(*status);
        seen_files.insert(rel);
        auto record = state.entries.find(rel);
        if (record != state.entries.end()) {
          const auto* present = std::get_if<EntryPresent>(&record->second);
          if (present && present->size == size && present->modified_ms == modified) continue;
        }
        candidates.push_back({std::move(rel), path, size, modified});
      } else if (S_ISDIR(status->st_mode)) {
        if (!rules.matches(rel)) {
          seen_dirs.insert(rel);
          auto record = state.dirs.find(rel);
          if (record == state.dirs.end() || !is_present(record->second)) {
            state.dirs[rel] = DirPresent{recovering ? modified_ms_of(*status) : stamp};
            changed = true;
          }
        }
        // An ignored folder is still entered: each file below it is judged by itself.
        pending.emplace_back(std::move(rel), path);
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
    state.entries[file.rel] =
        EntryPresent{file.size, file.modified_ms, std::move(hash), updated_at};
    if (recovering) state.last_synced_hashes.try_emplace(file.rel);
    changed = true;
  }

  for (auto& [path, record] : state.entries) {
    if (!is_present(record) || seen_files.contains(path) || is_below_any(path, unlisted_dirs)) {
      continue;
    }
    record = EntryDeleted{stamp};
    changed = true;
  }
  for (auto& [path, record] : state.dirs) {
    if (!is_present(record) || seen_dirs.contains(path) || is_below_any(path, unlisted_dirs)) {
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
