#pragma once
// Copying one item of a job: conflict policy, the small-file block copy through an unnamed (or
// temporary) file, the large-file pipeline through a resumable partial file, BLAKE3
// verification and the installation of the copy under its final name. Called by the runner's
// item task once per attempt.

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/result.h"
#include "base/syscall.h"
#include "core/transfer_enums.h"
#include "core/transfer_options.h"
#include "transfer/job_records.h"
#include "transfer/manager_state_internal.h"
#include "transfer/service_folder_wall.h"

namespace varmello::transfer::internal {

struct ItemDone {
  std::string source_hash;
  std::optional<std::string> dest_hash;  // present when the copy was verified (or moved)
  std::uint64_t bytes = 0;
};
struct ItemSkipped {};
using ItemOutcome = std::variant<ItemDone, ItemSkipped>;

struct ItemInputs {
  std::shared_ptr<ManagerState> manager;
  std::string job_id;
  std::size_t index = 0;
  std::string source_path;
  std::string dest_path;
  core::TransferOptions options;
  core::TransferMode mode = core::TransferMode::copy;
  bool verify_after_copy = false;
  core::ConflictPolicy conflict_policy = core::ConflictPolicy::overwrite_newer;
  std::shared_ptr<JobControl> control;
  std::shared_ptr<RunState> run;
  std::uint64_t total_bytes = 0;  // the item's size when it was planned
  // The job ran before (and may have been killed): an item already in place is recognised.
  bool rerun = false;
  // This is a retry after an attempt of this run that failed. No failed attempt removes a
  // source: a source gone since tells here of no arrived move, only a copy beside a source
  // still there is recognised.
  bool retry = false;
  // Another item of the same job has the same planned destination (two sources with one name).
  // A move never writes such an item over what stands there: that may be the file a sibling
  // item has just moved in, whose own source is already gone.
  bool shared_destination = false;
};

// The destination folder of small files copied one after another, kept open from one file to the
// next while they land in the same folder (most files of a batch do): each copy is made and
// named relative to it, without a lookup of the whole path for each file, and the folder is
// checked against the service's own folders once, by what the kernel opened. A folder removed
// meanwhile is looked up again by its path.
class SmallCopyFolder {
 public:
  // The descriptor of the folder of `destination`, kept from the file before or opened now
  // (created with the folders above it when missing, never inside the service's folders).
  base::Result<int> open(const std::filesystem::path& destination, const ServiceFolderWall& wall);
  // Drops the kept folder: the next open looks it up again.
  void forget();
  // Whether unnamed files may be made in the folder (O_TMPFILE); false once the file system
  // refused one.
  bool unnamed_files() const { return unnamed_files_; }
  void refuse_unnamed_files() { unnamed_files_ = false; }

 private:
  std::filesystem::path folder_;
  base::UniqueFd fd_;
  bool unnamed_files_ = true;
};

// One attempt at the item. Failures carry the English top text over the system's error.
boost::asio::awaitable<base::Result<ItemOutcome>> execute_single_item(ItemInputs inputs);

// One attempt at an item planned as a small file, entirely on the calling thread (a thread of
// the blocking pool); none, with nothing done, when the file has grown large since (the
// pipeline of execute_single_item must copy it then). `folder` is kept from the item before
// (the same batch).
std::optional<base::Result<ItemOutcome>> execute_small_item_blocking(const ItemInputs& inputs,
                                                                     SmallCopyFolder& folder);

}  // namespace varmello::transfer::internal
