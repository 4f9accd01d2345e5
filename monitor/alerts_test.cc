// Alert evaluation against the rules, the rules file and the per-metric cool-down.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "monitor/alert_evaluation.h"
#include "monitor/numbers.h"
#include "monitor/speed_test.h"

#include <nlohmann/json.hpp>

namespace varmello::monitor {
namespace {

// Uses the default limits (processor 92, memory 88, free disk 10), so the inputs sit on or near
// the boundaries.
TEST(AlertEvaluation, ThresholdsOrderAndSeverities) {
  MonitorAlertRuleConfig rules;
  // In order: 4 % free, which is exactly the critical step; a volume of size zero, which must be
  // skipped; exactly the minimum free; and an impossible 120 % used.
  std::vector<MonitorDiskDto> disks = {{.mount_point = "/", .total_bytes = 1, .used_pct = 96.0},
                                       {.mount_point = "/z", .total_bytes = 0, .used_pct = 99.0},
                                       {.mount_point = "/h", .total_bytes = 1, .used_pct = 90.0},
                                       {.mount_point = "/o", .total_bytes = 1, .used_pct = 120.0}};
  // Processor 93 is over 92 but under 98, hence a warning; memory at 95.0 meets its critical step
  // exactly. With three of the four disks alerting, that makes five.
  auto alerts = evaluate_monitor_alerts(rules, disks, {}, 93.0, 95.0, std::nullopt, 7);
  ASSERT_EQ(alerts.size(), 5u);
  EXPECT_EQ(alerts[0].metric, "cpu_usage_pct");
  EXPECT_EQ(alerts[0].severity, "warn");
  EXPECT_EQ(alerts[0].message, "Magas CPU terhelés: 93.0% (küszöb: 92.0%)");
  EXPECT_EQ(alerts[1].metric, "ram_used_pct");
  EXPECT_EQ(alerts[1].severity, "critical");
  EXPECT_EQ(alerts[2].id, "alert_disk_/_7");
  EXPECT_EQ(alerts[2].severity, "critical");
  EXPECT_EQ(alerts[2].message, "Kevés szabad tárhely (/): 4.0% maradt (min: 10.0%)");
  EXPECT_EQ(alerts[3].severity, "warn");  // exactly 10.0 free
  // The 120 % entry: free space is cut to zero instead of being reported as -20.
  EXPECT_EQ(alerts[4].current_value, 0.0);

  rules.alerts_enabled = false;
  EXPECT_TRUE(evaluate_monitor_alerts(rules, disks, {}, 100, 100, std::nullopt, 7).empty());
}

TEST(AlertEvaluation, PeersAndInternet) {
  MonitorAlertRuleConfig rules;
  rules.alert_on_peer_offline = true;
  // The first peer would breach the limit but is the machine itself, the second sits exactly on 50
  // ms, the third is 1 ms over. The last is offline, so its 900 ms must not count as a slow link.
  std::vector<MonitorPeerLinkDto> peers = {
      {.id = "self", .name = "me", .online = true, .rtt_ms = 500, .is_self = true},
      {.id = "p1", .name = "equal", .online = true, .rtt_ms = 50},
      {.id = "p2", .name = "slow", .online = true, .rtt_ms = 51},
      {.id = "p3", .name = "gone", .online = false, .rtt_ms = 900}};
  MonitorSpeedTestResultDto speed{.internet_tested = true, .internet_download_mbps = 9.5};
  // Expects one slow link, one slow internet and one offline peer, in that order.
  auto alerts = evaluate_monitor_alerts(rules, {}, peers, 1, 1, speed, 3);
  ASSERT_EQ(alerts.size(), 3u);
  EXPECT_EQ(alerts[0].id, "alert_rtt_p2_3");
  EXPECT_EQ(alerts[0].metric, "peer_rtt:slow");
  EXPECT_EQ(alerts[0].message, "Lassú gépközi kapcsolat (slow): 51 ms (küszöb: 50 ms)");
  EXPECT_EQ(alerts[1].metric, "internet_mbps");
  EXPECT_EQ(alerts[2].message, "Gép nem elérhető (offline): gone");
  // Exactly the minimum is fast enough, so the internet alert disappears and two remain.
  speed.internet_download_mbps = 10.0;
  EXPECT_EQ(evaluate_monitor_alerts(rules, {}, peers, 1, 1, speed, 3).size(), 2u);
}

TEST(AlertEvaluation, SoftwareAnomalyOnlyForWatchedEntries) {
  // The leading space in the first name shows where normalisation applies: it is gone from the id
  // but still present in the message. The second entry is anomalous yet not watched, so it yields
  // nothing.
  std::vector<MonitorSoftwareItemDto> software = {
      {.name = " Visual Studio Code",
       .cpu_pct = 12.34,
       .memory_bytes = 3'221'225'472ull,
       .smart_watch = true,
       .anomaly_status = "high_ram"},
      {.name = "Other", .cpu_pct = 99, .smart_watch = false, .anomaly_status = "high_cpu"}};
  auto alerts = software_anomaly_alerts(software, 9);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].id, "alert_sw_visual_studio_code_9");
  EXPECT_EQ(alerts[0].message,
            "Szokatlan erőforrás-használat ( Visual Studio Code): CPU 12.3%, RAM 3072 MB");
  // The value keeps both decimals although the message shows 12.3.
  EXPECT_EQ(alerts[0].current_value, 12.34);
}

