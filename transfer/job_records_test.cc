/*
 * Checks the pause gate, the incremental counters and the JSON form of the stored record. The gate
 * runs on an io_context driven by hand, so the waiter is known to be suspended before a flag
 * changes. The counters are compared with a full recount after each random change, and the record
 * is written, read back and then read with a key missing.
 */
#include "transfer/job_records.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <random>

namespace varmello::transfer {
namespace {

namespace asio = boost::asio;
using core::TransferItemStatus;

TEST(JobControl, WaitIfPausedFollowsTheFlags) {
  struct Case {
    const char* name;
    void (*after_pause)(JobControl&);
    bool expected;
  };
  // All three calls clear paused, so the result shows whether the waiter also looks at the other
  // two flags: true after resume, false after cancel and supersede.
  for (const Case& c :
       std::vector<Case>{{"resumed", [](JobControl& control) { control.resume(); }, true},
                         {"cancelled", [](JobControl& control) { control.cancel(); }, false},
                         {"superseded", [](JobControl& control) { control.supersede(); }, false}}) {
    SCOPED_TRACE(c.name);
    asio::io_context context;
    auto control = JobControl::create();
    control->pause();
    auto waited = asio::co_spawn(context, control->wait_if_paused(), asio::use_future);
    context.poll();  // the waiter is now suspended on the wake-up
    EXPECT_EQ(control->wakeup.waiting(), 1u);
    c.after_pause(*control);
    context.run();
    EXPECT_EQ(waited.get(), c.expected);
  }
  asio::io_context context;
  auto running = JobControl::create();
  auto waited = asio::co_spawn(context, running->wait_if_paused(), asio::use_future);
  context.run();
  EXPECT_TRUE(waited.get());  // not paused: at once
}

TEST(JobRecords, UpdateItemKeepsTheCountersOfAFullRecount) {
  std::mt19937 random(7);
  core::TransferJob job;
  for (int i = 0; i < 40; ++i) {
    job.items.push_back(core::TransferItem{
        .id = std::to_string(i), .source_path = "/s/" + std::to_string(i), .total_bytes = 100});
  }
  // update_item works by differences, so the counters must first match the 40 new items.
  recompute_job_aggregates(job, 0, std::nullopt);
  const TransferItemStatus statuses[] = {TransferItemStatus::pending,   TransferItemStatus::running,
                                         TransferItemStatus::verifying, TransferItemStatus::done,
                                         TransferItemStatus::skipped,   TransferItemStatus::failed};
  const char* errors[] = {"No space left on device (os error 28)", "Permission denied", nullptr};
  for (int step = 0; step < 2000; ++step) {
    std::size_t index = random() % job.items.size();
    TransferItemStatus status = statuses[random() % 6];
    // Values reach 149, above total_bytes, but the sum stays within 40 * 149 = 5960, so the
    // recount for a saturated sum is not reached.
    std::uint64_t bytes = random() % 150;
    // Drawn apart from the status, so a failed item may have no error and a finished one may carry
    // a text.
    const char* error = errors[random() % 3];
    update_item(job, index, [&](core::TransferItem& item) {
      item.status = status;
      item.bytes_done = bytes;
      item.error = error ? std::optional<std::string>(error) : std::nullopt;
    });
    core::TransferJob recounted = job;
    // Speed and current file are passed through unchanged, which leaves the counters and error
    // groups as what the comparison tests.
    recompute_job_aggregates(recounted, job.speed_bps, job.current_file);
    ASSERT_EQ(job, recounted) << "after step " << step;
  }
}

TEST(JobRecords, MetaContextNeedsAllFiveKeys) {
  JobMetaContext meta{"sub", "laptop", "/src", "/dst", 42};
  std::string text = base::json::to_json(meta);
  EXPECT_EQ(text, R"({"actor_sub":"sub","device_name":"laptop","source_summary":"/src",)"
                  R"("dest_summary":"/dst","started_at_ms":42})");
  EXPECT_EQ(base::json::read_json<JobMetaContext>(text), meta);
  auto missing = base::json::read_json<JobMetaContext>(
      R"({"actor_sub":"sub","device_name":"laptop","source_summary":"/src","dest_summary":"/dst"})");
  // ASSERT ends the test here if the read succeeded, before error() is called on a result that
  // holds a value.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "missing field `started_at_ms`");
}

}  // namespace
}  // namespace varmello::transfer
