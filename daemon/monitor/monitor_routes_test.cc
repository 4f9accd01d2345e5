// The monitor's routes on an AppState over a temporary configuration: the snapshot with forced
// thresholds and its fan-out through a capturing outlet under a set clock, the process list and
// termination of a real child, the icon route over fixture desktop entries, rules and telemetry.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "base/clock.h"
#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/route_test_support.h"
#include "daemon/monitor/alert_outlets.h"
#include "monitor/cpu_burner_test_support.h"
#include "monitor/probe_environment.h"
#include "monitor/software_catalog.h"
#include "testing/loopback_server.h"
#include "vault/audit_chain.h"

namespace varmello::daemon {
namespace {

using testing::json_of;

// Stands in for the chat and connector modules and keeps what they would have been sent. The mutex
// guards both lists, as sends and checks need not be on the same thread.
struct CapturedAlerts final : MonitorAlertOutlets {
  boost::asio::awaitable<void> post_chat_notice(AppState&, MonitorAlertChatNotice notice) override {
    std::lock_guard lock(mutex);
    chat.push_back(notice.body);
    co_return;
  }
  boost::asio::awaitable<void> dispatch_to_channels(AppState&, std::vector<std::string> ids,
                                                    std::string host,
                                                    monitor::MonitorAlertEventDto alert) override {
    std::lock_guard lock(mutex);
    // One entry per channel id: with the ids {"chan_ops"} and a CPU alert this adds
    // "chan_ops|<host>|cpu_usage_pct", which the tests search by its parts.
    for (const auto& id : ids) channel.push_back(id + "|" + host + "|" + alert.metric);
    co_return;
  }
  // Locks this object's mutex, so the list passed in must be its own chat or channel. An empty
  // needle is found in every string, which makes the count the length of the list.
  std::size_t count(const std::vector<std::string>& list, std::string_view needle) {
    std::lock_guard lock(mutex);
    return std::count_if(list.begin(), list.end(),
                         [&](const auto& s) { return s.find(needle) != std::string::npos; });
  }
  std::mutex mutex;
  std::vector<std::string> chat;
  std::vector<std::string> channel;
};

class MonitorRoutesTest : public ::testing::Test {
 protected:
  std::filesystem::path config_dir() { return updater_base_dir(harness_.state().workspaces_dir); }
  // Counts the entries of one action whose target matches exactly. An unreadable chain fails the
  // test and counts as 0, so the remaining checks still run.
  std::size_t audited(std::string_view action, std::string_view target) {
    auto entries =
        vault::list_audit_chain_filtered(harness_.state().vault, 500, action, std::nullopt);
    EXPECT_TRUE(entries) << entries.error();
    if (!entries) return 0;
    return std::count_if(entries->begin(), entries->end(),
                         [&](const auto& e) { return e.target == target; });
  }
  // Must be declared before the harness: the harness is built on this directory, and members are
  // destroyed in reverse order, so the directory outlasts it.
  base::testing::TempDir config_;
  testing::RouteHarness harness_{config_.path()};
};

// Drives the cooldown through real snapshot requests, with the clock set by hand so that the edge
// of the five minutes can be hit to the millisecond.
TEST_F(MonitorRoutesTest, ForcedThresholdsReachChatAndChannelsOncePerCooldown) {
  auto outlets = std::make_shared<CapturedAlerts>();
  set_monitor_alert_outlets(outlets);
  base::ManualClock clock(1'900'000'000'000);
  base::ScopedClockOverride override_clock(clock);
  // With maximums of 0 the machine's ordinary CPU and memory use is enough to raise alerts. The
  // audit switch is not sent, so the audit entries checked below rest on its default.
  auto put = harness_.put("/api/monitor/rules", {{"cpu_used_pct_max", 0},
                                                 {"ram_used_pct_max", 0},
                                                 {"notify_murrowen", true},
                                                 {"alert_channel_ids", {"chan_ops"}}});
  ASSERT_EQ(put.status, 200u) << put.body;
  EXPECT_EQ(json_of(put)["rules"]["cpu_used_pct_max"], 0.0);

  auto first = harness_.get("/api/monitor/snapshot");
  ASSERT_EQ(first.status, 200u) << first.body;
  auto snapshot = json_of(first);
  EXPECT_EQ(snapshot["collected_at_ms"], 1'900'000'000'000u);
  ASSERT_GE(snapshot["active_alerts"].size(), 2u);
  EXPECT_EQ(snapshot["active_alerts"][0]["metric"], "cpu_usage_pct");
  EXPECT_EQ(snapshot["installed_software_count"], snapshot["installed_software"].size());
  EXPECT_EQ(outlets->count(outlets->chat, "Magas CPU"), 1u);
  // A single channel is configured, so the channel must have received exactly as many messages as
  // the chat.
  EXPECT_EQ(outlets->count(outlets->channel, "chan_ops|"), outlets->count(outlets->chat, ""));
  EXPECT_EQ(outlets->count(outlets->channel, "cpu_usage_pct"), 1u);
  EXPECT_EQ(audited("monitor_alert_triggered", "cpu_usage_pct"), 1u);
  EXPECT_EQ(audited("monitor_rules_updated", "monitor_rules.json"), 1u);

  // Five minutes are 300,000 ms. At 299,999 ms after the first report the alert is still held
  // back, so the counts stay at 1.
  clock.advance(std::chrono::milliseconds(299'999));
  ASSERT_EQ(harness_.get("/api/monitor/snapshot").status, 200u);
  EXPECT_EQ(outlets->count(outlets->chat, "Magas CPU"), 1u);

  // One more millisecond makes exactly 300,000, which already counts as elapsed: chat, channel and
  // audit each rise to 2.
  clock.advance(std::chrono::milliseconds(1));
  ASSERT_EQ(harness_.get("/api/monitor/snapshot").status, 200u);
  EXPECT_EQ(outlets->count(outlets->chat, "Magas CPU"), 2u);
  EXPECT_EQ(outlets->count(outlets->channel, "cpu_usage_pct"), 2u);
  EXPECT_EQ(audited("monitor_alert_triggered", "cpu_usage_pct"), 2u);
  // The slot belongs to the process, so it is emptied here to keep later tests from sending to
  // this test's outlet.
  set_monitor_alert_outlets(nullptr);
}

// In local-only mode the internet figures must be absent, not zero: the download speed is null,
// while the disk is still measured.
TEST_F(MonitorRoutesTest, SpeedTestInLocalOnlyModeStaysOnThisMachine) {
  auto mode = harness_.put("/api/network/sovereignty", {{"mode", "local_only"}});
  ASSERT_EQ(mode.status, 200u) << mode.body;
  auto answer = harness_.call(http::Method::post, "/api/monitor/speed-test");
  ASSERT_EQ(answer.status, 200u) << answer.body;
  auto result = json_of(answer);
  EXPECT_EQ(result["sovereignty_mode"], "local_only");
  EXPECT_EQ(result["internet_tested"], false);
  EXPECT_TRUE(result["internet_download_mbps"].is_null());
  EXPECT_EQ(result["note"],
            "Air-Gapped / Local-Only mód aktív: kizárólag lokális lemez és LAN/VPN mérés futott.");
  EXPECT_GT(result["local_disk_write_mbps"].get<double>(), 0.0);
  auto snapshot = json_of(harness_.get("/api/monitor/snapshot"));
  // The result is also kept for the snapshot, recognised here by its time stamp.
  EXPECT_EQ(snapshot["last_speed_test"]["tested_at_ms"], result["tested_at_ms"]);
}

// The installer download reads at most the 4 MiB it asks for: an endpoint that ignores the
// range and sends more has the rest left unread, and the throughput then comes from the release
// list, as for a failed download.
TEST_F(MonitorRoutesTest, SpeedTestReadsNoMoreOfTheInstallerThanItsRange) {
  // Size and release list are shared with the handler, so the test can change what the running
  // endpoint serves. The list can only be filled in later, because it contains the endpoint's own
  // address.
  auto installer_size = std::make_shared<std::atomic<std::size_t>>(0);
  std::shared_ptr<std::string> releases = std::make_shared<std::string>();
  ::varmello::testing::LoopbackServer endpoint(
      [installer_size, releases](http::Request& request) -> http::HandlerResult {
        if (request.path() == "/q.AppImage") {
          co_return http::bytes_response("application/octet-stream",
                                         std::string(installer_size->load(), 'q'));
        }
        co_return http::json_text_response(*releases);
      });
  const std::string updates_url = endpoint.url("/releases.json");
  const nlohmann::json asset = {{"browser_download_url", endpoint.url("/q.AppImage")}};
  const nlohmann::json release = {{"assets", nlohmann::json::array({asset})}};
  *releases = nlohmann::json::array({release}).dump();
  auto mode = harness_.put("/api/network/sovereignty",
                           {{"mode", "custom_self_hosted"}, {"updates_url", updates_url}});
  ASSERT_EQ(mode.status, 200u) << mode.body;
  // 4 MiB is 4 × 1,048,576 = 4,194,304 bytes. At exactly that size the installer is measured; one
  // byte more and the note names the release list instead. The note is what reveals which source
  // gave the throughput.
  const std::pair<std::size_t, std::string> cases[] = {
      {4'194'304, "Szuverén tükör mérve (4.0 MB Range): " + endpoint.url("/q.AppImage")},
      {4'194'305, "Szuverén végpont mérve: " + updates_url},
  };
  for (const auto& [size, note] : cases) {
    SCOPED_TRACE(size);
    installer_size->store(size);
    auto answer = harness_.call(http::Method::post, "/api/monitor/speed-test");
    ASSERT_EQ(answer.status, 200u) << answer.body;
    auto result = json_of(answer);
    EXPECT_EQ(result["internet_tested"], true);
    EXPECT_EQ(result["note"], note);
    EXPECT_TRUE(result["internet_latency_ms"].is_number());
  }

  // A release list nested past the JSON reader's depth (megabytes of it would build a tree
  // hundreds of times their size) is not read: nothing is taken from it.
  installer_size->store(4'194'304);
  *releases =
      "[" +
      release.dump().insert(1, R"("x":)" + std::string(200, '[') + std::string(200, ']') + ",") +
      "]";
  // The extra member "x", 200 arrays deep, was inserted just after the release's opening brace,
  // with the asset still listed behind it. The installer is back at a size that would be accepted,
  // so the fallback note can only come from the list having been rejected.
  auto deep = json_of(harness_.call(http::Method::post, "/api/monitor/speed-test"));
  EXPECT_EQ(deep["note"], "Szuverén végpont mérve: " + updates_url);
}

// Uses a real child process. The refusals come first and must leave it running; then it is killed,
// reaped and asked for once more.
TEST_F(MonitorRoutesTest, TerminateEndsAChildAndRefusesProtectedAndForeignProcesses) {
  pid_t child = varmello::monitor::testing::start_cpu_burner();
  ASSERT_GT(child, 0);
  bool listed = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // CPU shares need time to build up, so the list is polled every 200 ms for up to 30 seconds and
  // the loop ends at the first sighting.
  while (!listed && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto processes = json_of(harness_.get("/api/monitor/processes"));
    const auto& top = processes["top_cpu"];
    // Among the top 25 with a clear share: other busy work may share the top on a busy machine.
    for (const auto& row : top) {
      if (row["pid"] == child && row["cpu_pct"].get<double>() > 5) listed = true;
    }
  }
  // Does not abort the test, so the steps below still get to end the child.
  EXPECT_TRUE(listed) << "the burning child is at the top of the CPU list";

  auto refused = harness_.post("/api/monitor/processes/terminate", {{"pid", 1}});
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(json_of(refused)["error"],
            "Védett rendszerfolyamat vagy a Quendrial saját folyamata nem állítható le (PID 1).");
  // The id is the harmless child, so the refusal comes from the name alone. The spaces and
  // capitals show that it is trimmed and compared without regard to case.
  auto by_name = harness_.post("/api/monitor/processes/terminate",
                               {{"pids", {child}}, {"app_name", " SYSTEMD "}});
  EXPECT_EQ(by_name.status, 400u);
  // Skipped for root, who could be allowed to signal a foreign process. Either refusal is
  // accepted, as a protected process gives 400 and a lack of permission 403.
  if (::getuid() != 0) {
    auto foreign = harness_.post("/api/monitor/processes/terminate", {{"pids", {2}}});
    EXPECT_TRUE(foreign.status == 400u || foreign.status == 403u) << foreign.body;
  }
  EXPECT_EQ(
      harness_.post("/api/monitor/processes/terminate", {{"pids", nlohmann::json::array()}}).status,
      400u);
  // Signal 0 delivers nothing; it only asks whether the process can still be signalled.
  EXPECT_EQ(::kill(child, 0), 0);

  // A named acting role must be an owner or have full machine access; an unknown one is refused.
  for (const char* role : {"role_supplier_ext", "role_client_view", "no_such_role"}) {
    auto by_role = harness_.post("/api/monitor/processes/terminate",
                                 {{"pid", child}, {"actor_role_id", role}});
    EXPECT_EQ(by_role.status, 403u) << role;
  }
  EXPECT_EQ(::kill(child, 0), 0);

  EXPECT_EQ(audited("monitor_process_terminated", "process"), 0u);  // refusals write none
  // The child is named twice, by pid and in pids, yet must appear once in terminated_pids and be
  // counted as one process in the message. The mode is written "Force" and comes back as "force".
  auto ended =
      harness_.post("/api/monitor/processes/terminate", {{"pid", child},
                                                         {"pids", {child}},
                                                         {"mode", "Force"},
                                                         {"actor_role_id", "role_owner_admin"}});
  ASSERT_EQ(ended.status, 200u) << ended.body;
  auto answer = json_of(ended);
  EXPECT_EQ(answer["ok"], true);
  EXPECT_EQ(answer["mode"], "force");
  EXPECT_EQ(answer["terminated_pids"], nlohmann::json::array({child}));
  EXPECT_EQ(answer["message"], "1 folyamat leállítva (HARD SIGKILL).");
  int status = 0;
  // Reaping does two things: it shows that SIGKILL ended the child, and it removes the process
  // entry, so that the next request finds nothing under this id.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  EXPECT_EQ(audited("monitor_process_terminated", "process"), 1u);
  // A process that is already gone is reported through ok and failed_pids in the answer.
  auto gone = json_of(harness_.post("/api/monitor/processes/terminate", {{"pid", child}}));
  EXPECT_EQ(gone["ok"], false);
  EXPECT_EQ(gone["failed_pids"], nlohmann::json::array({child}));
}

// A request names at most 4096 process ids, duplicates counted; one more is refused before any
// look-up (ids above the kernel's highest name no process).
TEST_F(MonitorRoutesTest, TerminateTakesAtMost4096Pids) {
  // Builds consecutive ids: ids(4097, 1 << 23) runs from 8,388,608 to 8,392,704.
  const auto ids = [](std::size_t count, std::uint32_t first) {
    nlohmann::json pids = nlohmann::json::array();
    for (std::size_t i = 0; i < count; ++i) pids.push_back(first + i);
    return pids;
  };
  const std::string refusal = "Egyszerre legfeljebb 4096 folyamat állítható le.";
  auto too_many = harness_.post("/api/monitor/processes/terminate", {{"pids", ids(4097, 1 << 23)}});
  EXPECT_EQ(too_many.status, 400u);
  EXPECT_EQ(json_of(too_many)["error"], refusal);
  // The single pid counts towards the limit as well: 1 + 4096 = 4097 is refused, although that pid
  // is also the first one in the list.
  auto with_pid = harness_.post("/api/monitor/processes/terminate",
                                {{"pid", 1 << 23}, {"pids", ids(4096, 1 << 23)}});
  EXPECT_EQ(with_pid.status, 400u);
  EXPECT_EQ(json_of(with_pid)["error"], refusal);
  // 5000 copies of one id are refused too, so the limit applies before duplicates are merged.
  auto duplicates = nlohmann::json::array();
  for (int i = 0; i < 5000; ++i) duplicates.push_back(1 << 23);
  EXPECT_EQ(
      json_of(harness_.post("/api/monitor/processes/terminate", {{"pids", duplicates}}))["error"],
      refusal);

  // Exactly 4096 is accepted. None of the ids exists, so the request succeeds as such while every
  // id is listed as failed.
  auto most = harness_.post("/api/monitor/processes/terminate", {{"pids", ids(4096, 1 << 23)}});
  ASSERT_EQ(most.status, 200u) << most.body;
  EXPECT_EQ(json_of(most)["ok"], false);
  EXPECT_EQ(json_of(most)["failed_pids"].size(), 4096u);
}

// The service's threads answer to their own ids in the process table; a signal sent to one
// of them would end the whole service, so each is refused as the service's own process.
TEST_F(MonitorRoutesTest, TheServicesThreadsAreNeverEnded) {
  // 0 means that the thread has not yet published its id, since no thread has that id.
  std::atomic<pid_t> thread_id{0};
  std::atomic<bool> done{false};
  // The thread has to stay alive during the requests, otherwise its id would name nothing and the
  // refusal would prove little.
  std::thread waiter([&] {
    thread_id = ::gettid();
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  while (thread_id == 0) std::this_thread::yield();
  const auto id = static_cast<std::uint32_t>(thread_id.load());
  for (const char* mode : {"graceful", "force"}) {
    SCOPED_TRACE(mode);
    auto refused =
        harness_.post("/api/monitor/processes/terminate", {{"pids", {id}}, {"mode", mode}});
    // Must not abort the test: returning while the thread is still joinable would terminate the
    // whole test program.
    EXPECT_EQ(refused.status, 400u) << refused.body;
    EXPECT_EQ(json_of(refused)["error"],
              "Védett rendszerfolyamat vagy a Quendrial saját folyamata nem állítható le (PID " +
                  std::to_string(id) + ").");
  }
  // Has to be set before the join, as the thread's loop ends only on this flag.
  done = true;
  waiter.join();
  EXPECT_EQ(audited("monitor_process_terminated", "process"), 0u);
}

// Replaces the machine's application and icon directories with a fixture holding one program, so
// the catalogue has exactly one entry whatever is installed.
TEST_F(MonitorRoutesTest, IconRouteServesTheCatalogueIcons) {
  base::testing::TempDir fixture;
  std::filesystem::create_directories(fixture.path() / "apps");
  std::filesystem::create_directories(fixture.path() / "icons/hicolor/64x64/apps");
  ASSERT_TRUE(base::write_file(fixture.path() / "apps/code.desktop",
                               "[Desktop Entry]\nName=Visual Studio Code\nIcon=vscode\n"));
  ASSERT_TRUE(base::write_file(fixture.path() / "icons/hicolor/64x64/apps/vscode.png", "\x89PNGx"));
  monitor::ProbeEnvironment environment = monitor::probe_environment();
  environment.application_dirs = {fixture.path() / "apps"};
  environment.icon_dirs = {fixture.path() / "icons"};
  // Holds for the rest of the test only; the machine's own directories apply again once it goes
  // out of scope.
  monitor::ScopedProbeEnvironment scoped(environment);
  // The same directory that the route works out for itself, so the icons written by the scan below
  // are the ones it finds.
  auto icon_dir = monitor::icon_cache_dir_of(config_dir());
  auto catalog = monitor::collect_software_catalog_raw(true, icon_dir);
  ASSERT_EQ(catalog.size(), 1u);
  EXPECT_TRUE(catalog[0].item.has_icon);

  // Decodes to the name with a space on either side, so the hit also shows that the route trims
  // it.
  auto icon = harness_.get("/api/monitor/app-icon?name=%20Visual%20Studio%20Code%20");
  ASSERT_EQ(icon.status, 200u);
  EXPECT_EQ(icon.header("content-type"), "image/png");
  EXPECT_EQ(icon.header("cache-control"), "public, max-age=86400");
  // A name of blanks and a missing name are both bad requests; a proper name without an icon is
  // merely not found.
  EXPECT_EQ(harness_.get("/api/monitor/app-icon?name=%20%20").status, 400u);
  EXPECT_EQ(harness_.get("/api/monitor/app-icon").status, 400u);
  EXPECT_EQ(harness_.get("/api/monitor/app-icon?name=Unknown").status, 404u);
  monitor::collect_software_catalog_raw(true, {});
}

TEST_F(MonitorRoutesTest, RulesTelemetryAndSecurity) {
  auto defaults = json_of(harness_.get("/api/monitor/rules"));
  EXPECT_EQ(defaults["lan_rtt_ms_max"], 50);
  // The limit is a whole number, so 1.5 is refused. Dividing by 100 accepts any 4xx status.
  EXPECT_EQ(harness_.put("/api/monitor/rules", {{"lan_rtt_ms_max", 1.5}}).status / 100, 4u);
  // An empty object is a valid body: fields left out take their defaults, so saving it gives back
  // the rules read at the start.
  auto saved = harness_.put("/api/monitor/rules", nlohmann::json::object());
  ASSERT_EQ(saved.status, 200u);
  EXPECT_EQ(json_of(saved)["rules"], defaults);

  auto prefs = json_of(harness_.get("/api/telemetry/prefs"));
  EXPECT_EQ(prefs["telemetry_opt_in"], false);
  // Sends a time stamp of 5 to show that the service puts its own in its place.
  auto put = harness_.put("/api/telemetry/prefs",
                          {{"updated_at_ms", 5}, {"include_hardware_profile", false}});
  ASSERT_EQ(put.status, 200u) << put.body;
  EXPECT_GT(json_of(put)["prefs"]["updated_at_ms"].get<std::uint64_t>(), 5u);
  auto preview = json_of(harness_.get("/api/telemetry/preview"));
  // Null because the preferences just saved exclude the hardware profile.
  EXPECT_TRUE(preview["hardware"].is_null());
  EXPECT_EQ(preview["os"], "linux");
  EXPECT_EQ(preview["schema"], "quendrial.telemetry.anonymous.v1");

  auto sensors = json_of(harness_.get("/api/monitor/security"));
  ASSERT_EQ(sensors.size(), 4u);
  EXPECT_EQ(sensors[0]["id"], "quendrial_pq_vault");
  // A result of 0 from rfind with start position 0 means that the text begins with this prefix;
  // the mode after it is left open.
  EXPECT_EQ(sensors[1]["detail"].get<std::string>().rfind("Aktív hálózati mód: ", 0), 0u);
}

// Shows that reading the sensors does not count as use of the vault. The clock is overridden
// before the harness is built, so the vault's timing runs on the manual clock from the start.
TEST(MonitorVaultSensor, ReadingItLeavesTheVaultsAutoLockRunning) {
  base::ManualClock clock(1'900'000'000'000);
  base::ScopedClockOverride override_clock(clock);
  base::testing::TempDir dir;
  testing::RouteHarness api(dir.path());
  // Unlocked, locking itself after 15 minutes without the user.
  ASSERT_EQ(api.post("/api/vault/init", {{"password", "secret-pass"}}).status, 200u);

  // The monitor's page reads the sensors every few seconds while it is open.
  for (int minute = 1; minute < 15; ++minute) {
    clock.advance(std::chrono::minutes(1));
    auto sensors = json_of(api.get("/api/monitor/security"));
    ASSERT_EQ(sensors[0]["status"], "active") << "minute " << minute;
  }
  // Minute 15 since the unlock. Had the reads counted as use, the last one at minute 14 would have
  // put the lock off to minute 29 and the sensor would still say "active".
  clock.advance(std::chrono::minutes(1));
  auto sensors = json_of(api.get("/api/monitor/security"));
  EXPECT_EQ(sensors[0]["status"], "warning");
  EXPECT_EQ(sensors[0]["detail"], "Inicializálva, jelenleg zárolva");
  EXPECT_FALSE(api.state().vault.is_unlocked());
}

}  // namespace
}  // namespace varmello::daemon