TEST(AlertCooldown, OncePerFiveMinutesPerMetric) {
  AlertCooldown cooldown;
  MonitorAlertEventDto cpu{.severity = "warn", .metric = "cpu_usage_pct"};
  MonitorAlertEventDto ram{.metric = "ram_used_pct"};
  const std::uint64_t t = 1'000'000;
  // The repeated processor alert in one list is dropped, leaving one alert per metric.
  EXPECT_EQ(cooldown.take_reportable({cpu, cpu, ram}, t).size(), 2u);
  // Severity is not part of the key, so an alert that turns critical within the window is still
  // held back.
  cpu.severity = "critical";
  // One millisecond before the window ends, then exactly at its end. The refused attempt must not
  // restart the window, or the next line would fail.
  EXPECT_TRUE(cooldown.take_reportable({cpu}, t + 299'999).empty());
  EXPECT_EQ(cooldown.take_reportable({cpu}, t + 300'000).size(), 1u);
}

TEST(AlertRules, FileReadingRules) {
  base::testing::TempDir dir;
  // A missing file yields the defaults.
  EXPECT_EQ(load_monitor_rules(dir.path()), MonitorAlertRuleConfig{});
  // Each text sets the processor limit to 75, which differs from the default 92, so the loaded
  // value tells whether the file was accepted. An unknown member is tolerated; a fraction or
  // negative number for an unsigned field, a repeated key, trailing text, a byte order mark or a
  // wrong element type rejects the whole file, not just the field.
  const std::pair<std::string_view, bool> cases[] = {
      {R"({"cpu_used_pct_max": 75})", true},
      {R"({"cpu_used_pct_max": 75, "unknown": 1})", true},
      {R"({"cpu_used_pct_max": 75, "lan_rtt_ms_max": 50.5})", false},
      {R"({"cpu_used_pct_max": 75, "lan_rtt_ms_max": -1})", false},
      {R"({"cpu_used_pct_max": 75, "cpu_used_pct_max": 75})", false},
      {R"({"cpu_used_pct_max": 75} x)", false},
      {"\xEF\xBB\xBF{\"cpu_used_pct_max\": 75}", false},
      {R"({"cpu_used_pct_max": 75, "watched_apps": [1]})", false},
  };
  for (const auto& [text, reads] : cases) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(base::write_file(dir.path() / "monitor_rules.json", text));
    auto rules = load_monitor_rules(dir.path());
    EXPECT_EQ(rules.cpu_used_pct_max, reads ? 75.0 : 92.0);
  }
  MonitorAlertRuleConfig saved;
  saved.watched_apps = {"a"};
  // The directory does not exist yet, so this also covers its creation by the save.
  ASSERT_TRUE(save_monitor_rules(dir.path() / "new", saved));
  EXPECT_EQ(load_monitor_rules(dir.path() / "new"), saved);
  auto text = base::read_file(dir.path() / "new" / "monitor_rules.json");
  // Checks the text itself: a whole-valued double keeps its decimal point, and the colon is
  // followed by a space as in pretty output.
  EXPECT_NE(text->find("\"disk_free_pct_min\": 10.0"), std::string::npos) << *text;
}

TEST(Numbers, FlexibleParsing) {
  // A comma is accepted as the decimal sign and outer blanks are ignored, but a trailing unit
  // makes the text unparsable rather than being cut off. Absent, blank and "N/A" inputs all give
  // no value instead of 0.
  const std::pair<std::optional<std::string_view>, std::optional<double>> cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"N/a", std::nullopt},
      {"[N/A] W", std::nullopt},
      {"word", std::nullopt},
      {" 12,5 ", 12.5},
      {"3,75", 3.75},
      {"1e3", 1000.0},
      {"41 %", std::nullopt}};
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text.value_or("<none>"));
    EXPECT_EQ(parse_num_flexible(text), value);
  }
}

