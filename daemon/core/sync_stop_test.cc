// The real quendrial-service program with folder sync running, stopped by SIGTERM again and
// again: every stop ends with exit code 0 (an engine thread left joinable at exit used to abort
// the process in about one stop in three). A pair of programs with a large file in flight is
// stopped the same way: a wait cancelled by the stop while the endpoint closed used to write into
// freed memory (a segmentation fault of the sending program in about one stop in two).
//
// The pair's loop takes its size from the environment, for longer runs (scripts/asan-check):
// QUENDRIAL_STOP_TEST_STOPS (stops, 4 by default), QUENDRIAL_STOP_TEST_MIB (the file's size, 256
// by default) and QUENDRIAL_STOP_TEST_RANDOM_DELAY=1 (the signal at a random moment 0-0.5 s after
// "sync now" instead of once the transfer has started).

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "base/eventually_test_support.h"
#include "daemon/core/service_calls_test_support.h"
#include "daemon/core/service_test_support.h"
#include "profile/profile_document.h"
#include "sync/config/sync_key.h"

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
          R"({"terms_version":")" + std::string(profile::kCurrentTermsVersion) +
              R"(","locale":"hu"})");
      ASSERT_EQ(accepted.status, 200u) << accepted.body;
    }
    ASSERT_TRUE(sync_engine_up(service, 30s)) << service.stderr_text();
    service.send_signal(SIGTERM);
    auto exit_code = service.wait_exit(60s);
    ASSERT_TRUE(exit_code.has_value()) << "still running after SIGTERM";
    ASSERT_EQ(*exit_code, 0) << service.stderr_text();
  }
}

int setting(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::max(1, std::atoi(text));
}

// What a sanitizer prints when it finds a fault (the asan build; empty in the others).
bool has_sanitizer_report(const std::string& text) {
  return text.find("ERROR: AddressSanitizer") != std::string::npos ||
         text.find("ERROR: LeakSanitizer") != std::string::npos ||
         text.find("runtime error:") != std::string::npos;
}

// A file of `mib` MiB, holes but for 64 KiB of random bytes at its start: each one new to the
// peer, cheap on the disk.
void write_large_file(const fs::path& path, int mib, std::mt19937_64& random) {
  std::string head(64 * 1024, '\0');
  for (std::size_t i = 0; i < head.size(); i += 8) {
    std::uint64_t word = random();
    std::memcpy(head.data() + i, &word, 8);
  }
  std::ofstream out(path, std::ios::binary);
  out.write(head.data(), static_cast<std::streamsize>(head.size()));
  out.close();
  fs::resize_file(path, static_cast<std::uintmax_t>(mib) << 20);
}

// Whether a transfer to `receiver` has begun: the sender's dashboard shows one, the receiver's
// partial-file folder holds one, or the file has already arrived.
bool transfer_started(ServiceProcess& sender, const fs::path& receiver_folder,
                      const std::string& name) {
  std::error_code error;
  if (fs::exists(receiver_folder / name, error)) return true;
  for (fs::directory_iterator it(receiver_folder / ".varmello-partial", error), end;
       !error && it != end; it.increment(error)) {
    return true;
  }
  HttpReply reply = http_request(sender.port(), "GET", "/api/sync/dashboard",
                                 {{"x-varmello-token", sender.token()}});
  if (reply.status != 200) return false;
  auto dashboard = nlohmann::json::parse(reply.body, nullptr, false);
  return dashboard.is_object() && dashboard.contains("active_transfer") &&
         !dashboard["active_transfer"].is_null();
}

