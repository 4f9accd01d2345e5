#include "vault/automations/automations.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "vault/vault_manager.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

using testing::kStartMs;

class AutomationsTest : public testing::VaultTest {
 protected:
  AutomationDto upsert(VaultManager& vault, UpsertAutomationReq request) {
    auto stored = upsert_automation(vault, std::move(request));
    EXPECT_TRUE(stored) << stored.error();
    return stored.value_or(AutomationDto{});
  }
};

TEST_F(AutomationsTest, UpsertNormalisesAndKeepsBookkeeping) {
  auto vault = open_vault();
  EXPECT_EQ(upsert_automation(vault, {.name = "   "}).error().message(),
            "Az automatizmus neve kötelező.");
  auto first = upsert(vault, {.id = "  ",
                              .name = "  Watcher  ",
                              .description = " keep ",
                              .interval_minutes = 0,
                              .watch_path = "  /tmp/x ",
                              .threshold_mb = -3,
                              .condition_logic = "ANY",
                              .cooldown_minutes = 0});
  EXPECT_TRUE(first.id.starts_with("auto_")) << first.id;
  EXPECT_EQ(first.id.size(), 5u + 32u);
  EXPECT_EQ(first.name, "Watcher");
  EXPECT_EQ(first.description, " keep ");
  EXPECT_EQ(first.interval_minutes, 1u);
  EXPECT_EQ(first.cooldown_minutes, 1u);
  EXPECT_EQ(first.watch_path, "/tmp/x");
  EXPECT_EQ(first.threshold_mb, 0);
  EXPECT_EQ(first.condition_logic, "all");
  EXPECT_EQ(first.next_run_ms, kStartMs + 60000);
  EXPECT_EQ(first.last_status, "idle");
  EXPECT_TRUE(first.action_config.is_null());

  clock().advance(std::chrono::minutes(5));
  auto run = record_automation_run(vault, first.id, "ok", "manual", "done", 12);
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->id.starts_with("arun_"));
  clock().advance(std::chrono::minutes(1));
  auto second = upsert(vault, {.id = first.id, .name = "W2", .condition_logic = "any"});
  EXPECT_EQ(second.created_at_ms, kStartMs);
  EXPECT_EQ(second.run_count, 1u);
  EXPECT_EQ(second.last_status, "ok");
  EXPECT_EQ(second.last_run_ms, kStartMs + 300000);
  EXPECT_EQ(second.condition_logic, "any");
  EXPECT_EQ(second.next_run_ms, kStartMs + 360000 + 60 * 60000);
  auto disabled = upsert(vault, {.id = first.id, .name = "W2", .enabled = false});
  EXPECT_EQ(disabled.next_run_ms, 0u);
}

TEST_F(AutomationsTest, DueSelectionAndTriggerLists) {
  auto vault = open_vault();
  auto schedule = upsert(vault, {.id = "s", .name = "S", .interval_minutes = 1});
  upsert(vault, {.id = "w", .name = "W", .trigger_kind = "watch"});
  upsert(vault, {.id = "cap", .name = "C", .trigger_kind = "Schedule"});
  EXPECT_TRUE(due_automations(vault, kStartMs + 59999)->empty());
  auto due = due_automations(vault, kStartMs + 60000).value();
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].id, "s");
  // A recorded run moves it out of the window until its interval has passed again.
  clock().set_ms(kStartMs + 60000);
  ASSERT_TRUE(record_automation_run(vault, "s", "ok", "schedule", "", 1));
  EXPECT_TRUE(due_automations(vault, kStartMs + 60000)->empty());
  EXPECT_EQ(due_automations(vault, kStartMs + 120000)->size(), 1u);
  auto watches = list_enabled_automations_by_trigger(vault, "watch").value();
  ASSERT_EQ(watches.size(), 1u);
  EXPECT_EQ(watches[0].id, "w");
  EXPECT_EQ(list_automations(vault)->front().id, "s");  // the run made it the newest
}

TEST_F(AutomationsTest, DamagedJsonColumnsReadLeniently) {
  auto vault = open_vault();
  upsert(vault, {.id = "a",
                 .name = "A",
                 .conditions = {{.kind = "path_exists", .path = "/"}},
                 .actions = {{.kind = "notify_in_app"}}});
  exec(vault,
       "UPDATE automations SET conditions_json='[{\"kind\":1}]', action_config_json='nope', "
       "cooldown_minutes=0, interval_minutes=-4, condition_logic='' WHERE id='a'");
  auto read = get_automation(vault, "a").value();
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->conditions.empty());
  EXPECT_EQ(read->actions.size(), 1u);
  EXPECT_TRUE(read->action_config.is_object());
  EXPECT_EQ(read->cooldown_minutes, 1u);
  EXPECT_EQ(read->interval_minutes, 1u);
  EXPECT_EQ(read->condition_logic, "all");
  EXPECT_FALSE(get_automation(vault, "missing").value());
}

