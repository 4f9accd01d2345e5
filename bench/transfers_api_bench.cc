// The transfer routes' own work on a job of 100,000 items: one filtered and searched items
// page (the route holds the jobs map's read lock for this long), the errors CSV of its 33,334
// failed items, and the profile-side merge of a full backup (50 snapshots of 1000 open items
// and 500 audit rows) with its sealed-push body size.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "core/transfer_audit.h"
#include "core/transfer_job.h"
#include "core/transfer_snapshot.h"
#include "daemon/transfers/transfer_csv.h"

namespace {

using namespace varmello;

// Times three operations on transfer data built in memory. One deterministic item builder feeds
// both the shared job, which two of the benchmarks read without changing, and the snapshots of the
// merge benchmark. Setup stays outside the timed loops, and results go through DoNotOptimize or
// into a size counter so that the work cannot be optimised away.
core::TransferItem item(int i) {
  core::TransferItem item;
  item.id = "item-" + std::to_string(i);
  item.source_path = "/home/user/Pictures/2026/holiday/Photo-" + std::to_string(i) + ".jpg";
  item.dest_path = "/media/backup/Pictures/2026/holiday/Photo-" + std::to_string(i) + ".jpg";
  item.total_bytes = 3'000'000 + i;
  // The remainder sets the mix: 0 is failed, 1 is done, 2 keeps the default status. Over 0 to
  // 99,999 there is one more failed item than of either other kind, since both ends divide by 3.
  if (i % 3 == 0) {
    item.status = core::TransferItemStatus::failed;
    item.error = "Permission denied (os error 13)";
  } else if (i % 3 == 1) {
    item.status = core::TransferItemStatus::done;
  }
  return item;
}

const core::TransferJob& large_job() {
  // Built on the first call and reused afterwards, so callers fetch it before their loop to keep
  // the build out of the timing.
  static const core::TransferJob job = [] {
    core::TransferJob job;
    job.id = "bench-job";
    for (int i = 0; i < 100'000; ++i) job.items.push_back(item(i));
    return job;
  }();
  return job;
}

void items_page(benchmark::State& state) {
  const core::TransferJob& job = large_job();
  for (auto _ : state) {
    auto page = core::make_items_page(job, "failed", "photo-9", 0, 500);
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(items_page)->Unit(benchmark::kMillisecond);

void errors_csv(benchmark::State& state) {
  const core::TransferJob& job = large_job();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string csv = daemon::transfer_errors_csv(job);
    bytes = csv.size();
    benchmark::DoNotOptimize(csv);
  }
  state.counters["csv_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(errors_csv)->Unit(benchmark::kMillisecond);

void full_backup_merge(benchmark::State& state) {
  std::vector<core::TransferJobCloudSnapshot> stored;
  std::vector<core::TransferJobCloudSnapshot> incoming;
  for (int s = 0; s < 50; ++s) {
    core::TransferJobCloudSnapshot snapshot;
    snapshot.id = "job-" + std::to_string(s);
    snapshot.updated_at_ms = 1000 + s;
    for (int i = 0; i < 1000; ++i) snapshot.remaining_items.push_back(item(i));
    stored.push_back(snapshot);
    // The stored copy is already taken, so only the incoming one becomes newer: job-7 has 1007 in
    // one list and 1107 in the other, and every id occurs in both.
    snapshot.updated_at_ms += 100;
    incoming.push_back(std::move(snapshot));
  }
  std::vector<core::TransferAuditEntry> audit(500);
  for (int i = 0; i < 500; ++i) audit[i].id = "row-" + std::to_string(i);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto states = core::merge_transfer_states(stored, incoming);
    auto rows = core::merge_transfer_audit(audit, audit);
    // Runs inside the timed loop, so the reported time covers the JSON output as well as both
    // merges.
    bytes = base::json::to_json(states).size() + base::json::to_json(rows).size();
    benchmark::DoNotOptimize(states);
  }
  state.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(full_backup_merge)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
