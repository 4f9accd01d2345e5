// The real quendrial-service with its configuration and home on a small file system that fills
// up: every route that saves answers 507 with the full disk named, whatever status it gives its
// other failures; and a service started on a disk that is already full starts, answers what it
// reads, and refuses what it would write with 507.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/small_disk_test_support.h"
#include "daemon/core/service_test_support.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HttpReply;
using testing::ServiceProcess;
using testing::TempDir;

constexpr std::string_view kDiskFull = "Megtelt a lemez (The disk is full)";

class DiskFullServiceTest : public ::testing::Test {
 protected:
  // A disk of `size_bytes` holding the configuration and the home folder; none where this
  // process may not mount one.
  bool mount_disk(std::size_t size_bytes) {
    disk_ = base::testing::SmallDisk::mount(dir_.path() / "disk", size_bytes);
    return disk_ != nullptr;
  }
  std::unique_ptr<ServiceProcess> start() {
    auto service = std::make_unique<ServiceProcess>(
        std::vector<std::string>{"--config-dir", (disk_->folder() / "config").string(), "--bind",
                                 "127.0.0.1:0", "--isolated"},
        dir_.path() / ("stderr-" + std::to_string(++started_) + ".txt"),
        std::map<std::string, std::string>{{"HOME", (disk_->folder() / "home").string()},
                                           {"VARMELLO_CONFIG_DIR", ""},
                                           {"QUENDRIAL_CONFIG_DIR", ""}});
    EXPECT_TRUE(service->wait_until_listening()) << service->stderr_text();
    return service;
  }
  static void stop(ServiceProcess& service) {
    service.send_signal(SIGTERM);
    EXPECT_EQ(service.wait_exit(), 0) << service.stderr_text();
  }
  static HttpReply call(const ServiceProcess& service, const std::string& method,
                        const std::string& target, const json& body = nullptr) {
    std::map<std::string, std::string> headers{{"x-varmello-token", service.token()}};
    std::string text;
    if (!body.is_null()) {
      headers["content-type"] = "application/json";
      text = body.dump();
    }
    return testing::http_request(service.port(), method, target, headers, text);
  }
  static std::string error_of(const HttpReply& reply) {
    const json parsed = json::parse(reply.body, nullptr, false);
    return parsed.is_object() && parsed.contains("error") && parsed["error"].is_string()
               ? parsed["error"].get<std::string>()
               : std::string();
  }

  TempDir dir_;
  std::unique_ptr<base::testing::SmallDisk> disk_;
  int started_ = 0;
};

struct SavingRoute {
  const char* name;
  const char* method;
  std::string target;
  json body;
};

TEST_F(DiskFullServiceTest, RoutesThatSaveAnswer507NamingTheFullDisk) {
  if (!mount_disk(24 << 20)) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  auto service = start();
  ASSERT_TRUE(service->port() != 0);
  // An approval request to decide once the disk is full.
  HttpReply filed = call(*service, "POST", "/api/agents/governance/approvals",
                         {{"agent_id", "claude"}, {"target_uri", "env_1"}, {"tool", "send"}});
  ASSERT_EQ(filed.status, 200u) << filed.body;
  const std::string approval = json::parse(filed.body)["approval"]["id"];
  disk_->fill();

  const std::vector<SavingRoute> routes = {
      {"envelope create", "POST", "/api/tessorin/envelopes", {{"title", "Bérleti szerződés"}}},
      {"monitor rules", "PUT", "/api/monitor/rules", {{"lan_rtt_ms_max", 70}}},
      {"telemetry prefs", "PUT", "/api/telemetry/prefs", {{"telemetry_opt_in", true}}},
      {"agent policy", "PUT", "/api/agents/governance/policies", {{"agent_id", "claude"}}},
      {"agent policy delete", "DELETE", "/api/agents/governance/policies/claude", nullptr},
      {"approval request",
       "POST",
       "/api/agents/governance/approvals",
       {{"agent_id", "codex"}, {"target_uri", "env_2"}}},
      {"approval decision",
       "POST",
       "/api/agents/governance/approvals/" + approval + "/decide",
       {{"decision", "approved"}}},
  };
  for (const auto& route : routes) {
    SCOPED_TRACE(route.name);
    HttpReply reply = call(*service, route.method, route.target, route.body);
    EXPECT_EQ(reply.status, 507u) << reply.body;
    EXPECT_TRUE(error_of(reply).starts_with(kDiskFull)) << reply.body;
    EXPECT_NE(reply.body.find("(os error 28)"), std::string::npos) << reply.body;
  }
  // What was saved before the disk filled reads as it was.
  HttpReply governance = call(*service, "GET", "/api/agents/governance");
  ASSERT_EQ(governance.status, 200u) << governance.body;
  EXPECT_EQ(json::parse(governance.body)["approvals"][0]["status"], "pending");
  stop(*service);
}

TEST_F(DiskFullServiceTest, AServiceStartedOnAFullDiskAnswersReadsAndRefusesWrites) {
  if (!mount_disk(24 << 20)) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  {
    auto first = start();
    HttpReply made = call(*first, "POST", "/api/notes", {{"title", "Bevásárlólista"}});
    ASSERT_EQ(made.status, 200u) << made.body;
    stop(*first);
  }
  disk_->fill();

  auto service = start();
  ASSERT_TRUE(service->port() != 0);
  HttpReply health = call(*service, "GET", "/api/health");
  EXPECT_EQ(health.status, 200u) << health.body;
  HttpReply notes = call(*service, "GET", "/api/notes");
  ASSERT_EQ(notes.status, 200u) << notes.body;
  EXPECT_NE(notes.body.find("Bevásárlólista"), std::string::npos) << notes.body;

  // A note larger than whatever room the log keeps from the first start.
  HttpReply refused = call(*service, "POST", "/api/notes",
                           {{"title", "nagy"}, {"body", std::string(1'500'000, 'n')}});
  EXPECT_EQ(refused.status, 507u) << refused.body;
  EXPECT_TRUE(error_of(refused).starts_with(kDiskFull)) << refused.body;
  HttpReply rules = call(*service, "PUT", "/api/monitor/rules", {{"lan_rtt_ms_max", 70}});
  EXPECT_EQ(rules.status, 507u) << rules.body;
  // The refused writes changed nothing that reads.
  HttpReply again = call(*service, "GET", "/api/notes");
  ASSERT_EQ(again.status, 200u) << again.body;
  EXPECT_EQ(again.body, notes.body);
  stop(*service);
  // The stores were read where they are, the transfer journal's history included.
  EXPECT_NE(service->stderr_text().find("disk full: database opened for reading"),
            std::string::npos)
      << service->stderr_text();
  EXPECT_EQ(service->stderr_text().find("jobs kept in memory only"), std::string::npos)
      << service->stderr_text();
}

}  // namespace
}  // namespace varmello::daemon
