// The memory a large answer took comes back: a real quendrial-service over loopback, on a vault
// of a few thousand people, answers the whole directory three times (megabytes of JSON each);
// soon after, its resident memory is back within 10 MiB of where it stood before the reads.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <string>
#include <thread>

#include "daemon/core/service_calls_test_support.h"
#include "daemon/core/service_test_support.h"

namespace varmello::daemon {
namespace {

using nlohmann::json;
using testing::call;
using testing::ServiceProcess;
using testing::TempDir;

constexpr std::size_t kMiB = 1024 * 1024;

// The child's resident memory (VmRSS), 0 when it cannot be read.
std::size_t resident_bytes_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

TEST(DirectoryMemoryTest, ResidentMemoryComesBackAfterWholeDirectoryReads) {
  TempDir dir;
  const std::vector<std::string> arguments = {"--config-dir", (dir.path() / "config").string(),
                                              "--bind", "127.0.0.1:0", "--isolated"};
  const std::map<std::string, std::string> environment = {{"HOME", (dir.path() / "home").string()}};
  {
    ServiceProcess seeding(arguments, dir.path() / "seeding-stderr.txt", environment);
    ASSERT_TRUE(seeding.wait_until_listening()) << seeding.stderr_text();
    for (int first = 0; first < 6000; first += 1000) {
      json people = json::array();
      for (int index = first; index < first + 1000; ++index) {
        const std::string number = std::to_string(index);
        people.push_back({{"name", "Person " + number},
                          {"email", "person" + number + "@example.hu"},
                          {"phone", "+36 30 " + number},
                          {"company", "Company " + std::to_string(index % 50)},
                          {"tags", {"tag" + std::to_string(index % 7)}},
                          {"notes", "Met at event " + std::to_string(index % 31) + "."}});
      }
      call(seeding, "POST", "/api/contacts/import", {{"people", people}, {"deduplicate", false}});
    }
  }

  // Started again on that vault, as on another day; a small page opens the vault.
  ServiceProcess service(arguments, dir.path() / "stderr.txt", environment);
  ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();
  call(service, "GET", "/api/contacts/directory?limit=1");
  const std::size_t before = resident_bytes_of(service.pid());
  ASSERT_GT(before, 0u);

  std::size_t peak = 0;
  for (int read = 0; read < 3; ++read) {
    EXPECT_EQ(call(service, "GET", "/api/contacts/directory")["people"].size(), 6000u);
    peak = std::max(peak, resident_bytes_of(service.pid()));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::size_t now = resident_bytes_of(service.pid());
  while (now > before + 10 * kMiB && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    now = resident_bytes_of(service.pid());
  }
  EXPECT_LE(now, before + 10 * kMiB)
      << "before the reads " << before / kMiB << " MiB, at the peak " << peak / kMiB
      << " MiB, at the deadline " << now / kMiB << " MiB";
}

}  // namespace
}  // namespace varmello::daemon