// Intervals and cooldowns too long to count in milliseconds stay "practically never": they were
// multiplied into a wrapped, short wait, so a once-in-an-age schedule ran at the next tick.
TEST_F(AutomationsTest, HugeIntervalsAndCooldownsNeverWrapIntoShortWaits) {
  constexpr std::uint64_t kLongest = 9223372036854775807ull / 60000;
  constexpr std::uint64_t kLatest = 9223372036854775807ull;
  auto vault = open_vault();
  for (const std::uint64_t minutes :
       {std::uint64_t{1} << 63, ~std::uint64_t{0}, kLongest + 1, kLongest}) {
    SCOPED_TRACE(minutes);
    auto stored = upsert(
        vault, {.id = "s", .name = "S", .interval_minutes = minutes, .cooldown_minutes = minutes});
    EXPECT_EQ(stored.interval_minutes, kLongest);
    EXPECT_EQ(stored.cooldown_minutes, kLongest);
    EXPECT_EQ(stored.next_run_ms, kLatest);
    EXPECT_TRUE(due_automations(vault, static_cast<std::int64_t>(kStartMs + 86'400'000))->empty());
    ASSERT_TRUE(record_automation_run(vault, "s", "ok", "schedule", "", 1));
    EXPECT_EQ(get_automation(vault, "s").value()->next_run_ms, kLatest);
    EXPECT_TRUE(due_automations(vault, static_cast<std::int64_t>(kStartMs + 86'400'000))->empty());
  }
  // A file-count threshold past the table's range is held to it rather than read back as 0,
  // which would make a watch meant for a huge folder fire on the first file.
  for (const std::uint64_t count : {std::uint64_t{1} << 63, ~std::uint64_t{0}}) {
    SCOPED_TRACE(count);
    auto watch =
        upsert(vault, {.id = "w", .name = "W", .trigger_kind = "watch", .threshold_count = count});
    EXPECT_EQ(watch.threshold_count, kLatest);
  }
  // A row that holds more than that (an older version, an import) reads as the longest.
  exec(vault,
       "UPDATE automations SET interval_minutes=9223372036854775807, "
       "cooldown_minutes=9223372036854775807 WHERE id='s'");
  auto read = get_automation(vault, "s").value();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->interval_minutes, kLongest);
  EXPECT_EQ(read->cooldown_minutes, kLongest);
  ASSERT_TRUE(record_automation_run(vault, "s", "ok", "schedule", "", 1));
  EXPECT_EQ(get_automation(vault, "s").value()->next_run_ms, kLatest);
}

TEST_F(AutomationsTest, RunsAreBoundedAndDeletedWithTheirAutomation) {
  auto vault = open_vault();
  upsert(vault, {.id = "a", .name = "A"});
  for (int i = 0; i < 45; ++i) {
    clock().advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(record_automation_run(vault, "a", "ok", "manual", std::to_string(i), 0));
  }
  auto runs = list_automation_runs(vault, "a").value();
  ASSERT_EQ(runs.size(), 40u);
  EXPECT_EQ(runs.front().output, "44");
  EXPECT_EQ(get_automation(vault, "a").value()->run_count, 45u);
  // A run of an unknown automation is stored all the same.
  ASSERT_TRUE(record_automation_run(vault, "ghost", "ok", "manual", "", 0));
  EXPECT_EQ(delete_automation(vault, "ghost").value(), false);
  EXPECT_TRUE(list_automation_runs(vault, "ghost")->empty());
  EXPECT_EQ(delete_automation(vault, "a").value(), true);
  EXPECT_EQ(delete_automation(vault, "a").value(), false);
  EXPECT_TRUE(list_automation_runs(vault, "a")->empty());
}

TEST(AutomationRecords, JsonFormsFollowTheDeclarations) {
  auto condition = base::json::read_json<AutomationConditionDto>(R"(["monitor_ram_pct"])");
  ASSERT_TRUE(condition);
  EXPECT_EQ(condition->operator_, "gt");
  EXPECT_EQ(base::json::to_json(*condition),
            R"({"kind":"monitor_ram_pct","path":"","operator":"gt","value":""})");
  EXPECT_FALSE(base::json::read_json<AutomationConditionDto>(R"({"value":5})"));
  auto step =
      base::json::read_json<AutomationActionStepDto>(R"({"config":{"b":1,"a":2},"kind":"x"})");
  ASSERT_TRUE(step);
  EXPECT_EQ(base::json::to_json(*step), R"({"kind":"x","config":{"a":2,"b":1}})");
  EXPECT_FALSE(base::json::read_json<AutomationActionStepDto>(R"({"kind":null})"));
  auto request = base::json::read_json<UpsertAutomationReq>(R"({"id":null,"name":"n"})");
  ASSERT_TRUE(request);
  EXPECT_FALSE(request->id);
  EXPECT_EQ(request->cooldown_minutes, 15u);
  EXPECT_FALSE(
      base::json::read_json<UpsertAutomationReq>(R"({"name":"n","cooldown_minutes":null})"));
}

// Automations and runs of one millisecond keep the order they were made in, newest first.
TEST_F(AutomationsTest, ListsKeepRowsOfOneMillisecondNewestMadeFirst) {
  auto vault = open_vault();
  const auto automations = testing::make_rows_in_shared_milliseconds(clock(), 100, 3, [&](int k) {
    return upsert(vault, {.name = "Automation " + std::to_string(k)}).id;
  });
  EXPECT_EQ(testing::ids_of(list_automations(vault).value()),
            testing::newest_made_first(automations));

  // The lists of runs are bounded (40 of one automation, 60 of all): 13 and 20 groups of three.
  const auto runs_of_first = testing::make_rows_in_shared_milliseconds(clock(), 13, 3, [&](int) {
    return record_automation_run(vault, automations[0], "ok", "manual", "", 0).value().id;
  });
  EXPECT_EQ(testing::ids_of(list_automation_runs(vault, automations[0]).value()),
            testing::newest_made_first(runs_of_first));
  const auto runs = testing::make_rows_in_shared_milliseconds(clock(), 20, 3, [&](int k) {
    return record_automation_run(vault, automations[k], "ok", "manual", "", 0).value().id;
  });
  EXPECT_EQ(testing::ids_of(list_automation_runs(vault, std::nullopt).value()),
            testing::newest_made_first(runs));
}

}  // namespace
}  // namespace varmello::vault
