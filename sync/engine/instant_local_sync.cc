#include "sync/engine/instant_local_sync.h"

#include <sys/stat.h>

#include <cstdio>
#include <system_error>

#include "base/blocking.h"
#include "base/syscall.h"
#include "sync/engine/file_stream.h"
#include "sync/engine/file_stream_internal.h"
#include "sync/engine/folder_tools.h"
#include "sync/engine/peer_snapshot.h"
#include "sync/engine/safe_join.h"
#include "sync/engine/trash.h"

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;

base::Result<void> make_parent(const fs::path& target) {
  return make_directories(target.parent_path());
}

// Whether `path` is a regular file of `size` bytes (links are not followed).
bool has_length(const fs::path& path, std::uint64_t size) {
  auto status = base::sys::lstat(path);
  return status && S_ISREG(status->st_mode) && static_cast<std::uint64_t>(status->st_size) == size;
}

// Moves or copies `source` onto `target` when it still holds `hash`: trusted without reading
// when its modification time is the recorded one.
base::Result<bool> take_over(const fs::path& source, const std::string& hash,
                             const fs::path& target, std::uint64_t expected_ms, bool move) {
  if (disk_modified_ms(source, 0) != expected_ms) {
    auto actual = TRY(hash_file(source));
    if (actual != hash) return false;
  }
  TRY(make_parent(target));
  if (move) {
    TRY(base::sys::rename(source, target));
  } else {
    TRY(copy_into_place(source, target));
  }
  return true;
}

// The first local entry in path order (other than those `accept` refuses) holding the content,
// present on disk at its length.
template <class Accept>
std::optional<std::pair<std::string, EntryPresent>> find_candidate(const SyncState& local,
                                                                   const LocalContentIndex* index,
                                                                   const EntryPresent& remote,
                                                                   const fs::path& root,
                                                                   Accept accept) {
  auto take = [&](const std::string& path,
                  const EntryState& record) -> std::optional<std::pair<std::string, EntryPresent>> {
    const auto* present = std::get_if<EntryPresent>(&record);
    if (!present || present->size != remote.size || present->sha256 != remote.sha256) return {};
    if (!accept(path)) return {};
    auto joined = safe_join(root, path);
    if (!joined || !has_length(*joined, remote.size)) return {};
    return std::pair{path, *present};
  };
  if (!index) {
    for (const auto& [path, record] : local.entries) {
      if (auto found = take(path, record)) return found;
    }
    return std::nullopt;
  }
  const std::set<std::string>* paths = index->paths_with(remote.sha256);
  if (!paths) return std::nullopt;
  for (const auto& path : *paths) {
    auto record = local.entries.find(path);
    if (record == local.entries.end()) continue;
    if (auto found = take(path, record->second)) return found;
  }
  return std::nullopt;
}

}  // namespace

LocalContentIndex::LocalContentIndex(const SyncState& local, std::optional<fs::path> root) {
  for (const auto& [path, record] : local.entries) {
    if (const auto* present = std::get_if<EntryPresent>(&record)) add(path, *present);
  }
  if (!root) return;
  trash_ = base::sys::lstat(*root / kTrashDirName).has_value();
  std::error_code error;
  fs::directory_iterator listing(*root / kPartialDirName, error);
  if (error) {
    // No partial folder means no partial file; any other failure leaves the question open.
    if (error == std::errc::no_such_file_or_directory) partials_.emplace();
    return;
  }
  partials_.emplace();
  for (; listing != fs::directory_iterator(); listing.increment(error)) {
    if (error) {
      partials_.reset();
      return;
    }
    partials_->insert(listing->path().filename().native());
  }
}

bool LocalContentIndex::may_have_partial(std::string_view sha256) const {
  if (!partials_) return true;
  return !partials_->empty() && partials_->contains(partial_file_name(sha256));
}

void LocalContentIndex::add(const std::string& path, const EntryPresent& record) {
  by_hash_[record.sha256].insert(path);
}

const std::set<std::string>* LocalContentIndex::paths_with(const std::string& sha256) const {
  auto found = by_hash_.find(sha256);
  return found == by_hash_.end() ? nullptr : &found->second;
}