class SyncPairStopTest : public ::testing::Test {
 protected:
  std::map<std::string, std::string> environment(const std::string& name, bool host) {
    std::map<std::string, std::string> values = {
        {"HOME", (dir_.path() / name / "home").string()},
        {"VARMELLO_CONFIG_DIR", (dir_.path() / name / "sync-settings").string()},
        {"VARMELLO_SYNC_DIR", folder(name).string()},
        {"VARMELLO_KEY", key_},
        {"VARMELLO_DEVICE_NAME", name},
        {"HOSTNAME", name},
        {"VARMELLO_NETWORK_MODE", "local_only"},
        {"QUENDRIAL_CONFIG_DIR", ""}};
    if (host) values["VARMELLO_ROLE"] = "host";
    return values;
  }
  fs::path folder(const std::string& name) const { return dir_.path() / name / "folder"; }
  std::unique_ptr<ServiceProcess> start(const std::string& name, bool host, int run) {
    auto service = std::make_unique<ServiceProcess>(
        std::vector<std::string>{"--config-dir", (dir_.path() / name / "config").string(), "--bind",
                                 "127.0.0.1:0", "--isolated", "--sync"},
        dir_.path() / (name + "-stderr-" + std::to_string(run) + ".txt"), environment(name, host));
    if (!service->wait_until_listening()) {
      // What the program said and how it ended, rather than a minute's wait for its engine.
      const std::optional<int> ended = service->wait_exit(std::chrono::milliseconds(0));
      ADD_FAILURE() << name << " did not start listening; "
                    << (ended ? "exit " + std::to_string(*ended) : std::string("still running"))
                    << "\nstdout: " << service->stdout_text()
                    << "\nstderr: " << service->stderr_text();
      return service;
    }
    accept_terms(*service);
    EXPECT_TRUE(sync_engine_up(*service, 60s)) << service->stderr_text();
    return service;
  }

  TempDir dir_;
  // A key of the pair's own: another test's programs on this machine never join it.
  const std::string key_ = sync::generate_sync_key();
};

// The sending program (the key's host, the new file in its folder) and the receiving one
// stopped by turns, each with a large file in flight: every stop ends with exit code 0 and no
// sanitizer report, and the program started again takes up the sync.
// (A stop that went on without the engine's thread once it had waited a minute let the program
// exit under the running engine: one stop in a dozen aborted under a whole parallel test run.)
TEST_F(SyncPairStopTest, EveryStopWithALargeFileInFlightExitsCleanly) {
  const int stops = setting("QUENDRIAL_STOP_TEST_STOPS", 4);
  const int mib = setting("QUENDRIAL_STOP_TEST_MIB", 256);
  const bool random_delay = std::getenv("QUENDRIAL_STOP_TEST_RANDOM_DELAY") != nullptr;
  std::mt19937_64 random(std::random_device{}());
  std::unique_ptr<ServiceProcess> sender = start("sender", true, 0);
  std::unique_ptr<ServiceProcess> receiver = start("receiver", false, 0);
  for (int stop = 1; stop <= stops; ++stop) {
    SCOPED_TRACE("stop " + std::to_string(stop));
    const std::string name = "large-" + std::to_string(stop) + ".bin";
    write_large_file(folder("sender") / name, mib, random);
    HttpReply asked = http_request(sender->port(), "POST", "/api/sync/now",
                                   {{"x-varmello-token", sender->token()}});
    ASSERT_EQ(asked.status, 200u) << asked.body;
    if (random_delay) {
      std::this_thread::sleep_for(
          std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 500)(random)));
    } else {
      ASSERT_TRUE(base::testing::eventually(
          [&] { return transfer_started(*sender, folder("receiver"), name); }, 120s))
          << sender->stderr_text() << receiver->stderr_text();
    }
    const bool stop_sender = stop % 2 == 1;
    std::unique_ptr<ServiceProcess>& stopped = stop_sender ? sender : receiver;
    stopped->send_signal(SIGTERM);
    auto exit_code = stopped->wait_exit(120s);
    ASSERT_TRUE(exit_code.has_value()) << "still running after SIGTERM";
    EXPECT_EQ(*exit_code, 0) << stopped->stderr_text();
    EXPECT_FALSE(has_sanitizer_report(stopped->stderr_text())) << stopped->stderr_text();
    if (::testing::Test::HasFailure()) return;
    stopped = start(stop_sender ? "sender" : "receiver", stop_sender, stop);
    fs::remove(folder("sender") / name);
  }
  for (auto* service : {&sender, &receiver}) {
    (*service)->send_signal(SIGTERM);
    auto exit_code = (*service)->wait_exit(120s);
    ASSERT_TRUE(exit_code.has_value()) << "still running after SIGTERM";
    EXPECT_EQ(*exit_code, 0) << (*service)->stderr_text();
    EXPECT_FALSE(has_sanitizer_report((*service)->stderr_text())) << (*service)->stderr_text();
  }
}

}  // namespace
}  // namespace varmello::daemon
