/*
 * Checks condition evaluation, the folder walk, the live summary and the reading of df output.
 * Most cases go through the ConditionsTest fixture, which pairs a sandbox folder for real files
 * with a fake system whose readings each test sets before evaluating. The DfOutput tests feed text
 * straight to the parser, apart from one that asks the real provider and is skipped where df is
 * missing.
 */
#include "automation/conditions.h"

#include <gtest/gtest.h>

#include <fstream>

#include "automation/fake_system_test_support.h"
#include "automation/system_provider.h"
#include "base/process.h"
#include "base/sandbox_test_support.h"
#include "base/session_locale_test_support.h"

namespace varmello::automation {
namespace {

using vault::AutomationConditionDto;
using vault::AutomationDto;

// GoogleTest builds a new fixture for each test, so readings set on system_ do not carry over to
// the next one.
class ConditionsTest : public base::testing::SandboxedTest {
 protected:
  void write_file(const std::filesystem::path& path, std::size_t bytes) {
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of the statement, so the bytes are written out
    // before a folder walk measures them.
    std::ofstream(path) << std::string(bytes, 'x');
  }
  std::pair<bool, VariableMap> evaluate(const AutomationDto& automation,
                                        const VariableMap& vars = {}) {
    return evaluate_automation_conditions_blocking(automation, vars, system_);
  }
  // With a single condition "any" and "all" agree, so the result is that condition's own outcome.
  bool single(AutomationConditionDto condition, const VariableMap& vars = {}) {
    AutomationDto automation{.name = "A", .conditions = {std::move(condition)}};
    return evaluate(automation, vars).first;
  }
  testing::FakeSystem system_;
};

TEST_F(ConditionsTest, DefaultsAndTheWatchSingleConditionForm) {
  AutomationDto plain{.name = "Plain", .watch_path = "/nowhere"};
  // The caller's "7.0" has to survive the default of "?".
  auto [matched, vars] = evaluate(plain, {{"free_gb", "7.0"}});
  EXPECT_TRUE(matched);
  EXPECT_EQ(vars.at("automation_name"), "Plain");
  EXPECT_EQ(vars.at("folder"), "/nowhere");
  EXPECT_EQ(vars.at("size_mb"), "0");
  EXPECT_EQ(vars.at("free_gb"), "7.0");

  write_file(root() / "w" / "a.bin", 11000);
  // Together 12000 bytes, about 0.0114 MiB: above the 0.01 floor, yet shown as "0.0" with one
  // decimal. The file count of 2 shows that the subfolder was entered.
  write_file(root() / "w" / "sub" / "b.bin", 1000);
  AutomationDto watch{.name = "W", .trigger_kind = "watch", .watch_path = (root() / "w").string()};
  auto [over, watch_vars] = evaluate(watch);
  EXPECT_TRUE(over);  // threshold 0 becomes 0.01 MiB
  EXPECT_EQ(watch_vars.at("file_count"), "2");
  EXPECT_EQ(watch_vars.at("size_mb"), "0.0");
  watch.threshold_mb = 2.5;
  EXPECT_FALSE(evaluate(watch).first);
  // Has to go back to 0 first, because a positive megabyte threshold would be used in place of the
  // count. Two files then fail against 3 and pass against 2.
  watch.threshold_mb = 0;
  watch.threshold_count = 3;
  watch.event_type = "folder_file_count";
  EXPECT_FALSE(evaluate(watch).first);
  watch.threshold_count = 2;
  EXPECT_TRUE(evaluate(watch).first);
}

TEST_F(ConditionsTest, KindsOperatorsAndTextMatching) {
  write_file(root() / "f" / "one.txt", 10);
  const std::string folder = (root() / "f").string();
  system_.cpu = 90;
  system_.memory = 50;
  // In KiB, so 5 GiB: low against a threshold of 10, not against 4.
  system_.df_kib = 5 * 1048576;
  // The first disk has 10% free. The second has no size and must be left out of the division.
  system_.disk_list = {{.total_bytes = 100, .available_bytes = 10}, {.total_bytes = 0}};
  system_.process_list = {{.pid = 10, .name = "Firefox-bin"}};
  // The blanks and capitals matter: " /START " has to match "start", and " Lead " has to match
  // "lead", through trimming and lower-casing.
  const VariableMap message = {{"command", " /START "},
                               {"chat_id", "42"},
                               {"message_text", "  Hello there"},
                               {"sender_name", "Anna Kovács"},
                               {"contact_tags", "Customer, VIP-Gold"},
                               {"crm_stage", " Lead "},
                               {"custom_fields_json", R"({"tier":"Gold","off":false,"n":null})"},
                               {"event_name", "contact_created"}};
  struct Case {
    AutomationConditionDto condition;
    bool expected;
  };
  // Cases that name no operator use the record's default, which these expectations need to compare
  // as "at least" and not to negate. The folder holds one file, so both a threshold of "1" and the
  // fallback for "x" are just met.
  const std::vector<Case> cases = {
      {{.kind = "path_exists", .path = folder}, true},
      {{.kind = "path_exists", .path = folder + "/missing", .value = "false"}, true},
      {{.kind = "path_exists", .path = folder + "/missing", .value = " false "}, false},
      {{.kind = "path_exists"}, false},
      {{.kind = "folder_file_count", .path = "file://" + folder, .value = "1"}, true},
      {{.kind = "folder_file_count", .path = folder, .value = "x"}, true},  // threshold 1
      {{.kind = "disk_low_vurad", .path = folder, .value = "10"}, true},
      {{.kind = "disk_low_vurad", .path = folder, .value = "4"}, false},
      {{.kind = "monitor_cpu_pct", .value = "88"}, true},
      {{.kind = "monitor_cpu_pct", .operator_ = "lt", .value = "88"}, false},
      {{.kind = "monitor_ram_pct", .operator_ = "eq", .value = "50.005"}, true},
      {{.kind = "monitor_temp_c", .value = "80"}, false},
      {{.kind = "monitor_disk_free_pct", .operator_ = "lt", .value = "15"}, true},
      {{.kind = "monitor_watched_app", .value = " firefox "}, true},
      {{.kind = "monitor_watched_app", .value = ""}, false},
      {{.kind = "telegram_command", .operator_ = "eq", .value = "start"}, true},
      {{.kind = "telegram_command", .operator_ = "neq", .value = "/start"}, false},
      {{.kind = "telegram_chat_id", .value = "42"}, true},
      {{.kind = "telegram_channel_id", .value = ""}, true},
      {{.kind = "telegram_sender", .value = "anna"}, true},
      {{.kind = "telegram_text_contains", .operator_ = "starts_with", .value = "hello"}, true},
      {{.kind = "telegram_text_contains", .operator_ = "eq", .value = "hello there"}, true},
      {{.kind = "contact_has_tag", .value = "vip"}, true},
      {{.kind = "contact_has_tag", .operator_ = "neq", .value = "vip"}, false},
      {{.kind = "contact_crm_stage_is", .value = "lead"}, true},
      {{.kind = "contact_custom_field_matches", .value = "tier=gold"}, true},
      {{.kind = "contact_custom_field_matches", .value = "off"}, false},
      {{.kind = "contact_custom_field_matches", .value = "n"}, false},
      {{.kind = "contact_custom_field_matches", .value = "tier"}, true},
      {{.kind = "contact_created"}, true},
      {{.kind = "company_updated"}, false},
      {{.kind = "Monitor_cpu_pct", .value = "1000"}, true},  // unknown kind: satisfied
  };
  for (const Case& c : cases) {
    // All cases share one assertion, so the trace is what tells which of them failed.
    SCOPED_TRACE(c.condition.kind + " " + c.condition.operator_ + " '" + c.condition.value + "'");
    EXPECT_EQ(single(c.condition, message), c.expected);
  }
  // With no chat id, an empty want fails; the channel condition does not mind.
  EXPECT_FALSE(single({.kind = "telegram_chat_id"}));
  EXPECT_TRUE(single({.kind = "telegram_channel_id"}));
}

TEST_F(ConditionsTest, LogicEvaluatesEveryConditionAndLastWriterWins) {
  system_.cpu = 12.345;
  // The CPU reading misses 99 and the memory reading passes 1, so the result hangs on the logic
  // word alone.
  AutomationDto any{.name = "A",
                    .condition_logic = "any",
                    .conditions = {{.kind = "monitor_cpu_pct", .value = "99"},
                                   {.kind = "monitor_ram_pct", .value = "1"}}};
  auto [matched, vars] = evaluate(any);
  EXPECT_TRUE(matched);
  EXPECT_EQ(vars.at("cpu_pct"), "12.3");  // measured although the outcome was known
  EXPECT_EQ(vars.at("ram_pct"), "20.0");
  // Capitals are not recognised as "any", so both conditions are required and the CPU one fails.
  any.condition_logic = "ANY";
  EXPECT_FALSE(evaluate(any).first);
}

// Under a desktop session whose numbers use a decimal comma, a threshold is still read as
// written ("90.5", not the kind's default) and the figures handed to templates keep their point.
TEST_F(ConditionsTest, NumbersDoNotFollowTheProcessLocale) {
  // Named so that it lives to the end of the test; an unnamed temporary would be gone after this
  // statement.
  const base::testing::CommaDecimalNumbers comma(root());
  if (!base::testing::CommaDecimalNumbers::active())
    GTEST_SKIP() << "no locale with a decimal comma here";
  system_.cpu = 90;
  system_.memory = 12.25;
  // The reading of 90 separates the two outcomes: 90.5 read in full is not reached, whereas the
  // fallback of 85 would be and the condition would hold.
  EXPECT_FALSE(single({.kind = "monitor_cpu_pct", .value = "90.5"}));
  EXPECT_TRUE(single({.kind = "monitor_cpu_pct", .value = "89.5"}));
  EXPECT_TRUE(single({.kind = "monitor_cpu_pct", .value = "+89.5"}));
  // The exponent form of 90.5, so it fails like the first case; the fallback would let it pass.
  EXPECT_FALSE(single({.kind = "monitor_cpu_pct", .value = "9.05e1"}));
  // 307200 bytes are about 0.293 MiB, which shows as "0.3" and stays under the 0.5 threshold.
  write_file(root() / "w" / "a.bin", 300 * 1024);
  AutomationDto watch{
      .name = "W",
      .condition_logic = "any",
      .conditions = {
          {.kind = "folder_size_exceeds", .path = (root() / "w").string(), .value = "0.5"},
          {.kind = "monitor_ram_pct", .value = "1"}}};
  auto [matched, vars] = evaluate(watch);
  EXPECT_TRUE(matched);  // by the memory reading alone
  EXPECT_EQ(vars.at("size_mb"), "0.3");
  // 12.25 has an exact binary form and lies halfway between two results; the tie goes to the even
  // digit, giving 12.2. The same holds for 2.25 below.
  EXPECT_EQ(vars.at("ram_pct"), "12.2");
  watch.condition_logic = "all";
  EXPECT_FALSE(evaluate(watch).first);  // 0.3 MiB is under 0.5
  EXPECT_EQ(one_decimal(2.25), "2.2");
  // The sign stays although the digits round to zero.
  EXPECT_EQ(one_decimal(-0.04), "-0.0");

  testing::FakeSystem system;
  system.cpu = 12.5;
  // Half of 3 GiB, so 1.5. The total is smaller than the free space, which does not matter here as
  // the summary reads just the available bytes.
  system.disk_list = {{.total_bytes = 1, .available_bytes = 3ull * 1073741824 / 2}};
  const LiveMonitorVars live = collect_live_monitor_vars_blocking(system);
  EXPECT_EQ(live.summary, "🖥️ host-a | CPU: 12.5% | RAM: 20.0% | Szabad lemez: 1.5 GB");
  EXPECT_EQ(live.cpu_pct, "12.5");
  EXPECT_EQ(live.free_gb, "1.5");
}

TEST_F(ConditionsTest, FolderWalkStopsAtItsEntryLimit) {
  for (int i = 0; i < 30; ++i) write_file(root() / "many" / std::to_string(i), 1);
  // Points back to its own parent folder, so a walk that followed links would count the same files
  // again.
  std::filesystem::create_symlink(root() / "many", root() / "many" / "loop");
  const FolderStats stats = inspect_folder_stats_blocking(root() / "many", {.max_entries = 10});
  // An upper bound, not an exact count: the order of entries is unspecified, and the link may take
  // one of the ten places.
  EXPECT_LE(stats.files, 10u);
  EXPECT_EQ(inspect_folder_stats_blocking(root() / "many").files, 30u);  // the link not followed
  // A file as the starting path counts as one, and a missing path as none.
  EXPECT_EQ(inspect_folder_stats_blocking(root() / "many" / "0").files, 1u);
  EXPECT_EQ(inspect_folder_stats_blocking(root() / "absent").files, 0u);
}

TEST(DfOutput, FourthColumnOfTheSecondLine) {
  // The figures differ from column to column, so taking the wrong one would show: 400 is used and
  // 600 is available.
  EXPECT_EQ(parse_df_available_kib("Filesystem 1K-blocks Used Available Use% Mounted on\n"
                                   "/dev/sda1  1000 400 600 40% /\n"),
            600u);
  // Output without a second line, or without a number in the column, gives 0, which disk_low_vurad
  // does not treat as a low disk.
  EXPECT_EQ(parse_df_available_kib("only one line"), 0u);
  EXPECT_EQ(parse_df_available_kib("h\n/dev/x 1 2 abc\n"), 0u);
}

// A file system whose source has blanks in its name (a network share "//nas/My Share") still
// gives its Available column, not its Used one; blanks in the mount point change nothing.
TEST(DfOutput, BlanksInTheSourceOrTheMountPointKeepTheAvailableColumn) {
  const std::string header = "Filesystem 1K-blocks Used Available Use% Mounted on\n";
  // Counting words from the left would fail on the first case: its fourth word is 400, the used
  // figure. Others put a percentage in the mount point, replace the use column with "-", or end
  // after the available figure.
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"//nas/My Share  1000 400 600 40% /mnt/share\n", 600},
      {"rclone remote: My Files  1000 400 600 40% /mnt/my files\n", 600},
      {"/dev/sdb1  1000 400 600 40% /media/me/My Disk 50%\n", 600},
      {"none 0 0 0 - /sys/x\n", 0},
      {"my share 7 8 9 - /x\n", 9},
      {"/dev/sda1  1000 400 600\n", 600},
  };
  for (const auto& [line, expected] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(parse_df_available_kib(header + line), expected);
  }
}