boost::asio::awaitable<base::Result<std::optional<EntryPresent>>> try_instant_local_sync(
    InstantLocalSyncInputs in) {
  using Found = std::optional<EntryPresent>;
  const fs::path root = in.node.config().sync_dir;
  if (!in.target) {
    auto target_joined = safe_join(root, in.path);
    if (!target_joined) co_return std::unexpected(target_joined.error());
    in.target = std::move(*target_joined);
  }
  const fs::path target = *in.target;
  auto result_record = [&]() -> Found {
    return EntryPresent{in.remote.size, disk_modified_ms(target, in.remote.modified_ms),
                        in.remote.sha256, in.remote.updated_at_ms};
  };

  // 1. A local file the peer deleted that holds the content: the peer renamed it.
  if (!in.pending_deletions.empty()) {
    std::optional<std::pair<std::string, EntryPresent>> candidate;
    auto consider = [&](const std::string& path) {
      if (in.moved_away.contains(path)) return false;
      auto record = in.local.entries.find(path);
      if (record == in.local.entries.end()) return false;
      const auto* present = std::get_if<EntryPresent>(&record->second);
      if (!present || present->size != in.remote.size || present->sha256 != in.remote.sha256)
        return false;
      auto joined = safe_join(root, path);
      if (!joined || !has_length(*joined, in.remote.size)) return false;
      candidate = std::pair{path, *present};
      return true;
    };
    // The local files holding the content, from the index (a few at most), rather than every
    // pending deletion for every file: a thousand renames were a million look-ups.
    if (in.index) {
      if (const std::set<std::string>* holders = in.index->paths_with(in.remote.sha256)) {
        for (const auto& path : *holders) {
          if (in.pending_deletions.contains(path) && consider(path)) break;
        }
      }
    } else {
      for (const auto& [path, stamp] : in.pending_deletions) {
        if (consider(path)) break;
      }
    }
    if (candidate) {
      bool move = in.download_count < 2;
      auto work = [source = *safe_join(root, candidate->first), hash = in.remote.sha256, target,
                   expected = candidate->second.modified_ms,
                   move] { return take_over(source, hash, target, expected, move); };
      // A rename of a small file is a few system calls, less than the two hand-offs to the
      // blocking pool (which, on a busy machine, made a hundred renames wait for a hundred
      // turns of the pool); a larger file may need its hash first.
      auto taken = co_await file_stream_internal::file_work(
          std::move(work), in.remote.size <= file_stream_internal::kInlineFileSize);
      if (!taken) co_return std::unexpected(taken.error());
      if (*taken) {
        if (move) {
          in.moved_away.insert(candidate->first);
          in.local.entries[candidate->first] =
              EntryDeleted{in.pending_deletions.at(candidate->first), in.remote.sha256};
          in.local.last_synced_hashes.erase(candidate->first);
        }
        std::printf("[sync] Instant local move (0 B network): %s -> %s\n", candidate->first.c_str(),
                    in.path.c_str());
        co_return result_record();
      }
    }
  }

  // 2. A complete partial download of the content.
  fs::path partial = partial_file_path(root, in.remote.sha256);
  bool partial_listed = !in.index || in.index->may_have_partial(in.remote.sha256);
  if (partial_listed && has_length(partial, in.remote.size)) {
    auto work = [partial, hash = in.remote.sha256, target]() -> base::Result<bool> {
      auto actual = TRY(hash_file(partial));
      if (actual != hash) return false;
      TRY(make_parent(target));
      TRY(base::sys::rename(partial, target));
      return true;
    };
    auto finalised = co_await base::blocking(std::move(work));
    if (!finalised) co_return std::unexpected(finalised.error());
    if (*finalised) {
      std::printf("[sync] Finalized complete partial download: %s\n", in.path.c_str());
      co_return result_record();
    }
  }

  // 3. Another local file with the content.
  auto duplicate = find_candidate(in.local, in.index, in.remote, root,
                                  [&](const std::string& path) { return path != in.path; });
  if (duplicate) {
    auto work = [source = *safe_join(root, duplicate->first), hash = in.remote.sha256, target,
                 expected = duplicate->second.modified_ms] {
      return take_over(source, hash, target, expected, false);
    };
    auto copied = co_await file_stream_internal::file_work(
        std::move(work), in.remote.size <= file_stream_internal::kInlineFileSize);
    if (!copied) co_return std::unexpected(copied.error());
    if (*copied) {
      std::printf("[sync] Local deduplicated copy (0 B network): %s\n", in.path.c_str());
      co_return result_record();
    }
  }

  // 4. The content in the trash (copied: the trash keeps it). No trash, nothing to search.
  if (in.index && !in.index->may_have_trash()) co_return Found();
  if (!base::sys::lstat(root / kTrashDirName)) co_return Found();
  auto work = [root, size = in.remote.size, hash = in.remote.sha256,
               target]() -> base::Result<bool> {
    auto found = find_trashed_file_by_hash(root, size, hash);
    if (!found) return false;
    TRY(make_parent(target));
    TRY(copy_into_place(*found, target));
    return true;
  };
  auto recovered = co_await base::blocking(std::move(work));
  if (!recovered) co_return std::unexpected(recovered.error());
  if (*recovered) {
    std::printf("[sync] Local recovery from trash cache (0 B network): %s\n", in.path.c_str());
    co_return result_record();
  }
  co_return Found();
}

}  // namespace varmello::sync
