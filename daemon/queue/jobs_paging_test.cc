// The queue's job list of a real quendrial-service over loopback, on a real database: without
// page parameters it answers every job as before; with `offset` / `limit` it answers one page
// in the same order (most recently updated first) with the number of jobs in the queue.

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

}  // namespace
}  // namespace varmello::daemon
