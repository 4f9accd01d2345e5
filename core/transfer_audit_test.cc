/*
 * Checks the audit row's strict JSON form, how a row is built from a job and its launch details,
 * the merge order and cap, and the CSV text quoting. The JSON checks start from one valid row and
 * damage a single part at a time, so a refusal can be traced to that change. The merge checks use
 * rows that differ only in id, finish time and status.
 */
#include "core/transfer_audit.h"

#include <gtest/gtest.h>

namespace varmello::core {
namespace {

using base::json::read_json;
using base::json::to_json;

// Serves both as the exact expected output, key order included, and as the valid text that the
// checks below edit.
constexpr const char* kEmptyRow =
    R"({"id":"","job_id":"","mode":"","label":"","actor_sub":"","device_name":"",)"
    R"("source_summary":"","dest_summary":"","total_files":0,"completed_files":0,)"
    R"("failed_files":0,"total_bytes":0,"verified_blake3":false,"status":"",)"
    R"("started_at_ms":0,"finished_at_ms":0,"duration_ms":0})";

TransferAuditEntry row(std::string id, std::uint64_t finished_at_ms, std::string status = "") {
  return TransferAuditEntry{
      .id = std::move(id), .status = std::move(status), .finished_at_ms = finished_at_ms};
}

TEST(TransferAuditTest, WritesSeventeenKeysAndRequiresAll) {
  EXPECT_EQ(to_json(TransferAuditEntry{}), kEmptyRow);
  EXPECT_EQ(read_json<TransferAuditEntry>(kEmptyRow).value(), TransferAuditEntry{});
  std::string extra = kEmptyRow;
  // Position 1 is just after the opening brace. The unknown key, nested object and all, is skipped
  // on reading and so is absent when the row is written again.
  extra.insert(1, R"("later":{"a":1},)");
  EXPECT_EQ(to_json(read_json<TransferAuditEntry>(extra).value()), kEmptyRow);

  std::string missing = kEmptyRow;
  // The 16 characters are the leading comma, the quoted key, the colon and the zero; the closing
  // brace stays, so the text is still valid JSON.
  missing.replace(missing.find(R"(,"duration_ms":0)"), 16, "");
  EXPECT_EQ(read_json<TransferAuditEntry>(missing).error().text, "missing field `duration_ms`");
  // Each pair swaps one value for a wrong kind: a number for a boolean, a negative and a fraction
  // for an unsigned count, and null for a text.
  const std::pair<std::string, std::string> bad_values[] = {
      {R"("verified_blake3":false)", R"("verified_blake3":1)"},
      {R"("total_bytes":0)", R"("total_bytes":-1)"},
      {R"("total_bytes":0)", R"("total_bytes":1.5)"},
      {R"("label":"")", R"("label":null)"},
  };
  for (const auto& [original, replacement] : bad_values) {
    SCOPED_TRACE(replacement);
    std::string text = kEmptyRow;
    text.replace(text.find(original), original.size(), replacement);
    EXPECT_FALSE(read_json<TransferAuditEntry>(text).has_value());
  }
  // Holds sixteen values, one short of a full row, so that the checks can add none, one or two
  // more; only seventeen are accepted.
  std::string values = R"("i","j","copy","L","a","d","s","t",1,2,3,4,true,"completed",5,6)";
  auto array = read_json<TransferAuditEntry>("[" + values + ",1]");
  ASSERT_TRUE(array.has_value()) << array.error().message();
  EXPECT_EQ(array->status, "completed");
  EXPECT_EQ(array->duration_ms, 1u);
  EXPECT_EQ(read_json<TransferAuditEntry>("[" + values + "]").error().text,
            "invalid length 16, expected struct TransferAuditEntry with 17 elements");
  EXPECT_FALSE(read_json<TransferAuditEntry>("[" + values + ",1,2]").has_value());
  EXPECT_EQ(transfer_audit_csv_header(),
            "id,job_id,mode,label,actor_sub,device_name,source_summary,dest_summary,total_files,"
            "completed_files,failed_files,total_bytes,verified_blake3,status,started_at_ms,"
            "finished_at_ms,duration_ms");
}

TEST(TransferAuditTest, RowFromJob) {
  // More bytes are done than the total says, 150 against 100, so the row must report 150.
  TransferJob job{.id = "job",
                  .mode = TransferMode::move,
                  .verify_after_copy = true,
                  .total_files = 4,
                  .completed_files = 3,
                  .failed_files = 1,
                  .total_bytes = 100,
                  .bytes_done = 150,
                  .created_at_ms = 1000};
  TransferAuditLaunch launch{.actor_sub = "sub-1",
                             .device_name = "laptop",
                             .source_summary = "/src",
                             .dest_summary = "/dst",
                             .started_at_ms = 900};
  // The launch start of 900 takes precedence over the job's 1000, which gives a duration of 2000 -
  // 900 = 1100.
  TransferAuditEntry entry = make_transfer_audit_entry(job, launch, "paused", 2000);
  // A hyphenated UUID has 32 hex digits and 4 hyphens.
  EXPECT_EQ(entry.id.size(), 36u);
  EXPECT_EQ(entry.job_id, "job");
  EXPECT_EQ(entry.mode, "move");
  EXPECT_EQ(entry.label, "Áthelyezés");
  EXPECT_EQ(entry.actor_sub, "sub-1");
  EXPECT_EQ(entry.total_bytes, 150u);
  EXPECT_TRUE(entry.verified_blake3);
  EXPECT_EQ(entry.status, "paused");
  EXPECT_EQ(entry.started_at_ms, 900u);
  EXPECT_EQ(entry.duration_ms, 1100u);
  // The same job and arguments must still give a new id, or the merge would replace the earlier
  // row.
  EXPECT_NE(make_transfer_audit_entry(job, launch, "paused", 2000).id, entry.id);

  job.mode = TransferMode::copy;
  TransferAuditEntry bare = make_transfer_audit_entry(job, std::nullopt, "completed", 500);
  EXPECT_EQ(bare.label, "Másolás");
  EXPECT_EQ(bare.actor_sub, "");
  EXPECT_EQ(bare.dest_summary, "");
  EXPECT_EQ(bare.started_at_ms, 1000u);
  EXPECT_EQ(bare.duration_ms, 0u);  // the clock reads earlier than the start

  // Launch details are present but their start is 0, so the job's 1000 is used; the job's own
  // label also wins over the default for its mode.
  launch.started_at_ms = 0;
  job.label = "Backup";
  TransferAuditEntry zero_start = make_transfer_audit_entry(job, launch, "deleted", 1500);
  EXPECT_EQ(zero_start.started_at_ms, 1000u);
  EXPECT_EQ(zero_start.label, "Backup");
}

TEST(TransferAuditTest, MergeReplacesByIdNewestFirstCapped) {
  // The added "a" finished at 5 and so sorts last, although the stored one it replaces finished at
  // 10.
  auto merged =
      merge_transfer_audit({row("a", 10, "old"), row("b", 30)}, {row("a", 5, "new"), row("c", 20)});
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].id, "b");
  EXPECT_EQ(merged[1].id, "c");
  EXPECT_EQ(merged[2].id, "a");
  EXPECT_EQ(merged[2].status, "new");  // an added row replaces the stored one, even if older