TEST(SpeedTest, InstallerChoiceAndLanEstimate) {
  const std::string endpoint = "https://updates.example.com/releases";
  // The archive, the installer on another host and the upper-case .EXE are passed over for the
  // .AppImage of the endpoint's own host.
  auto releases = nlohmann::json::parse(R"([{"assets": [
      {"browser_download_url": "https://updates.example.com/app.tar.gz"},
      {"browser_download_url": "https://other.example.net/app.exe"},
      {"browser_download_url": "https://updates.example.com/app.EXE"},
      {"browser_download_url": "https://updates.example.com/app.AppImage"}]}])");
  EXPECT_EQ(pick_speedtest_binary_url(releases, endpoint),
            "https://updates.example.com/app.AppImage");
  // A reply that is not a list, or an empty list, falls back to the endpoint itself.
  EXPECT_EQ(pick_speedtest_binary_url(nlohmann::json::object(), endpoint), endpoint);
  EXPECT_EQ(pick_speedtest_binary_url(nlohmann::json::array(), endpoint), endpoint);
  // The pairs sit on either side of two steps: 2 and 3 ms, then 30 and 31 ms.
  const std::pair<std::uint64_t, double> estimates[] = {{2, 940}, {3, 450}, {30, 180}, {31, 75}};
  for (auto [rtt, mbps] : estimates) EXPECT_EQ(estimate_lan_speed_mbps(rtt), mbps);
  EXPECT_FALSE(estimate_lan_speed_mbps(std::nullopt));
}

// The disk measure writes into the temporary folder every user shares: a link or a FIFO put
// there under the name it would take (its process id is no secret) is never written through,
// and the measure leaves nothing behind.
TEST(SpeedTest, TheDiskMeasureWritesOnlyAFileOfItsOwn) {
  base::testing::TempDir dir;
  const std::filesystem::path shared = dir.path() / "tmp";
  const std::filesystem::path victim = dir.path() / "notes.txt";
  std::filesystem::create_directories(shared);
  ASSERT_TRUE(base::write_file(victim, "the user's notes"));
  // Built from this process's id, because the measure runs in the same process and would meet the
  // link if it used that name.
  const std::string planted = "qv_bench_" + std::to_string(::getpid()) + ".tmp";
  std::filesystem::create_symlink(victim, shared / planted);
  const char* old = std::getenv("TMPDIR");
  // Copied into a string, since the pointer from getenv may stop being valid once setenv changes
  // the variable.
  const std::optional<std::string> kept = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("TMPDIR", shared.c_str(), 1);
  const auto [write_mbps, read_mbps] = measure_local_disk_speed();
  // Restored before the checks so that later tests in this process see the original environment,
  // including the case where the variable was not set.
  if (kept) {
    ::setenv("TMPDIR", kept->c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  // Compared whole, not printed: written through, it holds 4 MiB.
  EXPECT_TRUE(base::read_file(victim).value_or("") == "the user's notes");
  EXPECT_GT(write_mbps, 0);
  EXPECT_GT(read_mbps, 0);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(shared)) {
    left.push_back(entry.path().filename().string());
  }
  // Just the planted link may remain: the measure removed its own file and left the link alone.
  EXPECT_EQ(left, std::vector<std::string>{planted});
}

}  // namespace
}  // namespace varmello::monitor
