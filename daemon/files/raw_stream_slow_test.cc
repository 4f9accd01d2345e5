// A 2 GiB sparse file read through the real server in successive ranges, with the process's
// resident memory measured before and after: the reads stream from the file, so memory stays
// flat whatever the file's size.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "daemon/core/daemon_test_support.h"
#include "daemon/core/service_test_support.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
}

TEST(RawStream, TwoGibibytesWithFlatMemory) {
  base::testing::TempDir dir;
  const fs::path file = dir.path() / "big.bin";
  constexpr std::uint64_t kSize = 2ull << 30;
  constexpr std::uint64_t kSpan = 4'194'304;
  std::ofstream(file).close();
  fs::resize_file(file, kSize);
  testing::InProcessService service(dir.path() / "config");
  ASSERT_TRUE(service.started()) << service.start_error();
  const std::map<std::string, std::string> auth = {{"authorization", "Bearer " + service.token()}};
  const std::string target = "/api/vfs/raw?uri=" + file.string();

  std::size_t baseline = 0;
  std::uint64_t received = 0;
  for (std::uint64_t start = 0; start < kSize; start += kSpan) {
    auto headers = auth;
    headers["range"] = "bytes=" + std::to_string(start) + "-";
    auto reply = testing::http_request(service.port(), "GET", target, headers);
    ASSERT_EQ(reply.status, 206u);
    ASSERT_EQ(reply.body.size(), kSpan);
    received += reply.body.size();
    if (start == 16 * kSpan) baseline = resident_bytes();
  }
  EXPECT_EQ(received, kSize);
  const std::size_t after = resident_bytes();
  RecordProperty("rss_baseline_bytes", std::to_string(baseline));
  RecordProperty("rss_after_bytes", std::to_string(after));
  std::printf("resident memory after 64 MiB: %zu bytes, after 2 GiB: %zu bytes\n", baseline, after);
  EXPECT_LT(after, baseline + 64 * 1024 * 1024);
  service.stop();
}

}  // namespace
}  // namespace varmello::daemon