// A folder named like an option is a folder to df: "--total" (absent here) is not answered
// with the sum of every disk.
TEST(DfOutput, APathLikeAnOptionIsAPath) {
  auto system = real_system_provider();
  if (!base::find_program("df")) GTEST_SKIP() << "no df on this machine";
  std::error_code error;
  // A precondition: if a folder of that name existed in the working directory, its free space
  // would be a correct answer and the 0 expected below would not hold.
  ASSERT_FALSE(std::filesystem::exists("--total", error));
  EXPECT_EQ(system->df_available_kib("--total"), 0u);
  EXPECT_EQ(system->df_available_kib("-a"), 0u);
  // An existing folder must give a positive figure, which shows that the zeros above do not come
  // from a provider that fails on every path.
  EXPECT_GT(system->df_available_kib(std::filesystem::temp_directory_path()), 0u);
}

TEST(LiveMonitorVars, SummaryAndFigures) {
  testing::FakeSystem system;
  // Only the disk is set; the host name, the CPU figure and the memory figure in the summary are
  // the fake's own defaults.
  system.disk_list = {{.total_bytes = 1, .available_bytes = 3ull * 1073741824}};
  const LiveMonitorVars live = collect_live_monitor_vars_blocking(system);
  EXPECT_EQ(live.summary, "🖥️ host-a | CPU: 10.0% | RAM: 20.0% | Szabad lemez: 3.0 GB");
  EXPECT_EQ(live.free_gb, "3.0");
}

}  // namespace
}  // namespace varmello::automation
