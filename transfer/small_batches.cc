#include "transfer/small_batches_internal.h"

#include <algorithm>
#include <string_view>

#include "transfer/item_copy.h"

namespace varmello::transfer::internal {
namespace {

constexpr std::size_t kMaxBatchFiles = 64;

bool joins_small_batch(const core::TransferItem& item) {
  return item.status == core::TransferItemStatus::pending &&
         item.total_bytes <= kLargeFileThreshold;
}

// The folder part of an item's destination, as text (no parse of the path per item).
std::string_view dest_folder_text(const core::TransferItem& item) {
  std::string_view path = item.dest_path;
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

}  // namespace

std::size_t batch_size_for(std::size_t remaining_small, std::size_t concurrency) {
  return std::clamp<std::size_t>(remaining_small / (concurrency * 4), 1, kMaxBatchFiles);
}

// A folder's files mostly go to one batch instead of being shared by two that run side by side:
// each creation and each link of a copy takes its folder's lock, and workers in the same folder
// wait (and spin) for each other there, which costs more CPU time than the copies themselves
// gain from running side by side. Files of small folders still share a batch, as before.
std::size_t small_batch_length(const std::vector<core::TransferItem>& items, std::size_t first,
                               std::size_t limit) {
  std::size_t end = first + 1;
  while (end - first < limit && end < items.size() && joins_small_batch(items[end])) ++end;
  if (end == items.size() || !joins_small_batch(items[end])) return end - first;
  const std::string_view folder = dest_folder_text(items[end - 1]);
  std::size_t rest = end;
  while (rest < items.size() && rest - first < 2 * limit && joins_small_batch(items[rest]) &&
         dest_folder_text(items[rest]) == folder) {
    ++rest;
  }
  const bool folder_ends = rest == items.size() || !joins_small_batch(items[rest]) ||
                           dest_folder_text(items[rest]) != folder;
  return (folder_ends ? rest : end) - first;
}

}  // namespace varmello::transfer::internal
