/*
 * Derives a job's counters, its shortened copy and pages of its items from the item list. Only the
 * recount changes the job; the copy and the page carry over the stored counters or error groups
 * without rebuilding them. A caller that changes items must therefore recount first if those
 * figures are to match.
 */
#include "core/transfer_job.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <type_traits>

#include "base/saturating.h"
#include "base/text.h"

namespace varmello::core {
namespace {

// Each status has to appear here exactly once: one left out would never reach a shortened copy,
// and one listed twice would add its items twice.
constexpr std::array<TransferItemStatus, 6> kWirePriority = {
    TransferItemStatus::running, TransferItemStatus::verifying, TransferItemStatus::failed,
    TransferItemStatus::pending, TransferItemStatus::done,      TransferItemStatus::skipped,
};

// Expects a filter that is already trimmed and lower-cased, as `make_items_page` passes it. An
// empty or unknown filter falls through to the final return and lets each item pass.
bool passes_status_filter(TransferItemStatus status, std::string_view filter) {
  if (filter == "done") return status == TransferItemStatus::done;
  if (filter == "failed") return status == TransferItemStatus::failed;
  if (filter == "pending") return status == TransferItemStatus::pending;
  if (filter == "skipped") return status == TransferItemStatus::skipped;
  if (filter == "running") {
    return status == TransferItemStatus::running || status == TransferItemStatus::verifying;
  }
  return true;
}

// Only the item's texts are lowered here, so `search` must arrive lower-cased or its capitals
// would never match.
bool passes_search(const TransferItem& item, const std::string& search) {
  if (search.empty()) return true;
  auto holds = [&](std::string_view text) {
    return base::ascii_lowercase(text).find(search) != std::string::npos;
  };
  return holds(item.source_path) || holds(item.dest_path) || (item.error && holds(*item.error));
}

}  // namespace

void recompute_job_aggregates(TransferJob& job) {
  // The loop below only adds, so starting from zero lets the recount be repeated with the same
  // result.
  job.completed_files = job.failed_files = job.skipped_files = job.pending_files = 0;
  job.bytes_done = 0;
  for (const TransferItem& item : job.items) {
    switch (item.status) {
      case TransferItemStatus::done:
        ++job.completed_files;
        break;
      case TransferItemStatus::failed:
        ++job.failed_files;
        break;
      case TransferItemStatus::skipped:
        ++job.skipped_files;
        break;
      case TransferItemStatus::pending:
      case TransferItemStatus::running:
      case TransferItemStatus::verifying:
        ++job.pending_files;
        break;
    }
    base::saturating_accumulate(job.bytes_done, item.bytes_done);
  }
  job.error_groups = build_error_groups(job.items);
}

TransferJob compact_job_for_wire(const TransferJob& job, std::size_t limit) {
  // Every field but the item list is copied as it is; the items are chosen below, so a job of
  // many thousand items is not copied whole first.
  TransferJob copy;
  std::apply(
      [&](const auto&... field) {
        (
            [&] {
              using Member = typename std::remove_cvref_t<decltype(field)>::Member;
              // Fields are told apart by type, not by name: `error_groups` is also a vector but of
              // another element type, so it is copied. A new field reaches the copy only if it is
              // listed in the record description.
              if constexpr (!std::is_same_v<Member, std::vector<TransferItem>>) {
                copy.*(field.member) = job.*(field.member);
              }
            }(),
            ...);
      },
      describe(base::json::Tag<TransferJob>{}).fields);
  if (job.items.size() <= limit) {
    copy.items = job.items;
    copy.items_truncated = false;
    return copy;
  }
  copy.items.reserve(limit);
  // One pass over the items per status keeps job order within a status. With limit 3 and the
  // statuses pending, running, failed, running, the copy holds both running items and then the
  // failed one. The break leaves only the inner loop; later passes stop at their first item.
  for (TransferItemStatus status : kWirePriority) {
    for (const TransferItem& item : job.items) {
      if (copy.items.size() == limit) break;
      if (item.status == status) copy.items.push_back(item);
    }
  }
  copy.items_truncated = true;
  return copy;
}

TransferJobItemsPage make_items_page(const TransferJob& job, std::string_view status_filter,
                                     std::string_view search, std::uint64_t offset,
                                     std::uint64_t limit) {
  std::string filter = base::ascii_lowercase(base::trim_white_space(status_filter));
  std::string needle = base::ascii_lowercase(base::trim_white_space(search));
  TransferJobItemsPage page;
  page.job_id = job.id;
  page.offset = offset;
  page.limit = std::clamp<std::uint64_t>(limit, 1, kMaxItemsPageLimit);
  page.error_groups = job.error_groups;
  for (const TransferItem& item : job.items) {
    if (!passes_status_filter(item.status, filter) || !passes_search(item, needle)) continue;
    // Before the increment, `total` is the item's index among those that pass. With offset 2,
    // limit 2 and five matches, indexes 2 and 3 are taken and `total` ends at 5, so the loop must
    // run on after the page is full. An offset past the end gives no items but the right total.
    if (page.total >= offset && page.items.size() < page.limit) page.items.push_back(item);
    ++page.total;
  }
  return page;
}

}  // namespace varmello::core
