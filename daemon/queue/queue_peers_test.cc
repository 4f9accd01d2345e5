// A job run between two real services on loopback: a job made from a folder of 8 files runs
// its shards on the peer over the peer node and, with the peer stopped, here.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/eventually_test_support.h"
#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/daemon_test_support.h"
#include "sync/config/settings.h"
#include "sync/remote/remote_p2p_node.h"
#include "vault/audit_chain.h"
#include "vault/remote_hosts/remote_hosts.h"

namespace varmello::daemon::testing {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Two services in one process under one temporary folder: `a_` makes and runs the jobs, `b_` is
// the peer. A knows B both by network address and as a remote host record.
class TwoServicesQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // VARMELLO_SYNC_DIR is not set here, but it is saved with the others so that TearDown puts
    // back its value too.
    for (const char* name : {"HOME", "VARMELLO_CONFIG_DIR", "VARMELLO_SYNC_DIR"}) {
      // `getenv` gives null for an unset variable; nullopt keeps that apart from an empty value,
      // so TearDown can unset it again.
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("HOME", (dir_.path() / "home").c_str(), 1);
    ::setenv("VARMELLO_CONFIG_DIR", (dir_.path() / "sync").c_str(), 1);
    // The variables come first, so that whatever reads them here or in the services lands in the
    // temporary folder.
    ASSERT_TRUE(sync::ensure_or_auto_init());
    const auto sync_on = [](DaemonConfig& config) {
      config.enable_sync = true;
      config.isolated = true;
    };
    // Port 0 lets the system pick a free port, so the two services cannot collide; `port()` gives
    // the real one.
    a_.emplace(dir_.path() / "a", DaemonOptions{}, "token-a", "127.0.0.1:0", sync_on);
    b_.emplace(dir_.path() / "b", DaemonOptions{}, "token-b", "127.0.0.1:0", sync_on);
    ASSERT_TRUE(a_->started()) << a_->start_error();
    ASSERT_TRUE(b_->started()) << b_->start_error();
    ASSERT_TRUE(a_->state().remote_p2p->enabled());
    // Only A is told an address: it is the side that sends shards out.
    a_->state().remote_p2p->address_book().upsert(*b_->state().remote_p2p->endpoint_addr(),
                                                  sync::AddressTrust::configured);
    b_node_ = b_->state().remote_p2p->node_id();
    // The record carries B's node id, the same string the tests expect in a shard's
    // "assigned_node_id".
    auto host =
        vault::upsert_remote_host(a_->state().vault, {.name = "Machine B", .peer_id = b_node_});
    ASSERT_TRUE(host) << host.error();
  }
  // The services go first, while the environment they started under still stands. This also runs
  // after a failed SetUp, when either service may be missing; resetting an empty optional does
  // nothing.
  void TearDown() override {
    a_.reset();
    b_.reset();
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  // A body left out is a null value and sends no bytes, while `json::object()` sends "{}".
  HttpReply call_a(const std::string& method, const std::string& target, const json& body = {}) {
    return http_request(a_->port(), method, target,
                        {{"x-varmello-token", a_->token()}, {"content-type", "application/json"}},
                        body.is_null() ? std::string() : body.dump());
  }
  // Makes a job of a folder of `count` files and runs it until every shard is completed.
  json run_job_of_folder(int count) {
    // The count is part of the name, so the jobs of 8 and of 2 files in one test do not mix their
    // files.
    const fs::path folder = dir_.path() / ("photos" + std::to_string(count));
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
      EXPECT_TRUE(base::write_file(folder / ("p" + std::to_string(i) + ".txt"),
                                   "photo " + std::to_string(i)));
    }
    // A shard count of 0 asks for one shard per file, as the check of "total_shards" below shows.
    auto created =
        call_a("POST", "/api/queue/jobs",
               {{"title", "Photos"}, {"source_folder_uri", folder.string()}, {"shard_count", 0}});
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so works only in
    // functions returning void.
    EXPECT_EQ(created.status, 200u) << created.body;
    const std::string id = json::parse(created.body)["id"];
    EXPECT_EQ(json::parse(created.body)["total_shards"], count);
    return execute_until_completed(id);
  }

  // Starts the job and waits for it to complete; answers its listing.
  json execute_until_completed(const std::string& id) {
    EXPECT_EQ(call_a("POST", "/api/queue/jobs/" + id + "/execute", json::object()).status, 200u);
    json job;
    // The execute route answers before the run is over, so the list is polled. Until the job is
    // found, `job` is null, and indexing it yields a null status rather than an exception. After a
    // timeout the last listing seen is returned, so callers can still fail on its contents.
    EXPECT_TRUE(base::testing::eventually(
        [&] {
          for (const auto& listed : json::parse(call_a("GET", "/api/queue/jobs").body)) {
            if (listed["id"] == id) job = listed;
          }
          return job["status"] == "completed";
        },
        120s))
        << job.dump();
    return job;
  }

  HttpReply call_b(const std::string& method, const std::string& target, const json& body = {}) {
    return http_request(b_->port(), method, target,
                        {{"x-varmello-token", b_->token()}, {"content-type", "application/json"}},
                        body.is_null() ? std::string() : body.dump());
  }

