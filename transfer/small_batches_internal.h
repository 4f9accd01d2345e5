#pragma once
// How the runner hands a job's small files to its workers: in batches, each copied one file after
// another in one blocking call. Private to transfer/.

#include <cstddef>
#include <vector>

#include "core/transfer_item.h"

namespace varmello::transfer::internal {

// Files per batch: a batch for every permit four times over, at most 64 files, at least 1.
std::size_t batch_size_for(std::size_t remaining_small, std::size_t concurrency);

// How many items the batch that begins at `first` (a pending small file) takes: the pending
// small files that follow, `limit` of them, and then the rest of the last one's destination
// folder when that keeps the batch within twice `limit`.
std::size_t small_batch_length(const std::vector<core::TransferItem>& items, std::size_t first,
                               std::size_t limit);

}  // namespace varmello::transfer::internal
