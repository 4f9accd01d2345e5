/*
 * Exercises the watch-rule store through a test vault whose clock moves only when a test advances
 * it, so expected times are exact offsets from kStartMs. Rules go in through upsert, gain run
 * state through mark_brain_watch_run, and are read back through the list and due queries. Raw SQL
 * plants intervals and creation times that the tests do not get through upsert.
 */
#include "vault/knowledge/watch_rules.h"

#include <gtest/gtest.h>

#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

using testing::kStartMs;

class WatchRulesTest : public testing::VaultTest {};

TEST_F(WatchRulesTest, UpsertNormalisesAndKeepsRunState) {
  VaultManager vault = open_vault();
  auto refused = upsert_brain_watch_rule(vault, {.name = "  "});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Brain watch rule name is required.");
  // No target path is given, so the rule is refused whether "Folder" is matched without regard to
  // case or falls back to folder as "weird" does below.
  refused = upsert_brain_watch_rule(vault, {.name = "x", .source_kind = "Folder"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Target path is required for folder watch rules.");

  auto unified =
      upsert_brain_watch_rule(
          vault, {.name = " All ", .source_kind = " unified_sources ", .interval_minutes = 0})
          .value();
  EXPECT_TRUE(unified.id.starts_with("bw_"));
  EXPECT_EQ(unified.id.size(), 3u + 32u);
  EXPECT_EQ(unified.name, "All");
  EXPECT_EQ(unified.interval_minutes, 5u);
  EXPECT_EQ(unified.last_status, "idle");

  // A blank id counts as no id, so a new one is made. The unknown kind falls back to folder, the
  // unknown sensitivity to internal, and 20000 minutes is cut to 10080, which is one week.
  auto folder = upsert_brain_watch_rule(vault, {.id = "   ",
                                                .name = "Docs",
                                                .source_kind = "weird",
                                                .target_path = " /tmp/docs ",
                                                .interval_minutes = 20000,
                                                .sensitivity = "secret"})
                    .value();
  EXPECT_NE(folder.id, unified.id);
  EXPECT_EQ(folder.source_kind, "folder");
  EXPECT_EQ(folder.target_path, "/tmp/docs");
  EXPECT_EQ(folder.interval_minutes, 10080u);
  EXPECT_EQ(folder.sensitivity, "internal");

  ASSERT_TRUE(mark_brain_watch_run(vault, folder.id, 3, "ok"));
  clock().advance(std::chrono::milliseconds(50));
  auto edited =
      upsert_brain_watch_rule(
          vault, {.id = folder.id, .name = "Docs 2", .target_path = "/tmp/docs", .enabled = false})
          .value();
  EXPECT_EQ(edited.created_at_ms, folder.created_at_ms);
  // The run was marked before the clock moved, so it keeps kStartMs while the edit itself is
  // stamped 50 ms later.
  EXPECT_EQ(edited.last_run_ms, kStartMs);
  EXPECT_EQ(edited.last_ingested_count, 3u);
  EXPECT_EQ(edited.last_status, "ok");
  EXPECT_EQ(edited.updated_at_ms, kStartMs + 50);
  EXPECT_FALSE(edited.enabled);

  // Newest created first; a stored interval below the minimum reads as 5.
  exec(vault,
       "UPDATE brain_watch_rules SET interval_minutes=2, created_at_ms=created_at_ms+1 "
       "WHERE id='" +
           unified.id + "'");
  // Both rules were created at kStartMs, so the added millisecond makes the first one strictly
  // newer. The folder rule has the later update time, so this order also shows that edits do not
  // move a rule up.
  auto listed = list_brain_watch_rules(vault).value();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, unified.id);
  EXPECT_EQ(listed[0].interval_minutes, 5u);

  EXPECT_TRUE(mark_brain_watch_run(vault, "unknown", 1, "ok"));
  EXPECT_TRUE(delete_brain_watch_rule(vault, folder.id).value());
  EXPECT_FALSE(delete_brain_watch_rule(vault, folder.id).value());
}

TEST_F(WatchRulesTest, DueRules) {
  VaultManager vault = open_vault();
  auto rule = upsert_brain_watch_rule(
                  vault, {.name = "r", .source_kind = "unified_sources", .interval_minutes = 60})
                  .value();
  // This rule never ran either, so only its disabled state keeps it out of the exact lists
  // compared below.
  auto off = upsert_brain_watch_rule(
                 vault, {.name = "off", .source_kind = "unified_sources", .enabled = false})
                 .value();
  const auto due_ids = [&](std::uint64_t now) {
    std::vector<std::string> ids;
    const auto due = due_brain_watch_rules(vault, now).value();
    for (const auto& r : due) ids.push_back(r.id);
    return ids;
  };
  EXPECT_EQ(due_ids(kStartMs), std::vector<std::string>{rule.id});
  ASSERT_TRUE(mark_brain_watch_run(vault, rule.id, 0, "ok"));
  // 60 minutes are 3,600,000 ms: one millisecond short is not due, and the exact interval is.
  EXPECT_TRUE(due_ids(kStartMs + 3'599'999).empty());
  EXPECT_EQ(due_ids(kStartMs + 3'600'000), std::vector<std::string>{rule.id});
  // Unsigned subtraction of the last run from this time would wrap to 2^64 - 10 and look like a
  // very long wait.
  EXPECT_TRUE(due_ids(kStartMs - 10).empty());  // a run in the future is not due
  (void)off;
}

// A stored interval too long for the milliseconds the due test counts in (a row written by hand
// or by another program) means "practically never", not the short wait its wrapped product is.
TEST_F(WatchRulesTest, AStoredIntervalPastTheClockIsNeverDueAgain) {
  VaultManager vault = open_vault();
  auto rule =
      upsert_brain_watch_rule(vault, {.name = "r", .source_kind = "unified_sources"}).value();
  // A rule that never ran is due whatever its interval, so a run must be on record before the
  // interval counts.
  ASSERT_TRUE(mark_brain_watch_run(vault, rule.id, 0, "ok"));
  // 307445734561826 minutes is the first count whose milliseconds pass 2^64 (by 8384 ms).
  for (const char* stored : {"307445734561826", "9223372036854775807"}) {
    SCOPED_TRACE(stored);
    exec(vault, std::string("UPDATE brain_watch_rules SET interval_minutes=") + stored);
    // The first interval wraps to 8384 ms, which one minute already exceeds. The second wraps to
    // 2^64 - 60000, which added to the last run would land a minute before it.
    for (std::uint64_t later : {std::uint64_t{60'000}, std::uint64_t{3'600'000} * 24 * 365}) {
      EXPECT_TRUE(due_brain_watch_rules(vault, kStartMs + later).value().empty()) << later;
    }
  }
}

}  // namespace
}  // namespace varmello::vault
