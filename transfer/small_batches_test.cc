// How the runner cuts a job's small files into batches: a folder's files stay in one batch where
// that keeps the batch within twice the batch size, so that workers running side by side copy
// into different folders; small folders still share a batch, and a large file or a file not
// pending ends one.

#include "transfer/small_batches_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transfer/item_copy.h"

namespace varmello::transfer::internal {
namespace {

struct Files {
  std::string folder;
  std::size_t count = 0;
  std::uint64_t size = 4096;
  core::TransferItemStatus status = core::TransferItemStatus::pending;
};

std::vector<core::TransferItem> items_of(const std::vector<Files>& runs) {
  std::vector<core::TransferItem> items;
  for (const Files& run : runs) {
    for (std::size_t i = 0; i < run.count; ++i) {
      items.push_back(core::TransferItem{
          .source_path = "/src/" + run.folder + "/f" + std::to_string(i),
          .dest_path = "/dest/" + run.folder + "/f" + std::to_string(i),
          .total_bytes = run.size,
          .status = run.status,
      });
    }
  }
  return items;
}

// The lengths of the batches the runner makes, walking the items as it does.
std::vector<std::size_t> batch_lengths(const std::vector<core::TransferItem>& items,
                                       std::size_t limit) {
  std::vector<std::size_t> lengths;
  for (std::size_t index = 0; index < items.size();) {
    const core::TransferItem& item = items[index];
    if (item.status != core::TransferItemStatus::pending ||
        item.total_bytes > kLargeFileThreshold) {
      ++index;
      continue;
    }
    std::size_t length = small_batch_length(items, index, limit);
    lengths.push_back(length);
    index += length;
  }
  return lengths;
}

TEST(SmallBatchesTest, KeepsAFoldersFilesInOneBatchWithinTwiceTheLimit) {
  const std::uint64_t large = kLargeFileThreshold + 1;
  const auto done = core::TransferItemStatus::done;
  struct Case {
    const char* what;
    std::vector<Files> runs;
    std::size_t limit;
    std::vector<std::size_t> expected;
  };
  const std::vector<Case> cases = {
      {"folders of 100 files, batches of 64: one batch a folder",
       {{"d0", 100}, {"d1", 100}, {"d2", 100}},
       64,
       {100, 100, 100}},
      {"a folder of exactly twice the limit stays whole", {{"d0", 128}, {"d1", 3}}, 64, {128, 3}},
      {"a folder over twice the limit is cut at the limit, its end joins the last part",
       {{"d0", 200}},
       64,
       {64, 64, 72}},
      {"small folders share a batch up to the limit",
       {{"a", 2},
        {"b", 2},
        {"c", 2},
        {"d", 2},
        {"e", 2},
        {"f", 2},
        {"g", 2},
        {"h", 2},
        {"i", 2},
        {"j", 2}},
       8,
       {8, 8, 4}},
      {"the rest of the last folder joins a batch that crossed folders",
       {{"a", 3}, {"b", 10}, {"c", 4}},
       8,
       {13, 4}},
      {"a large file ends a batch", {{"d0", 10}, {"d0", 1, large}, {"d0", 10}}, 64, {10, 10}},
      {"a file already done ends a batch",
       {{"d0", 5}, {"d0", 1, 4096, done}, {"d0", 5}},
       64,
       {5, 5}},
      {"a batch of one at the smallest limit", {{"d0", 3}}, 1, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(batch_lengths(items_of(c.runs), c.limit), c.expected);
  }
}

}  // namespace
}  // namespace varmello::transfer::internal
