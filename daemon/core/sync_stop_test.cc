// The real quendrial-service program with folder sync running, stopped by SIGTERM again and
// again: every stop ends with exit code 0 (an engine thread left joinable at exit used to abort
// the process in about one stop in three).

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "daemon/core/service_test_support.h"
#include "profile/profile_document.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using namespace std::chrono_literals;

// Whether the embedded engine has bound its endpoint (its status names it), polled until `limit`.
bool sync_engine_up(const ServiceProcess& service, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    HttpReply reply = http_request(service.port(), "GET", "/api/sync/dashboard",
                                   {{"x-varmello-token", service.token()}});
    if (reply.status == 200) {
      auto dashboard = nlohmann::json::parse(reply.body, nullptr, false);
      if (dashboard.is_object() && dashboard["engine_mode"] == "embedded" &&
          dashboard["status"]["endpoint_id"].is_string() &&
          !dashboard["status"]["endpoint_id"].get<std::string>().empty()) {
        return true;
      }
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(SyncStopTest, EveryStopWithSyncRunningExitsCleanly) {
  TempDir dir;
  // Local only, so that nothing leaves the machine; the folder and settings in the test's folder.
  const std::map<std::string, std::string> environment = {
      {"HOME", (dir.path() / "home").string()},
      {"VARMELLO_CONFIG_DIR", (dir.path() / "sync-settings").string()},
      {"VARMELLO_SYNC_DIR", (dir.path() / "folder").string()},
      {"VARMELLO_NETWORK_MODE", "local_only"},
      {"QUENDRIAL_CONFIG_DIR", ""}};
  for (int stop = 1; stop <= 20; ++stop) {
    SCOPED_TRACE("stop " + std::to_string(stop));
    ServiceProcess service({"--config-dir", (dir.path() / "config").string(), "--bind",
                            "127.0.0.1:0", "--isolated", "--sync"},
                           dir.path() / ("stderr-" + std::to_string(stop) + ".txt"), environment);
    ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();
    // The engine starts once the terms are accepted; later starts find the acceptance saved.
    if (stop == 1) {
      HttpReply accepted = http_request(
          service.port(), "POST", "/api/terms/accept",
          {{"x-varmello-token", service.token()}, {"content-type", "application/json"}},
          R"({"terms_version":")" + std::string(profile::kCurrentTermsVersion) + R"(","locale":"hu"})");
      ASSERT_EQ(accepted.status, 200u) << accepted.body;
    }
    ASSERT_TRUE(sync_engine_up(service, 30s)) << service.stderr_text();
    service.send_signal(SIGTERM);
    auto exit_code = service.wait_exit(60s);
    ASSERT_TRUE(exit_code.has_value()) << "still running after SIGTERM";
    ASSERT_EQ(*exit_code, 0) << service.stderr_text();
  }
}

}  // namespace
}  // namespace varmello::daemon
