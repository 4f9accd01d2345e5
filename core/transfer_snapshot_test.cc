#include "core/transfer_snapshot.h"

#include <gtest/gtest.h>

namespace varmello::core {
namespace {

using base::json::read_json;
using base::json::to_json;

constexpr const char* kRequiredOnly =
    R"({"id":"j","mode":"move","status":"paused","total_files":3,"completed_files":1,)"
    R"("failed_files":1,"pending_files":1,"skipped_files":0,"total_bytes":30,"bytes_done":10,)"
    R"("verify_after_copy":true,"conflict_policy":"rename","updated_at_ms":500})";

TransferItem item(std::string id, TransferItemStatus status) {
  return TransferItem{.id = id, .source_path = "/s/" + id, .dest_path = "/d", .status = status};
}

TransferJobCloudSnapshot snapshot_at(std::string id, std::uint64_t updated_at_ms,
                                     std::string label = "") {
  return TransferJobCloudSnapshot{
      .id = std::move(id),
      .label = label.empty() ? std::nullopt : std::optional<std::string>(label),
      .updated_at_ms = updated_at_ms};
}

TEST(TransferSnapshotTest, RequiredKeysAloneReadAndWriteBackWhole) {
  auto snapshot = read_json<TransferJobCloudSnapshot>(kRequiredOnly);
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error().message();
  EXPECT_FALSE(snapshot->label || snapshot->pause_reason);
  EXPECT_EQ(snapshot->source_summary, "");
  EXPECT_TRUE(snapshot->remaining_items.empty());
  EXPECT_FALSE(snapshot->remaining_truncated);
  EXPECT_EQ(to_json(*snapshot),
            R"({"id":"j","mode":"move","label":null,"status":"paused","source_summary":"",)"
            R"("dest_dir":"","total_files":3,"completed_files":1,"failed_files":1,)"
            R"("pending_files":1,"skipped_files":0,"total_bytes":30,"bytes_done":10,)"
            R"("verify_after_copy":true,"conflict_policy":"rename","pause_reason":null,)"
            R"("error_groups":[],"options":)" +
                to_json(TransferOptions{}) +
                R"(,"updated_at_ms":500,"remaining_items":[],"remaining_truncated":false})");
  EXPECT_EQ(read_json<TransferJobCloudSnapshot>(to_json(*snapshot)).value(), *snapshot);
}

TEST(TransferSnapshotTest, RefusesNullsAndShortArrays) {
  std::string text = kRequiredOnly;
  for (const char* key : {R"("remaining_items":null,)", R"("options":null,)"}) {
    SCOPED_TRACE(key);
    std::string with = text;
    with.insert(1, key);
    EXPECT_FALSE(read_json<TransferJobCloudSnapshot>(with).has_value());
  }
  std::string nineteen =
      R"(["j","copy",null,"queued","","",1,0,0,1,0,5,0,false,"skip",null,[],{},9)";
  auto read = read_json<TransferJobCloudSnapshot>(nineteen + "]");
  ASSERT_TRUE(read.has_value()) << read.error().message();
  EXPECT_EQ(read->updated_at_ms, 9u);
  EXPECT_TRUE(read_json<TransferJobCloudSnapshot>(nineteen + ",[],true]")->remaining_truncated);
  EXPECT_EQ(read_json<TransferJobCloudSnapshot>(nineteen.substr(0, nineteen.rfind(',')) + "]")
                .error()
                .text,
            "invalid length 18, expected struct TransferJobCloudSnapshot with 21 elements");
  EXPECT_FALSE(read_json<TransferJobCloudSnapshot>(nineteen + ",[],true,1]").has_value());
  EXPECT_EQ(read_json<TransferJobCloudSnapshot>("1").error().text,
            "invalid type: integer `1`, expected struct TransferJobCloudSnapshot");
}

TEST(TransferSnapshotTest, SnapshotKeepsOpenItemsUpToTheCap) {
  TransferJob job{.id = "j", .label = "L", .source_summary = "/src"};
  job.items = {item("d", TransferItemStatus::done), item("f", TransferItemStatus::failed),
               item("s", TransferItemStatus::skipped), item("p", TransferItemStatus::pending),
               item("r", TransferItemStatus::running)};
  auto snapshot = make_cloud_snapshot(job, 777);
  EXPECT_EQ(snapshot.updated_at_ms, 777u);
  EXPECT_EQ(snapshot.source_summary, "/src");
  EXPECT_EQ(snapshot.dest_dir, "");
  ASSERT_EQ(snapshot.remaining_items.size(), 3u);
  EXPECT_EQ(snapshot.remaining_items[0].id, "f");
  EXPECT_EQ(snapshot.remaining_items[1].id, "p");
  EXPECT_EQ(snapshot.remaining_items[2].id, "r");

  TransferJob big;
  big.items.assign(1000, item("o", TransferItemStatus::pending));
  big.items.push_back(item("done", TransferItemStatus::done));
  EXPECT_FALSE(make_cloud_snapshot(big, 1).remaining_truncated);
  big.items.push_back(item("last", TransferItemStatus::failed));
  auto cut = make_cloud_snapshot(big, 1);
  EXPECT_EQ(cut.remaining_items.size(), 1000u);
  EXPECT_TRUE(cut.remaining_truncated);

  TransferJob finished{.items = {item("d", TransferItemStatus::done)}};
  EXPECT_TRUE(make_cloud_snapshot(finished, 1).remaining_items.empty());
}

TEST(TransferSnapshotTest, RestoresAsPausedJob) {
  TransferJobCloudSnapshot snapshot{.id = "j",
                                    .mode = TransferMode::move,
                                    .status = TransferJobStatus::running,
                                    .source_summary = "",
                                    .dest_dir = "/dest",
                                    .total_files = 2,
                                    .completed_files = 99,
                                    .total_bytes = 50,
                                    .conflict_policy = ConflictPolicy::skip,
                                    .options = TransferOptions{.max_retries = 3},
                                    .updated_at_ms = 1234,
                                    .remaining_items = {item("r", TransferItemStatus::running),
                                                        item("v", TransferItemStatus::verifying),
                                                        item("f", TransferItemStatus::failed)}};
  snapshot.remaining_items[0].bytes_done = 7;
  TransferJob job = job_from_cloud_snapshot(snapshot);
  EXPECT_EQ(job.status, TransferJobStatus::paused);
  EXPECT_TRUE(job.resumable);
  EXPECT_EQ(job.pause_reason, kRestoredPauseReason);
  EXPECT_EQ(job.pause_reason, "Felhő mentésből visszaállítva — Folytatás gombbal indítható");
  EXPECT_EQ(job.created_at_ms, 1234u);
  EXPECT_EQ(job.total_files, 3u);  // more remaining items than the snapshot's count
  EXPECT_EQ(job.total_bytes, 50u);
  EXPECT_FALSE(job.source_summary.has_value());
  EXPECT_EQ(job.dest_dir, "/dest");
  EXPECT_EQ(job.items[0].status, TransferItemStatus::pending);
  EXPECT_EQ(job.items[1].status, TransferItemStatus::pending);
  EXPECT_EQ(job.items[2].status, TransferItemStatus::failed);
  EXPECT_EQ(job.completed_files, 0u);  // recounted, the snapshot's 99 is not kept
  EXPECT_EQ(job.pending_files, 2u);
  EXPECT_EQ(job.failed_files, 1u);
  EXPECT_EQ(job.bytes_done, 7u);
  ASSERT_EQ(job.error_groups.size(), 1u);
  EXPECT_EQ(job.options.max_retries, 3);

  snapshot.pause_reason = "own reason";
  EXPECT_EQ(job_from_cloud_snapshot(snapshot).pause_reason, "own reason");
}

TEST(TransferSnapshotTest, MergeKeepsNewestFirstWithinTheCap) {
  std::vector<TransferJobCloudSnapshot> stored = {snapshot_at("a", 100, "old-a"),
                                                  snapshot_at("b", 300, "old-b")};
  auto merged =
      merge_transfer_states(stored, {snapshot_at("a", 100, "same-time"),
                                     snapshot_at("b", 299, "older"), snapshot_at("c", 200, "new")});
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].id, "b");
  EXPECT_EQ(merged[0].label, "old-b");
  EXPECT_EQ(merged[1].id, "c");
  EXPECT_EQ(merged[2].label, "same-time");

  std::vector<TransferJobCloudSnapshot> many;
  for (int i = 1; i <= 50; ++i) many.push_back(snapshot_at("s" + std::to_string(i), i * 10));
  merged = merge_transfer_states(many, {snapshot_at("newest", 10'000)});
  ASSERT_EQ(merged.size(), 50u);
  EXPECT_EQ(merged.front().id, "newest");
  EXPECT_EQ(merged.back().id, "s2");  // s1, the 51st newest, is dropped
}

}  // namespace
}  // namespace varmello::core