  std::vector<TransferAuditEntry> many;
  // The rows finish at 100 to 599. Adding two makes 502, and the cut drops the one at 1 and r0 at
  // 100, leaving r1 at the end.
  for (int i = 0; i < 500; ++i) many.push_back(row("r" + std::to_string(i), 100 + i));
  merged = merge_transfer_audit(many, {row("newest", 10'000), row("oldest", 1)});
  ASSERT_EQ(merged.size(), 500u);
  EXPECT_EQ(merged.front().id, "newest");
  EXPECT_EQ(merged.back().id, "r1");
}

// The audit rows also come from profiles imported from a file or pulled from the cloud, and the
// failed-items list names files found in folders: a text a spreadsheet would run as a formula
// is written behind an apostrophe, as the service's other CSV exports write it.
TEST(TransferAuditTest, QuotedCsvTextKeepsFormulasFromRunning) {
  // A leading equals sign, plus, minus, at sign, tab or carriage return brings the apostrophe; an
  // equals sign further in, or behind an existing apostrophe, does not. The csv delimiter on some
  // raw strings is needed because their text contains a closing parenthesis followed by a quote,
  // which would end a plain raw string early.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"say \"hi\", then\ngo", "\"say \"\"hi\"\", then\ngo\""},
      {R"(=HYPERLINK("http://x.example","y"))",
       R"csv("'=HYPERLINK(""http://x.example"",""y"")")csv"},
      {"+1 555", R"("'+1 555")"},
      {"-2+3", R"("'-2+3")"},
      {"@SUM(A1)", R"csv("'@SUM(A1)")csv"},
      {"\tcmd", "\"'\tcmd\""},
      {"\r=1", "\"'\r=1\""},
      {"a=1", R"("a=1")"},
      {"'=1", R"("'=1")"},
  };
  for (const auto& [text, written] : cases) {
    EXPECT_EQ(quoted_csv_text(text), written) << text;
  }
}

}  // namespace
}  // namespace varmello::core
