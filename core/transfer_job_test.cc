/*
 * Checks how a TransferJob is read from and written to JSON, and how the derived views of a job
 * are built. The JSON tests go through read_json and to_json with both object and array forms, and
 * compare exact error texts, so wording and key order count as part of the format. The other tests
 * build jobs from item() and pass them to recompute_job_aggregates, compact_job_for_wire and
 * make_items_page, which count, shorten and filter the item list.
 */
#include "core/transfer_job.h"

#include <gtest/gtest.h>

#include <limits>

namespace varmello::core {
namespace {

using base::json::read_json;
using base::json::to_json;

// RefusesMissingAndNullKeys edits this text by position: it inserts right after the opening brace
// and cuts out the exact pieces `,"items":[]` and `"speed_bps":0,`. Adding spaces or moving
// `items` away from the end breaks those edits.
constexpr const char* kRequiredOnly =
    R"({"id":"j1","mode":"copy","verify_after_copy":true,"conflict_policy":"skip",)"
    R"("status":"paused","total_files":2,"completed_files":1,"failed_files":0,)"
    R"("skipped_files":0,"total_bytes":10,"bytes_done":5,"speed_bps":0,)"
    R"("created_at_ms":1700,"items":[]})";

// The `error` field stays unset and the paths are the same for all items, so a test that filters
// on either must set it itself.
TransferItem item(std::string id, TransferItemStatus status) {
  return TransferItem{
      .id = std::move(id), .source_path = "/s", .dest_path = "/d", .status = status};
}

TEST(TransferJobTest, RequiredKeysAloneRead) {
  auto job = read_json<TransferJob>(kRequiredOnly);
  ASSERT_TRUE(job.has_value()) << job.error().message();
  EXPECT_EQ(job->pending_files, 0u);
  // A key that may be absent leaves its optional empty.
  EXPECT_FALSE(job->current_file || job->label || job->pause_reason || job->dest_dir ||
               job->source_summary);
  EXPECT_FALSE(job->resumable);
  EXPECT_TRUE(job->error_groups.empty());
  EXPECT_EQ(job->options, TransferOptions{});
  EXPECT_FALSE(job->items_truncated);
}

TEST(TransferJobTest, RefusesMissingAndNullKeys) {
  std::string base_text = kRequiredOnly;
  // Index 1 is just behind the opening brace, so the inserted text must end with a comma to keep
  // the object well formed. Each call edits a fresh copy of base_text.
  auto with = [&](std::string_view insert) {
    std::string text = base_text;
    text.insert(1, insert);
    return text;
  };
  std::string no_items = base_text;
  // The 11 characters include the comma before `items`, since it is the last key; the `speed_bps`
  // cut below takes 14 characters with the comma after it. Either way the rest is valid JSON and
  // only the missing key can be refused.
  no_items.replace(no_items.find(R"(,"items":[])"), 11, "");
  EXPECT_EQ(read_json<TransferJob>(no_items).error().text, "missing field `items`");
  std::string no_speed = base_text;
  no_speed.replace(no_speed.find(R"("speed_bps":0,)"), 14, "");
  EXPECT_EQ(read_json<TransferJob>(no_speed).error().text, "missing field `speed_bps`");
  // `pending_files` and `options` may be absent, but an explicit null is not taken as absent.
  EXPECT_FALSE(read_json<TransferJob>(with(R"("pending_files":null,)")).has_value());
  EXPECT_FALSE(read_json<TransferJob>(with(R"("options":null,)")).has_value());
  // The base text already holds an `id`, so this makes a duplicate key.
  EXPECT_FALSE(read_json<TransferJob>(with(R"("id":"again",)")).has_value());
  // `label` is an optional and accepts null, and an unknown key is ignored.
  auto labelled = read_json<TransferJob>(with(R"("label":null,"later_key":1,)"));
  ASSERT_TRUE(labelled.has_value());
  EXPECT_FALSE(labelled->label.has_value());
}

TEST(TransferJobTest, WritesTwentyFourKeysInOrderAndReadsBack) {
  TransferJob job{
      .id = "j",
      .mode = TransferMode::move,
      .status = TransferJobStatus::completed_with_errors,
      .total_files = 2,
      .current_file = "/s/a",
      .label = "L",
      .error_groups = {{.message = "boom", .count = 1, .sample_paths = {"/s/b"}}},
      .items = {item("a", TransferItemStatus::done), item("b", TransferItemStatus::failed)}};
  std::string text = to_json(job);
  const char* keys[] = {"id",
                        "mode",
                        "verify_after_copy",
                        "conflict_policy",
                        "status",
                        "total_files",
                        "completed_files",
                        "failed_files",
                        "skipped_files",
                        "pending_files",
                        "total_bytes",
                        "bytes_done",
                        "speed_bps",
                        "current_file",
                        "created_at_ms",
                        "resumable",
                        "label",
                        "pause_reason",
                        "dest_dir",
                        "source_summary",
                        "error_groups",
                        "options",
                        "items_truncated",
                        "items"};
  std::size_t at = 0;
  // Each search starts where the previous key was found, so a key written too early is not found
  // and the test fails. The closing quote and colon in the searched text keep `items` from
  // matching `items_truncated`.
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    std::size_t found = text.find("\"" + std::string(key) + "\":", at);
    ASSERT_NE(found, std::string::npos);
    at = found;
  }
  // Empty optionals are written as null, not left out.
  EXPECT_NE(text.find(R"("pause_reason":null,"dest_dir":null)"), std::string::npos);
  EXPECT_EQ(read_json<TransferJob>(text).value(), job);
  EXPECT_EQ(base::json::from_json<TransferJob>(base::json::to_json_pretty(job)).value(), job);
}

TEST(TransferJobTest, ArrayFormMustBeComplete) {
  // These are the first 22 values in key order; each test below adds `items_truncated` and then,
  // for the full form, `items`.
  std::string values = R"("j","copy",false,"overwrite",)"
                       R"("queued",1,0,0,0,1,5,0,0,null,9,true,null,null,null,null,[],{})";
  auto full = read_json<TransferJob>("[" + values + ",false,[]]");
  ASSERT_TRUE(full.has_value()) << full.error().message();
  EXPECT_EQ(full->conflict_policy, ConflictPolicy::overwrite);
  EXPECT_TRUE(full->resumable);
  // Unlike TransferOptions, a job in array form may not leave out trailing values: 22 plus one
  // makes 23, which is refused.
  EXPECT_EQ(read_json<TransferJob>("[" + values + ",false]").error().text,
            "invalid length 23, expected struct TransferJob with 24 elements");
}

TEST(TransferJobTest, RecomputesCountersAndGroups) {
  // Six items cannot give 99 files or 77 bytes, so the checks below show that the totals are kept
  // and not recounted.
  TransferJob job{.total_files = 99, .total_bytes = 77};
  job.items = {item("a", TransferItemStatus::done),      item("b", TransferItemStatus::failed),
               item("c", TransferItemStatus::skipped),   item("d", TransferItemStatus::running),
               item("e", TransferItemStatus::verifying), item("f", TransferItemStatus::pending)};
  // The sum of bytes must stop at the maximum: adding the 5 of the next item with plain 64-bit
  // arithmetic would wrap round to 4.
  job.items[0].bytes_done = std::numeric_limits<std::uint64_t>::max();
  job.items[1].bytes_done = 5;
  recompute_job_aggregates(job);
  EXPECT_EQ(job.completed_files, 1u);
  EXPECT_EQ(job.failed_files, 1u);
  EXPECT_EQ(job.skipped_files, 1u);
  // Running, verifying and pending items all count as pending.
  EXPECT_EQ(job.pending_files, 3u);
  EXPECT_EQ(job.bytes_done, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(job.total_files, 99u);
  EXPECT_EQ(job.total_bytes, 77u);
  ASSERT_EQ(job.error_groups.size(), 1u);
  // The failed item carries no error text, so its group gets this fallback message.
  EXPECT_EQ(job.error_groups[0].message, "I/O hiba");

  // With no failed item left, the second call must drop the old group, not keep it.
  job.items[1].status = TransferItemStatus::pending;
  recompute_job_aggregates(job);
  EXPECT_TRUE(job.error_groups.empty());
}

TEST(TransferJobTest, CompactCopyKeepsPriorityStatusesFirst) {
  TransferJob job{.id = "big", .completed_files = 240, .failed_files = 10};
  for (int i = 0; i < 250; ++i) {
    bool failed = i % 25 == 24;  // ten failed items spread through the job
    job.items.push_back(
        item(std::to_string(i), failed ? TransferItemStatus::failed : TransferItemStatus::done));
  }
  TransferJob compact = compact_job_for_wire(job);
  // Without a second argument the copy holds at most 200 items.
  ASSERT_EQ(compact.items.size(), 200u);
  EXPECT_TRUE(compact.items_truncated);
  // The failed items come first, in job order: 24, 49, 74 and so on up to 249.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(compact.items[i].id, std::to_string(i * 25 + 24));
  EXPECT_EQ(compact.items[10].id, "0");
  // Each run of 25 ids has 24 done items, so the 190th lies after 7 full runs (168 items) at
  // position 21 of the next: 7 * 25 + 21 = 196.
  EXPECT_EQ(compact.items[199].id, "196");  // the 190th done item
  // The counters still describe the whole job, not the 200 items sent.
  EXPECT_EQ(compact.failed_files, 10u);
  EXPECT_EQ(compact.completed_files, 240u);
  EXPECT_EQ(compact.id, "big");

  TransferJob order{
      .items = {item("p", TransferItemStatus::pending), item("s", TransferItemStatus::skipped),
                item("v", TransferItemStatus::verifying), item("r", TransferItemStatus::running)}};
  // Running goes before verifying, and verifying before pending; the skipped item is the one cut.
  TransferJob cut = compact_job_for_wire(order, 3);
  ASSERT_EQ(cut.items.size(), 3u);
  EXPECT_EQ(cut.items[0].id, "r");
  EXPECT_EQ(cut.items[1].id, "v");
  EXPECT_EQ(cut.items[2].id, "p");

  // Exactly 200 items fit, and the flag is set afresh instead of copied from the job.
  TransferJob exact{.items_truncated = true};
  exact.items.assign(200, item("x", TransferItemStatus::done));
  TransferJob whole = compact_job_for_wire(exact);
  EXPECT_EQ(whole.items.size(), 200u);
  EXPECT_FALSE(whole.items_truncated);
}

TEST(TransferJobTest, EventsWriteTheirTypeFirst) {
  EXPECT_EQ(to_json(TransferEvent{JobDeleted{.job_id = "j1"}}),
            R"({"type":"job_deleted","job_id":"j1"})");
  std::string updated = to_json(TransferEvent{JobUpdated{.job = TransferJob{.id = "j2"}}});
  EXPECT_TRUE(updated.starts_with(R"({"type":"job_updated","job":{"id":"j2","mode":"copy",)"))
      << updated;
}

TEST(TransferJobTest, ItemsPageFiltersAndBoundsTheLimit) {
  // The group is made up and matches no item, which shows that a page carries the job's own groups
  // and does not rebuild them.
  TransferJob job{.id = "j", .error_groups = {{.message = "g", .count = 1}}};
  for (int i = 0; i < 120; ++i) {
    TransferItem next =
        item(std::to_string(i), i < 3 ? TransferItemStatus::failed : TransferItemStatus::done);
    next.source_path = "/src/File" + std::to_string(i);
    if (i == 1) next.error = "Disk FULL";
    if (i == 2) next.status = TransferItemStatus::verifying;
    job.items.push_back(next);
  }
  auto page = make_items_page(job, "", "", 0, 50);
  EXPECT_EQ(page.total, 120u);
  EXPECT_EQ(page.limit, 50u);
  ASSERT_EQ(page.items.size(), 50u);
  EXPECT_EQ(page.items[0].id, "0");
  EXPECT_EQ(page.error_groups, job.error_groups);

  // The limit is held between 1 and 500.
  EXPECT_EQ(make_items_page(job, "x", "", 0, 0).limit, 1u);
  EXPECT_EQ(make_items_page(job, "all", "", 0, 10000).limit, 500u);
  // An offset past the end is no error: the page is empty but still reports the full total and the
  // offset as asked.
  auto past = make_items_page(job, "all", "", 500, 10);
  EXPECT_TRUE(past.items.empty());
  EXPECT_EQ(past.total, 120u);
  EXPECT_EQ(past.offset, 500u);

  // The filter is trimmed and ignores case. Only items 0 and 1 match, since item 2 was changed to
  // verifying.
  auto failed = make_items_page(job, " FAILED ", "", 0, 10);
  EXPECT_EQ(failed.total, 2u);
  // "running" also takes in the verifying item, while "verifying" is not a filter word of its own,
  // and an unknown word filters nothing.
  EXPECT_EQ(make_items_page(job, "running", "", 0, 10).total, 1u);
  EXPECT_EQ(make_items_page(job, "verifying", "", 0, 10).total, 120u);
  // The search is trimmed, ignores case and looks at the error text as well as the path.
  auto search = make_items_page(job, "", " disk full", 0, 10);
  ASSERT_EQ(search.total, 1u);
  EXPECT_EQ(search.items[0].id, "1");
  // Filter and search apply together, and the total is counted before the offset. Offset 1 drops
  // item 11, so the page starts at 110.
  auto by_path = make_items_page(job, "done", "file11", 1, 10);
  EXPECT_EQ(by_path.total, 11u);  // File11, File110..File119
  ASSERT_EQ(by_path.items.size(), 10u);
  EXPECT_EQ(by_path.items[0].id, "110");
  EXPECT_EQ(to_json(make_items_page(TransferJob{.id = "e"}, "", "", 0, 5)),
            R"({"job_id":"e","total":0,"offset":0,"limit":5,"items":[],"error_groups":[]})");
}

}  // namespace
}  // namespace varmello::core
