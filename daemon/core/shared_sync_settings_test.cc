// Two real quendrial-service programs of one home, each on a configuration folder of its own
// (a headless service with --config-dir beside the desktop program): both find the one sync
// settings folder of the home. Only the first runs folder sync on it; the second runs every
// other module, and its sync view names the process that runs sync. The second takes sync over
// once the first has stopped, and each program restarts its own engine as before.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "base/eventually_test_support.h"
#include "base/file_io.h"
#include "daemon/core/service_calls_test_support.h"
#include "daemon/core/service_test_support.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using namespace std::chrono_literals;

nlohmann::json dashboard_of(ServiceProcess& service) {
  HttpReply reply = send(service, "GET", "/api/sync/dashboard");
  if (reply.status != 200) return nullptr;
  return nlohmann::json::parse(reply.body, nullptr, false);
}

// Whether the program's engine runs and has bound its endpoint.
bool engine_up(ServiceProcess& service) {
  auto dashboard = dashboard_of(service);
  return dashboard.is_object() && dashboard["engine_mode"] == "embedded" &&
         dashboard["status"]["endpoint_id"].is_string() &&
         !dashboard["status"]["endpoint_id"].get<std::string>().empty();
}

class SharedSyncSettingsTest : public ::testing::Test {
 protected:
  // One home, so one default sync settings folder (".config/varmello" in it), and one folder.
  // The first start makes the settings: a key of the pair's own, whose host it is.
  std::map<std::string, std::string> environment() const {
    return {{"HOME", home().string()},
            {"VARMELLO_CONFIG_DIR", ""},
            {"VARMELLO_MOBILE_HOME", ""},
            {"VARMELLO_SYNC_DIR", (dir_.path() / "folder").string()},
            {"VARMELLO_NETWORK_MODE", "local_only"},
            {"QUENDRIAL_CONFIG_DIR", ""}};
  }
  fs::path home() const { return dir_.path() / "home"; }
  fs::path settings_folder() const { return home() / ".config" / "varmello"; }

  std::unique_ptr<ServiceProcess> start(const std::string& name, int run = 0) {
    auto service = std::make_unique<ServiceProcess>(
        std::vector<std::string>{"--config-dir", (dir_.path() / name).string(), "--bind",
                                 "127.0.0.1:0", "--isolated", "--sync"},
        dir_.path() / (name + "-stderr-" + std::to_string(run) + ".txt"), environment());
    EXPECT_TRUE(service->wait_until_listening()) << service->stderr_text();
    if (run == 0) accept_terms(*service);
    return service;
  }

  static void stop(ServiceProcess& service) {
    service.send_signal(SIGTERM);
    auto exit_code = service.wait_exit(60s);
    ASSERT_TRUE(exit_code.has_value()) << "still running after SIGTERM";
    EXPECT_EQ(*exit_code, 0) << service.stderr_text();
  }

  TempDir dir_;
};

TEST_F(SharedSyncSettingsTest, OnlyOneProgramRunsFolderSyncOnOneSettingsFolder) {
  auto first = start("first");
  ASSERT_TRUE(base::testing::eventually([&] { return engine_up(*first); }, 60s))
      << first->stderr_text();
  const std::string first_id = dashboard_of(*first)["status"]["endpoint_id"];

  auto second = start("second");
  // Two engines on one folder would answer peers under one device key and write one index.
  const std::string expected =
      "Egy másik program (folyamat " + std::to_string(first->pid()) +
      ") futtatja a mappaszinkronizálást ezen a beállítási mappán: " + settings_folder().string();
  nlohmann::json seen;
  const bool refused = base::testing::eventually(
      [&] {
        seen = dashboard_of(*second);
        return seen.is_object() && seen["engine_mode"] == "failed";
      },
      30s);
  EXPECT_TRUE(refused) << "second program's sync view: " << seen.dump()
                       << "\nfirst program's endpoint: " << first_id;
  if (seen.is_object() && seen["engine_mode"] == "embedded") {
    ADD_FAILURE() << "both programs run an engine; the second's endpoint is "
                  << seen["status"]["endpoint_id"] << ", the first's " << first_id;
  }
  ASSERT_TRUE(refused);
  EXPECT_EQ(seen["last_error"], expected);
  HttpReply now = send(*second, "POST", "/api/sync/now");
  EXPECT_EQ(now.status, 400u);
  EXPECT_NE(now.body.find(expected), std::string::npos) << now.body;
  // Every other module of the second program works.
  EXPECT_EQ(send(*second, "GET", "/api/health").status, 200u);
  EXPECT_EQ(send(*second, "GET", "/api/network/sovereignty").status, 200u);

  // The first restarts its own engine and keeps the folder.
  auto reloaded = call(*first, "POST", "/api/sync/reload");
  EXPECT_EQ(reloaded["engine_mode"], "embedded");
  EXPECT_TRUE(base::testing::eventually([&] { return engine_up(*first); }, 60s));
  EXPECT_EQ(dashboard_of(*second)["engine_mode"], "failed");

  // Once the first has stopped, the second takes sync over at its next start of the engine.
  stop(*first);
  auto took_over = call(*second, "POST", "/api/sync/reload");
  EXPECT_EQ(took_over["engine_mode"], "embedded") << took_over.dump();
  ASSERT_TRUE(base::testing::eventually([&] { return engine_up(*second); }, 60s));
  EXPECT_EQ(dashboard_of(*second)["status"]["endpoint_id"], first_id);

  // A program started again while the second runs sync is the one refused now.
  auto again = start("first", 1);
  const std::string now_expected =
      "Egy másik program (folyamat " + std::to_string(second->pid()) +
      ") futtatja a mappaszinkronizálást ezen a beállítási mappán: " + settings_folder().string();
  EXPECT_TRUE(base::testing::eventually(
      [&] { return dashboard_of(*again)["last_error"] == now_expected; }, 30s))
      << dashboard_of(*again).dump();
  stop(*again);
  stop(*second);
}

// A lock file's name that is a symbolic link to another file of the user: folder sync does not
// start on it, says why, naming the lock file, and the file it leads to keeps its text (the
// service's process id was written over it before).
TEST_F(SharedSyncSettingsTest, ALockFileThatIsALinkIsRefusedAndItsTargetKept) {
  fs::create_directories(settings_folder());
  const fs::path notes = home() / "notes.txt";
  ASSERT_TRUE(base::write_file(notes, "keep me\n"));
  fs::create_symlink(notes, settings_folder() / "sync.lock");
  auto service = start("first");
  ASSERT_TRUE(base::testing::eventually(
      [&] {
        auto dashboard = dashboard_of(*service);
        return dashboard.is_object() && dashboard["last_error"].is_string();
      },
      60s))
      << service->stderr_text();
  const std::string error = dashboard_of(*service)["last_error"];
  EXPECT_NE(error.find("A zárolófájl helyén szimbolikus link áll, nem követjük: " +
                       (settings_folder() / "sync.lock").string()),
            std::string::npos)
      << error;
  EXPECT_FALSE(engine_up(*service));
  EXPECT_EQ(base::read_file(notes).value_or(""), "keep me\n");
  EXPECT_TRUE(fs::is_symlink(settings_folder() / "sync.lock"));
  stop(*service);
}

}  // namespace
}  // namespace varmello::daemon
