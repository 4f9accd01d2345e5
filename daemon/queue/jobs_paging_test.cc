// The queue's job list of a real quendrial-service over loopback, on a real database: without
// page parameters it answers every job as before; with `offset` / `limit` it answers one page
// in the same order (most recently updated first) with the number of jobs in the queue, each job
// with its first shards and the page held to about a megabyte; a job's shards have pages of
// their own. A job of 50,000 inputs of real path length is taken.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "daemon/core/service_calls_test_support.h"
#include "daemon/core/service_test_support.h"

namespace varmello::daemon {
namespace {

using nlohmann::json;
using testing::call;
using testing::ids_of;
using testing::send;
using testing::ServiceProcess;
using testing::TempDir;

TEST(QueueJobsPagingTest, PagesTheJobsAndKeepsTheWholeListForOtherCallers) {
  TempDir dir;
  ServiceProcess service(
      {"--config-dir", (dir.path() / "config").string(), "--bind", "127.0.0.1:0", "--isolated"},
      dir.path() / "stderr.txt", {{"HOME", (dir.path() / "home").string()}});
  ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();

  for (int index = 0; index < 23; ++index) {
    call(service, "POST", "/api/queue/jobs",
         {{"title", "Job " + std::to_string(index)},
          {"job_type", "render"},
          {"encryption_scheme", "none"},
          {"shard_count", 2}});
  }
  const json whole = call(service, "GET", "/api/queue/jobs");
  ASSERT_TRUE(whole.is_array());
  ASSERT_EQ(whole.size(), 23u);

  // The pages, read one after another, give the whole list's jobs once each, in its order,
  // each job with its shards.
  std::vector<std::string> paged;
  for (int offset = 0; offset < 30; offset += 10) {
    const json page =
        call(service, "GET", "/api/queue/jobs?offset=" + std::to_string(offset) + "&limit=10");
    EXPECT_EQ(page["total"], 23);
    EXPECT_EQ(page["offset"], offset);
    EXPECT_EQ(page["limit"], 10);
    ASSERT_EQ(page["items"].size(), offset < 20 ? 10u : 3u);
    EXPECT_EQ(page["items"][0]["shards"].size(), 2u);
    for (const auto& id : ids_of(page["items"])) paged.push_back(id);
  }
  EXPECT_EQ(paged, ids_of(whole));

  struct Case {
    std::string query;
    std::size_t rows;
    std::uint64_t limit;
  };
  const std::vector<Case> cases = {
      {"limit=5", 5, 5},
      {"offset=20", 3, 200},  // a default page
      {"offset=100", 0, 200},
      {"offset=18446744073709551615&limit=3", 0, 3},  // past the end, not wrapped to the start
      {"limit=0", 0, 0},
      {"limit=5000", 23, 1000},  // held to the largest page
  };
  for (const auto& [query, rows, limit] : cases) {
    SCOPED_TRACE(query);
    const json page = call(service, "GET", "/api/queue/jobs?" + query);
    EXPECT_EQ(page["total"], 23);
    EXPECT_EQ(page["items"].size(), rows);
    EXPECT_EQ(page["limit"], limit);
  }
  EXPECT_EQ(send(service, "GET", "/api/queue/jobs?limit=many").status, 400u);

  // A job changed moves to the front of the first page, as in the whole list.
  const std::string last = ids_of(whole).back();
  call(service, "POST", "/api/queue/jobs/" + last + "/pause", json::object());
  const json first = call(service, "GET", "/api/queue/jobs?limit=1");
  EXPECT_EQ(first["items"][0]["id"], last);
  EXPECT_EQ(first["items"][0]["status"], "paused");
}

// An input as long as a real path to a file in a user's folders (85 bytes).
std::string real_path_input(int index) {
  std::string number = std::to_string(index);
  number.insert(0, 6 - number.size(), '0');
  return "/home/felhasznalo/Dokumentumok/Projektek/2026/ugyfel-anyagok/beolvasott/sc_" + number +
         ".pdf";
}

TEST(QueueJobsPagingTest, LargeJobsAreTakenAndListedInPagesOfAtMostAMegabyte) {
  TempDir dir;
  ServiceProcess service(
      {"--config-dir", (dir.path() / "config").string(), "--bind", "127.0.0.1:0", "--isolated"},
      dir.path() / "stderr.txt", {{"HOME", (dir.path() / "home").string()}});
  ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();

  constexpr int kInputs = 50'000;
  json inputs = json::array();
  for (int index = 0; index < kInputs; ++index) inputs.push_back(real_path_input(index));
  ASSERT_EQ(real_path_input(0).size(), 85u);
  const json body = {{"title", "Beolvasott szerződések"},
                     {"job_type", "ocr_pdf_vision"},
                     {"encryption_scheme", "none"},
                     {"shard_inputs", inputs}};
  ASSERT_GT(body.dump().size(), 4'000'000u);  // twice the default body limit
  std::vector<std::string> big;
  for (int job = 0; job < 3; ++job) {
    const auto created = send(service, "POST", "/api/queue/jobs", body);
    ASSERT_EQ(created.status, 200u) << created.body.substr(0, 300);
    big.push_back(json::parse(created.body)["id"]);
  }
  for (int index = 0; index < 5; ++index) {
    call(service, "POST", "/api/queue/jobs",
         {{"title", "Kis feladat " + std::to_string(index)},
          {"encryption_scheme", "none"},
          {"shard_count", 2}});
  }

  // Read page after page as the view does: every job once, newest first, no answer over 1 MB,
  // each job with at most its first 50 shards and the count of all of them.
  std::vector<std::string> listed;
  std::uint64_t offset = 0;
  for (int round = 0; round < 20 && offset < 8; ++round) {
    const auto answer = send(service, "GET", "/api/queue/jobs?offset=" + std::to_string(offset));
    ASSERT_EQ(answer.status, 200u);
    EXPECT_LE(answer.body.size(), 1'000'000u);
    const json page = json::parse(answer.body);
    EXPECT_EQ(page["total"], 8);
    ASSERT_FALSE(page["items"].empty());
    for (const auto& job : page["items"]) {
      listed.push_back(job["id"]);
      EXPECT_LE(job["shards"].size(), 50u);
      if (job["total_shards"] == kInputs) {
        EXPECT_EQ(job["shards"].size(), 50u);
        EXPECT_EQ(job["shards"][49]["input_ref"], real_path_input(49));
      }
    }
    offset += page["items"].size();
  }
  ASSERT_EQ(listed.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(listed.end() - 3, listed.end()),
            (std::vector<std::string>{big[2], big[1], big[0]}));

  // A job's shard pages give every shard once, by index.
  int next = 0;
  for (std::uint64_t from = 0; from < kInputs; from += 1000) {
    const auto answer = send(
        service, "GET",
        "/api/queue/jobs/" + big[1] + "/shards?offset=" + std::to_string(from) + "&limit=1000");
    ASSERT_EQ(answer.status, 200u);
    EXPECT_LE(answer.body.size(), 1'000'000u);
    const json page = json::parse(answer.body);
    EXPECT_EQ(page["total"], kInputs);
    for (const auto& shard : page["items"]) {
      ASSERT_EQ(shard["shard_index"], next);
      ASSERT_EQ(shard["input_ref"], real_path_input(next));
      ++next;
    }
  }
  EXPECT_EQ(next, kInputs);

  struct Case {
    std::string target;
    unsigned status;
    std::size_t rows;
  };
  const std::vector<Case> cases = {
      {"/api/queue/jobs/" + big[0] + "/shards", 200, 200},  // a default page
      {"/api/queue/jobs/" + big[0] + "/shards?offset=49990", 200, 10},
      {"/api/queue/jobs/" + big[0] + "/shards?limit=5000", 200, 1000},
      {"/api/queue/jobs/" + big[0] + "/shards?offset=18446744073709551615", 200, 0},
      {"/api/queue/jobs/qjob_missing/shards", 404, 0},
      {"/api/queue/jobs/" + big[0] + "/shards?limit=many", 400, 0},
  };
  for (const auto& [target, status, rows] : cases) {
    SCOPED_TRACE(target);
    const auto answer = send(service, "GET", target);
    EXPECT_EQ(answer.status, status);
    if (status == 200) {
      EXPECT_EQ(json::parse(answer.body)["items"].size(), rows);
    }
  }
  EXPECT_NE(
      send(service, "GET", "/api/queue/jobs/qjob_missing/shards").body.find("Queue job not found"),
      std::string::npos);

  // A change answers the job with its first shards when asked (as the view asks), else whole;
  // a limit that cannot be read is refused before anything changes.
  const std::string pause = "/api/queue/jobs/" + big[0] + "/pause";
  EXPECT_EQ(send(service, "POST", pause + "?shard_limit=many", json::object()).status, 400u);
  const auto cut = send(service, "POST", pause + "?shard_limit=50", json::object());
  ASSERT_EQ(cut.status, 200u);
  EXPECT_LE(cut.body.size(), 1'000'000u);
  const json paused = json::parse(cut.body);
  EXPECT_EQ(paused["status"], "paused");
  EXPECT_EQ(paused["total_shards"], kInputs);
  EXPECT_EQ(paused["shards"].size(), 50u);
  const json resumed =
      call(service, "POST", "/api/queue/jobs/" + big[0] + "/resume", json::object());
  EXPECT_EQ(resumed["shards"].size(), static_cast<std::size_t>(kInputs));
}

}  // namespace
}  // namespace varmello::daemon