  // Declared before the services and so destroyed after them.
  base::testing::TempDir dir_;
  // Each variable's name and former value; nullopt means it was not set.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::optional<InProcessService> a_;
  std::optional<InProcessService> b_;
  std::string b_node_;
};

TEST_F(TwoServicesQueueTest, ShardsRunOnThePeerAndHereWhenThePeerIsGone) {
  json job = run_job_of_folder(8);
  ASSERT_EQ(job["shards"].size(), 8u);
  // The own machine takes the first shard; the rest alternate between here and there.
  std::size_t on_peer = 0;
  // Each shard must be on one of the two machines, and the prefix of its summary must match the
  // one it was assigned to.
  for (const auto& shard : job["shards"]) {
    const std::string summary = shard["result_summary"];
    if (shard["assigned_node_id"] == b_node_) {
      ++on_peer;
      EXPECT_TRUE(summary.starts_with("[P2P] BLAKE3:")) << summary;
    } else {
      EXPECT_EQ(shard["assigned_node_id"], "node_local_self");
      EXPECT_TRUE(summary.starts_with("[local_self] BLAKE3:")) << summary;
    }
  }
  // Five of the eight on the peer leave three here, since the other branch accepts only this
  // machine.
  EXPECT_EQ(on_peer, 5u);
  EXPECT_EQ(job["shards"][0]["assigned_node_id"], b_node_);
  // B writes the entry for a shard it ran for A, one per shard. The limit of 50 is well above the
  // 8 shards.
  auto audited = vault::list_audit_chain_filtered(b_->state().vault, 50,
                                                  "queue_shard_remote_executed", std::nullopt);
  ASSERT_TRUE(audited) << audited.error();
  EXPECT_EQ(audited->size(), on_peer);

  // A still holds B's host record, so the first shard is again assigned to B; only the prefix
  // "[local_fallback]" tells that it ran here.
  b_->stop();
  json fallback = run_job_of_folder(2);
  ASSERT_EQ(fallback["shards"][0]["assigned_node_id"], b_node_);
  const std::string summary = fallback["shards"][0]["result_summary"];
  EXPECT_TRUE(summary.starts_with("[local_fallback] BLAKE3:")) << summary;
}

// A shard sent to the other machine reads nothing of its local-only folders: of two files with
// the same text, the one in a shared folder is fingerprinted, the one in a local-only folder
// gives the placeholder.
TEST_F(TwoServicesQueueTest, APeersShardReadsNothingOfALocalOnlyFolder) {
  // The other machine's sync engine starts with its terms.
  auto accepted = call_b("POST", "/api/terms/accept", {{"offline", true}});
  ASSERT_EQ(accepted.status, 200u) << accepted.body;
  HttpReply created;
  // The request is repeated until it succeeds, because the engine may not be ready when the terms
  // have just been accepted.
  ASSERT_TRUE(base::testing::eventually(
      [&] {
        created = call_b("POST", "/api/sync/folders/create",
                         {{"name", "private"}, {"mode", "local_only"}});
        return created.status == 200u;
      },
      30s))
      << created.body;
  fs::path sync_dir;
  // Waits until the folder is shown as local-only before any file is written, so the job cannot
  // meet it in another mode. The same poll fills `sync_dir`.
  ASSERT_TRUE(base::testing::eventually([&] {
    const json dashboard = json::parse(call_b("GET", "/api/sync/dashboard").body);
    sync_dir = dashboard["sync_dir"].get<std::string>();
    for (const auto& folder : dashboard["folders"]) {
      if (folder["name"] == "private") return folder["visibility"]["mode"] == "local_only";
    }
    return false;
  }));
  fs::create_directories(sync_dir / "shared");
  ASSERT_TRUE(base::write_file(sync_dir / "private/note.txt", "kept on this machine"));
  ASSERT_TRUE(base::write_file(sync_dir / "shared/note.txt", "kept on this machine"));
  // Two plain strings in braces become a JSON array, one input per shard.
  const json inputs = {"local://" + (sync_dir / "private/note.txt").string(),
                       "local://" + (sync_dir / "shared/note.txt").string()};
  auto made = call_a("POST", "/api/queue/jobs",
                     {{"title", "Notes"}, {"shard_count", 2}, {"shard_inputs", inputs}});
  ASSERT_EQ(made.status, 200u) << made.body;
  const std::string id = json::parse(made.body)["id"];
  const json job = execute_until_completed(id);
  ASSERT_EQ(job["status"], "completed") << job.dump();
  // "[P2P] BLAKE3:" and the first 12 digits of the fingerprint.
  std::vector<std::string> fingerprints;
  for (const auto& shard : job["shards"]) {
    // Both shards must have been assigned to B; one run on A would say nothing about what B lets a
    // peer read.
    ASSERT_EQ(shard["assigned_node_id"], b_node_);
    const std::string summary = shard["result_summary"];
    ASSERT_TRUE(summary.starts_with("[P2P] BLAKE3:")) << summary;
    // "[P2P] BLAKE3:" is 13 characters long, so the digits start at index 13.
    fingerprints.push_back(summary.substr(13, 12));
  }
  ASSERT_EQ(fingerprints.size(), 2u);
  // The texts are equal, so reading both files would give equal fingerprints; a difference shows
  // that at least one was not read.
  EXPECT_NE(fingerprints[0], fingerprints[1]);
}

}  // namespace
}  // namespace varmello::daemon::testing
