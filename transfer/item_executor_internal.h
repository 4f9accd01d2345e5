#pragma once
// Copying one item of a job: conflict policy, the small-file block copy through a temporary
// file, the large-file pipeline through a resumable partial file, BLAKE3 verification and the
// installation of the copy under its final name. Called by the runner's item task once per
// attempt.

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/result.h"
#include "core/transfer_enums.h"
#include "core/transfer_options.h"
#include "transfer/job_records.h"
#include "transfer/manager_state_internal.h"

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

// One attempt at the item. Failures carry the English top text over the system's error.
boost::asio::awaitable<base::Result<ItemOutcome>> execute_single_item(ItemInputs inputs);

// One attempt at an item planned as a small file, entirely on the calling thread (a thread of
// the blocking pool); none, with nothing done, when the file has grown large since (the
// pipeline of execute_single_item must copy it then).
std::optional<base::Result<ItemOutcome>> execute_small_item_blocking(const ItemInputs& inputs);

}  // namespace varmello::transfer::internal
