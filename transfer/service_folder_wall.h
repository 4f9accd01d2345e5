#pragma once
// The wall around the service's own folders (its settings, keys, tokens, databases and this
// journal): no transfer job reads from them or writes into them. The folders are compared as
// canonical paths, so a link or a ".." that leads inside is refused like the path itself, and by
// their identity on the disk, so a second mount of a folder that holds them is refused too.

#include <filesystem>
#include <vector>

#include "base/result.h"
#include "base/walled_folders.h"
#include "core/transfer_item.h"

namespace varmello::transfer {

class TransferManager;

class ServiceFolderWall {
 public:
  ServiceFolderWall() = default;
  // `folders` are canonicalised here (a missing tail is kept as written), and their identities
  // taken (those of the moment the wall is built).
  explicit ServiceFolderWall(const std::vector<std::filesystem::path>& folders);

  bool empty() const { return folders_.empty(); }

  // Whether `canonical_path` (already canonical) is, or lies inside, one of the folders (by path
  // or by identity).
  bool walls_canonical(const std::filesystem::path& canonical_path) const;
  // Whether `path`, links followed as far as it exists, is or lies inside one of the folders.
  bool walls(const std::filesystem::path& path) const;
  // Whether one of the folders lies inside (or is) `canonical_folder`, by path or because it is a
  // second mount of a folder above one: a walk of that folder meets the service's files.
  bool inside_of(const std::filesystem::path& canonical_folder) const;

  // The refusal of `path` when the wall holds it; ok otherwise.
  base::Result<void> check(const std::filesystem::path& path) const;
  // Every item's destination checked (its folder resolved once); the first refusal.
  base::Result<void> check_destinations(const std::vector<core::TransferItem>& items) const;
  // Every item's source (links followed) and destination checked; the first refusal.
  base::Result<void> check_items(const std::vector<core::TransferItem>& items) const;

 private:
  base::WalledFolders folders_;
};

// Gives the manager the service's own folders (settings, keys, databases, its journal). Set
// once, before any job. From then on start_job_with_context and start_pair_job refuse a
// source or destination in them (nothing is started), continue_job refuses a new destination
// that reaches into them (the job stays as it was), restore_cloud_snapshot refuses a snapshot
// with an item that would read or write there (nothing is restored), and a folder that holds
// them (the home folder) is copied or moved without them. When an item runs, the source it
// opened and the temporary or partial file it created are checked again by what the kernel
// opened, so that a link swapped in after the job was checked fails that item.
void set_service_folders(TransferManager& manager,
                         const std::vector<std::filesystem::path>& folders);

// "Az átvitel nem érintheti a szolgáltatás saját mappáit ...: {path} (...)".
base::Error service_folder_refusal(const std::filesystem::path& path);

}  // namespace varmello::transfer
