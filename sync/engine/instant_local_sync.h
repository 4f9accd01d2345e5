#pragma once
// Before the pull phase asks a peer for a file, the same content may already be on this
// machine: a local file the peer deleted (a rename on the peer becomes a rename here), a
// complete partial download, another local file (a copy), or a file in the trash. Any of them
// puts the file in place without network traffic.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.h"
#include "sync/engine/node_context.h"
#include "sync/engine/state.h"

namespace varmello::sync {

// The local files by content hash, so that looking for a local copy of a wanted file does not
// go through every record for each download of a pull phase. Lookups check the state again: a
// path listed here whose record changed since is passed over.
//
// Given the sync folder, it also lists the partial downloads and looks for the trash once, so
// that a pull phase of many files does not look on disk for each of them: a partial file or a
// trash that was not there when the phase began is not one this phase can use.
class LocalContentIndex {
 public:
  explicit LocalContentIndex(const SyncState& local,
                             std::optional<std::filesystem::path> root = std::nullopt);
  // Records that `path` now holds `record`'s content.
  void add(const std::string& path, const EntryPresent& record);
  // The paths recorded with `sha256`, in path order; nothing when none is.
  const std::set<std::string>* paths_with(const std::string& sha256) const;
  // Whether a partial download of `sha256` may be on disk (always, without a folder).
  bool may_have_partial(std::string_view sha256) const;
  // Whether the trash may be on disk (always, without a folder).
  bool may_have_trash() const { return trash_; }
  // Whether any source `try_instant_local_sync` looks at may hold `sha256`'s content: a
  // recorded local file, a partial download or the trash. When none may, asking costs a pull
  // phase of many new files a coroutine and several look-ups on disk per file for nothing.
  bool may_provide(const std::string& sha256) const {
    return paths_with(sha256) || may_have_partial(sha256) || may_have_trash();
  }

 private:
  std::unordered_map<std::string, std::set<std::string>> by_hash_;
  std::optional<std::set<std::string, std::less<>>> partials_;  // file names, when listed
  bool trash_ = true;
};

struct InstantLocalSyncInputs {
  NodeCtx& node;
  SyncState& local;
  std::string path;
  EntryPresent remote;
  // How many downloads of this pull phase need `remote.sha256` (1 when unknown).
  std::uint64_t download_count = 1;
  // Local files the pull phase will move to the trash, with the peer's deletion stamps.
  const std::map<std::string, std::uint64_t>& pending_deletions;
  // Pending deletions already renamed away by an instant local move; added to here.
  std::set<std::string>& moved_away;
  // The local content by hash, kept up to date by the caller; without it every record is looked
  // at.
  const LocalContentIndex* index = nullptr;
  // The target as `safe_join` gave it for `path`, when the caller has it already.
  std::optional<std::filesystem::path> target;
};

// The new local record when a local source provided the file; nothing when it must come from
// the peer.
boost::asio::awaitable<base::Result<std::optional<EntryPresent>>> try_instant_local_sync(
    InstantLocalSyncInputs inputs);

}  // namespace varmello::sync
