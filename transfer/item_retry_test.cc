// What a retry of a failed item finds in place: the copy the failed attempt left (a move whose
// source could not be removed is finished or failed again there), and nothing more.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "transfer/transfer_test_support.h"

namespace varmello::transfer {
namespace {

using core::TransferItemStatus;
using core::TransferJobStatus;
using namespace test_support;

class ItemRetryTest : public TransferSandbox {};

// A move whose source went before its first attempt fails on its retry too, whatever stands at
// the destination: no failed attempt removes a source, so the source's absence tells of an
// arrived move only to the run after one that was cut short.
TEST_F(ItemRetryTest, AMoveWhoseSourceWentBeforeItsAttemptFailsOnItsRetryToo) {
  const fs::path source = root() / "src" / "gone.txt";
  fs::create_directories(source.parent_path());
  // The destination holds a file of the size the item was planned with (none: 0 bytes).
  const fs::path dest = write_text("dst/gone.txt", "");
  Runtime runtime;
  TransferManager manager = TransferManager::create_in_memory();
  auto job = runtime.block_on(manager.start_pair_job(
      {{source.string(), dest.string()}}, core::TransferMode::move, false,
      core::ConflictPolicy::overwrite, std::nullopt, "src", "dst", std::nullopt, std::nullopt));
  ASSERT_TRUE(job) << job.error();
  const core::TransferJob ended = wait_for_run_end(runtime, manager, job->id);
  EXPECT_EQ(ended.status, TransferJobStatus::completed_with_errors);
  ASSERT_EQ(ended.items.size(), 1u);
  EXPECT_EQ(ended.items[0].status, TransferItemStatus::failed);
  EXPECT_TRUE(ended.items[0].error &&
              ended.items[0].error->starts_with("Cannot read source file " + source.string()))
      << ended.items[0].error.value_or("(no error)");
  EXPECT_TRUE(fs::exists(dest));
}

}  // namespace
}  // namespace varmello::transfer
