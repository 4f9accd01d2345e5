#pragma once
// For the transfer routes' tests: the service started in the test process on a temporary
// configuration, JSON calls to its routes over loopback, the job list polled against a
// deadline, and jobs restored from snapshots (exact item sets without running anything).

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/eventually_test_support.h"
#include "core/transfer_snapshot.h"
#include "daemon/core/daemon_test_support.h"
#include "daemon/core/service_test_support.h"
#include "vault/audit_chain.h"

namespace varmello::daemon::testing {

inline void write_file(const std::filesystem::path& path, std::uint64_t size, char fill) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(size, fill);
}

class TransfersServiceTest : public ::testing::Test {
 protected:
  using json = nlohmann::json;

  // The service starts in SetUp, with `loops_` when a test sets them in its constructor.
  void SetUp() override {
    DaemonOptions options;
    options.loops = loops_;
    service_ = std::make_unique<InProcessService>(config_dir(), std::move(options));
    ASSERT_TRUE(service_->started()) << service_->start_error();
    std::filesystem::create_directories(source_);
    std::filesystem::create_directories(dest_);
  }
  void TearDown() override { service_.reset(); }

  std::filesystem::path config_dir() const { return dir_.path() / "config"; }
  AppState& state() { return service_->state(); }

  HttpReply call(const std::string& method, const std::string& target,
                 const std::optional<json>& body = std::nullopt) {
    std::map<std::string, std::string> headers = {{"x-varmello-token", service_->token()}};
    if (body) headers["content-type"] = "application/json";
    return http_request(service_->port(), method, target, headers,
                        body ? body->dump() : std::string());
  }
  json call_json(const std::string& method, const std::string& target,
                 const std::optional<json>& body = std::nullopt, unsigned status = 200) {
    HttpReply reply = call(method, target, body);
    EXPECT_EQ(reply.status, status) << method << " " << target << ": " << reply.body;
    return json::parse(reply.body, nullptr, false);
  }

  json listed_job(const std::string& id) {
    for (const json& job : call_json("GET", "/api/transfers")) {
      if (job["id"] == id) return job;
    }
    return nullptr;
  }
  template <class Condition>
  json wait_for(const std::string& id, Condition condition) {
    json job;
    bool reached = base::testing::eventually(
        [&] {
          job = listed_job(id);
          return !job.is_null() && condition(job);
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(reached) << "job now: " << job.dump();
    return job;
  }

  std::vector<vault::AuditChainEntryDto> chain(std::string_view action) {
    auto entries = vault::list_audit_chain_filtered(state().vault, 2000, action, {});
    EXPECT_TRUE(entries) << entries.error();
    return entries ? *entries : std::vector<vault::AuditChainEntryDto>{};
  }

  // A job restored paused from a snapshot: its items and statuses exactly as the test wants.
  std::string restore_job(const core::TransferJobCloudSnapshot& snapshot) {
    auto restored = service_->run(state().transfers.restore_cloud_snapshot(snapshot));
    EXPECT_TRUE(restored) << restored.error();
    return snapshot.id;
  }

  TempDir dir_;
  std::optional<std::vector<BackgroundLoop>> loops_;
  std::unique_ptr<InProcessService> service_;
  std::filesystem::path source_ = dir_.path() / "source";
  std::filesystem::path dest_ = dir_.path() / "dest";
};

inline bool copying(const nlohmann::json& job) {
  return job["status"] == "running" && job["bytes_done"] > 0;
}
inline bool settled(const nlohmann::json& job) {
  return job["status"] != "running" && job["status"] != "queued";
}

}  // namespace varmello::daemon::testing
