// The queue routes through the service's router, on one temporary configuration.

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/eventually_test_support.h"
#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "crypto/blake3.h"
#include "daemon/core/route_test_support.h"
#include "daemon/queue/peer_shard_handler.h"
#include "vault/audit_chain.h"

namespace varmello::daemon::testing {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Throws when the body is not JSON, which fails the test that called it.
json body_of(const http::Response& response) { return json::parse(response.body); }

// Runs `task` to its end on a fresh io_context of the calling thread.
template <class T>
T run_to_end(boost::asio::awaitable<T> task) {
  // `run` returns once the task has nothing left to do, so the future is ready by then; `get`
  // hands over the result or rethrows what the task threw.
  boost::asio::io_context io;
  auto future = boost::asio::co_spawn(io, std::move(task), boost::asio::use_future);
  io.run();
  return future.get();
}

// Each test gets a fresh fixture, so jobs, credits and audit entries do not carry over. The
// service keeps its configuration in "config" below the sandbox root, which leaves the root itself
// for files outside the service's own folder.
class QueueRoutesTest : public base::testing::SandboxedTest {
 protected:
  QueueRoutesTest() : harness_(root() / "config") {}
  RouteHarness harness_;
};

TEST_F(QueueRoutesTest, WorkersStartWithThisMachine) {
  auto workers = body_of(harness_.get("/api/queue/workers"));
  // A lower bound, because registered enclaves join this list too; the order is fixed only at its
  // two ends.
  ASSERT_GE(workers.size(), 3u);
  EXPECT_EQ(workers[0]["id"], "node_local_self");
  EXPECT_EQ(workers[0]["remote_addr"], "127.0.0.1");
  EXPECT_EQ(workers[workers.size() - 1]["id"], "vurad_comm_beta");
}

// Without a "shard_count", two files give four shards that go a, b, a, b: shards 0 and 2 share an
// input, 0 and 1 do not.
TEST_F(QueueRoutesTest, CreateFromAFolderCyclesItsFiles) {
  fs::create_directories(root() / "in");
  ASSERT_TRUE(base::write_file(root() / "in/a.txt", "a"));
  ASSERT_TRUE(base::write_file(root() / "in/b.txt", "b"));
  auto created = harness_.post(
      "/api/queue/jobs", {{"title", "Folder"}, {"source_folder_uri", (root() / "in").string()}});
  ASSERT_EQ(created.status, 200u) << created.body;
  auto job = body_of(created);
  ASSERT_EQ(job["total_shards"], 4);
  EXPECT_EQ(job["shards"][0]["input_ref"], job["shards"][2]["input_ref"]);
  EXPECT_NE(job["shards"][0]["input_ref"], job["shards"][1]["input_ref"]);

  // A title of spaces counts as missing.
  auto blank = harness_.post("/api/queue/jobs", {{"title", " "}});
  EXPECT_EQ(blank.status, 400u);
  EXPECT_EQ(body_of(blank)["error"], "A feladat címe kötelező.");
  // An unknown job is answered in three ways: pause gives 400, dispatch looks the job up first and
  // gives 404, and delete reports "ok" as false.
  EXPECT_EQ(harness_.post("/api/queue/jobs/qjob_x/pause", json::object()).status, 400u);
  EXPECT_EQ(harness_.post("/api/queue/jobs/qjob_x/dispatch", json::object()).status, 404u);
  EXPECT_EQ(body_of(harness_.del("/api/queue/jobs/qjob_x"))["ok"], false);
}

// The count of a job made from a folder's files is bounded: the files are cycled through up to
// the count in memory, so a count of billions exhausted the service's memory.
TEST_F(QueueRoutesTest, CreateFromAFolderRefusesACountBeyondTheBound) {
  fs::create_directories(root() / "in");
  ASSERT_TRUE(base::write_file(root() / "in/a.txt", "a"));
  const json source = (root() / "in").string();
  // The first count past the bound, and the largest that fits 32 bits.
  for (const std::uint64_t count : {10'001ull, 4'294'967'295ull}) {
    SCOPED_TRACE(count);
    auto refused = harness_.post("/api/queue/jobs", {{"title", "Many"},
                                                     {"encryption_scheme", "none"},
                                                     {"source_folder_uri", source},
                                                     {"shard_count", count}});
    // Only the start of the body is printed, as an answer wrongly accepted could list thousands of
    // shards.
    ASSERT_EQ(refused.status, 400u) << refused.body.substr(0, 200);
    EXPECT_EQ(body_of(refused)["error"],
              "Túl sok szelet: egy mappából legfeljebb 10000 szelet készülhet (too many shards).");
  }
  // A refusal must leave no job behind.
  EXPECT_TRUE(body_of(harness_.get("/api/queue/jobs")).empty());
  // The bound itself is allowed, here with a single file repeated 10,000 times.
  auto bound = harness_.post("/api/queue/jobs", {{"title", "Bound"},
                                                 {"encryption_scheme", "none"},
                                                 {"source_folder_uri", source},
                                                 {"shard_count", 10'000}});
  ASSERT_EQ(bound.status, 200u) << bound.body.substr(0, 200);
  EXPECT_EQ(body_of(bound)["total_shards"], 10'000);
}

// A job made from the service's own configuration folder (or from the folder holding it) lists
// none of the service's files as shard inputs.
TEST_F(QueueRoutesTest, CreateFromTheServicesFoldersListsNoneOfTheirFiles) {
  // Lies beside the configuration folder, so the root has a file of its own that may be listed.
  ASSERT_TRUE(base::write_file(root() / "notes.txt", "n"));
  for (const json& source :
       {json((root() / "config").string()), json("local://" + (root() / "config").string()),
        json(root().string())}) {
    SCOPED_TRACE(source.dump());
    auto created = harness_.post(
        "/api/queue/jobs", {{"title", "Own"}, {"source_folder_uri", source}, {"shard_count", 0}});
    ASSERT_EQ(created.status, 200u) << created.body;
    const json job = body_of(created);
    // Even a folder with nothing to list gives a job with shards, so the loop below has something
    // to check.
    ASSERT_FALSE(job["shards"].empty());
    for (const auto& shard : job["shards"]) {
      // The store's own "batch_" inputs name no file; a listed file lies outside the folder.
      std::string input = shard["input_ref"];
      if (input.starts_with("local://")) input.erase(0, 8);
      // The slash after "config" keeps a neighbour such as "config-old" from matching, and the
      // file must exist to count as listed.
      const bool service_file =
          input.starts_with((root() / "config").string() + "/") && fs::exists(fs::path(input));
      EXPECT_FALSE(service_file) << input;
    }
  }
}

// Completing the same shard three times must settle it once. Each shard costs 2.5, so booking each
// round would bring the settled sum to 7.5.
TEST_F(QueueRoutesTest, RepeatedCompletionBooksCreditsOnce) {
  auto job = body_of(harness_.post(
      "/api/queue/jobs",
      {{"title", "Net"}, {"distribution_mode", "vurad_network"}, {"shard_count", 2}}));
  auto dispatched = body_of(harness_.post(
      "/api/queue/jobs/" + job["id"].get<std::string>() + "/dispatch", json::object()));
  // A network job passes over this machine and takes the community workers in turn: shard 0 goes
  // to the first and shard 1 to the second.
  EXPECT_EQ(dispatched["shards"][0]["assigned_node_id"], "vurad_comm_alpha");
  EXPECT_EQ(dispatched["shards"][1]["assigned_node_id"], "vurad_comm_beta");
  const std::string complete = "/api/queue/jobs/" + job["id"].get<std::string>() + "/shards/" +
                               job["shards"][0]["id"].get<std::string>() + "/complete";
  for (int round = 0; round < 3; ++round) {
    // An empty object leaves both fields at their defaults, so the stored summary is the standard
    // text.
    auto done = harness_.post(complete, json::object());
    ASSERT_EQ(done.status, 200u) << done.body;
    EXPECT_EQ(body_of(done)["settled_credits"], 2.5);
    EXPECT_EQ(body_of(done)["shards"][0]["result_summary"],
              "Feldolgozva és BLAKE3 integritással igazolva");
  }
  auto credits = body_of(harness_.get("/api/queue/credits"));
  // The three sums belong together: 245.0 left, 2.5 spent for the completed shard and 2.5 still
  // held for the other, 250.0 in all.
  EXPECT_EQ(credits["balance"], 245.0);
  EXPECT_EQ(credits["spent_total"], 2.5);
  EXPECT_EQ(credits["escrow_held"], 2.5);
}

// The first answer says only that the run has started; its outcome is read from the job list. No
// dispatch comes before, so execution alone must see the shard through.
TEST_F(QueueRoutesTest, ExecuteAnswersAtOnceAndRunsInTheBackground) {
  ASSERT_TRUE(base::write_file(root() / "note.txt", "call +36 30 123 4567"));
  auto job = body_of(harness_.post(
      "/api/queue/jobs", {{"title", "Run"}, {"shard_inputs", {(root() / "note.txt").string()}}}));
  const std::string id = job["id"];
  auto started = harness_.post("/api/queue/jobs/" + id + "/execute", json::object());
  ASSERT_EQ(started.status, 200u) << started.body;
  EXPECT_EQ(body_of(started)["running"], true);
  json done;
  // `done` is captured by reference, so the listing that ended the wait is the one checked
  // afterwards. Index 0 is safe to read because the test has made just this one job.
  ASSERT_TRUE(base::testing::eventually(
      [&] {
        done = body_of(harness_.get("/api/queue/jobs"))[0];
        return done["status"] == "completed";
      },
      30s));
  const std::string summary = done["shards"][0]["result_summary"];
  EXPECT_TRUE(summary.starts_with("[local_self] BLAKE3:")) << summary;
  // An unknown job is refused in the answer itself, before a run is claimed.
  EXPECT_EQ(harness_.post("/api/queue/jobs/qjob_x/execute", json::object()).status, 404u);
}

// A job's inputs never reach the service's own files, whatever the job names: neither the
// configuration folder's files nor a link to them, so nothing of them is filed as knowledge.
TEST_F(QueueRoutesTest, AJobNeverReadsTheServiceFolders) {
  // The resolved path, so that the direct inputs name the files without any link on the way.
  const fs::path config = fs::canonical(root() / "config");
  const std::string secret = "246810-bridge-pin";
  std::vector<std::string> inputs;
  // The last name is one the service does not use: the whole folder must be closed, not a list of
  // known files.
  for (const char* name : {"lan_bridge.json", "partners.json", "network_sovereignty.json",
                           "ui_token", "brand-new-unknown.txt"}) {
    ASSERT_TRUE(base::write_file(config / name, "{\"pin\": \"" + secret + "\"}"));
    // The link lies outside the configuration folder, so only following it shows where it leads.
    fs::create_symlink(config / name, root() / (std::string(name) + ".link"));
    inputs.push_back((config / name).string());
    inputs.push_back("local://" + (root() / (std::string(name) + ".link")).string());
  }
  // With the database and the folder itself this makes 12 inputs: five files, each named directly
  // and through its link, and these two.
  inputs.push_back((config / "vault" / "catalog.db").string());
  inputs.push_back(config.string());
  auto job = body_of(harness_.post("/api/queue/jobs", {{"title", "Config"},
                                                       {"job_type", "markdown_pii_anonymize"},
                                                       {"shard_count", inputs.size()},
                                                       {"shard_inputs", inputs}}));
  const std::string id = job["id"];
  ASSERT_EQ(harness_.post("/api/queue/jobs/" + id + "/execute", json::object()).status, 200u);
  json done;
  // The job must still complete: an input that may not be read does not hold up the run. Looking
  // at the documents earlier could miss one filed late.
  ASSERT_TRUE(base::testing::eventually(
      [&] {
        done = body_of(harness_.get("/api/queue/jobs"))[0];
        return done["status"] == "completed";
      },
      30s));
  // Neither the text of the files nor the name of one may turn up. The limit of 500 is far above
  // the 12 documents the job could file.
  auto docs = harness_.get("/api/brain/docs?limit=500");
  EXPECT_EQ(docs.body.find(secret), std::string::npos) << docs.body;
  EXPECT_EQ(docs.body.find("lan_bridge"), std::string::npos) << docs.body;
}

// What another machine's shard may do here: nothing without control permission, and then no
// audit entry either; with it the shard runs, stamped as a peer's run and audited, but reads no
// file outside this machine's sync folder (this service has none), only a text it carries.
// A peer's shards are not the user's use of the vault: a peer sending one every minute, each
// filed into the knowledge base (which takes the vault's key for its redaction), does not hold
// the vault open past its auto-lock time.
TEST_F(QueueRoutesTest, APeersShardsLeaveTheVaultsAutoLockRunning) {
  // Starts at the present time and from then on moves only when advanced, so the 15 minutes pass
  // at once. It is declared before the override that refers to it and so outlives it.
  base::ManualClock clock(base::unix_ms());
  base::ScopedClockOverride override_clock(clock);
  AppState& state = harness_.state();
  // Unlocked, locking itself after 15 minutes without the user.
  ASSERT_EQ(harness_.post("/api/vault/init", {{"password", "secret-pass"}}).status, 200u);
  // Fourteen rounds of one minute, each with a shard after the step. No route is called in
  // between, so unlocking the vault stays the user's last act.
  for (int minute = 1; minute < 15; ++minute) {
    clock.advance(std::chrono::minutes(1));
    auto ran = run_to_end(run_peer_shard(state,
                                         {.job_id = "qjob_p",
                                          .shard_id = "qsh_" + std::to_string(minute),
                                          .job_type = "markdown_pii_anonymize",
                                          .sample_text = "note of anna@example.com"},
                                         true));
    ASSERT_TRUE(ran) << ran.error();
  }
  // The fifteenth minute. Had the shards counted as use, the last one, at minute 14, would have
  // put off the lock to minute 29.
  clock.advance(std::chrono::minutes(1));
  EXPECT_FALSE(state.vault.is_unlocked());
}

TEST_F(QueueRoutesTest, APeerShardNeedsControlAndReadsNoFileOutsideTheSyncFolder) {
  AppState& state = harness_.state();
  ASSERT_TRUE(base::write_file(root() / "private.txt", "private note"));
  const std::string file = "local://" + (root() / "private.txt").string();
  // Calls the peer's entry point directly; `control` stands for the permission that the sending
  // machine has been given.
  const auto shard = [&](std::string input, std::string sample, bool control) {
    return run_to_end(run_peer_shard(state,
                                     {.job_id = "qjob_p",
                                      .shard_id = "qsh_p",
                                      .job_type = "photo_ai_batch",
                                      .input_ref = std::move(input),
                                      .sample_text = std::move(sample)},
                                     control));
  };
  // Reads at most 50 entries, enough for the few this test writes; a test that adds many more
  // would need a higher limit to count them.
  const auto audited = [&] {
    return vault::list_audit_chain_filtered(state.vault, 50, "queue_shard_remote_executed",
                                            std::nullopt)
        .value();
  };
  const auto digest = [](std::string_view text) { return crypto::to_hex(crypto::blake3(text)); };
  // The checks compare with this count, so they do not depend on what was in the chain before.
  const std::size_t before = audited().size();

  // Without control the shard fails with a message and leaves no entry, although its input would
  // not have been readable either way.
  auto refused = shard(file, "", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Ez a megosztás csak megtekintési módban van (vezérlés tiltva).");
  EXPECT_EQ(audited().size(), before);

  // With no input named, the text carried along is what gets fingerprinted.
  auto carried = shard("", "shared note", true);
  ASSERT_TRUE(carried) << carried.error();
  EXPECT_EQ(carried->output_blake3, digest("shared note"));
  EXPECT_EQ(carried->executed_via, "quic_p2p");
  // A file out of reach is not an error: the shard runs and gives a result, but its digest must
  // not be that of the file's text.
  auto outside = shard(file, "", true);
  ASSERT_TRUE(outside) << outside.error();
  EXPECT_NE(outside->output_blake3, digest("private note"));
  EXPECT_EQ(outside->executed_via, "quic_p2p");

  const auto entries = audited();
  // Two entries for the two shards that ran, none for the refused one.
  ASSERT_EQ(entries.size(), before + 2);
  EXPECT_EQ(entries.front().target, "qsh_p");
  // Compared as raw text, so the check also depends on the JSON being written without spaces.
  EXPECT_NE(entries.front().detail_json.find("\"pii_redacted_count\":0"), std::string::npos)
      << entries.front().detail_json;
}

// Follows one enclave from registration to deletion. A name is enough to register it; the id comes
// back inside "enclave" and is used for every later call.
TEST_F(QueueRoutesTest, EnclavesAreRegisteredProbedAndDeleted) {
  auto saved = harness_.post("/api/queue/enclaves", {{"name", "EU box"}});
  ASSERT_EQ(saved.status, 200u) << saved.body;
  const std::string id = body_of(saved)["enclave"]["id"];
  auto verified = body_of(harness_.post("/api/queue/enclaves/" + id + "/verify", json::object()));
  EXPECT_EQ(verified["ok"], true);
  // A registered enclave is listed as a worker under its own id.
  auto workers = body_of(harness_.get("/api/queue/workers"));
  EXPECT_TRUE(
      std::any_of(workers.begin(), workers.end(), [&](const json& w) { return w["id"] == id; }));
  EXPECT_EQ(body_of(harness_.del("/api/queue/enclaves/" + id))["ok"], true);
  // Deleting it again is answered with "ok" false, while verifying a deleted enclave is refused
  // with 400.
  EXPECT_EQ(body_of(harness_.del("/api/queue/enclaves/" + id))["ok"], false);
  EXPECT_EQ(harness_.post("/api/queue/enclaves/" + id + "/verify", json::object()).status, 400u);
}

}  // namespace
}  // namespace varmello::daemon::testing
