// The memory a large signing store took comes back: a real quendrial-service over loopback, on a
// store file of some 24 MB of envelopes, answers the whole state three times; soon after, its
// resident memory is back within 10 MiB of where it stood before the reads, the parsed store it
// kept for the next read forgotten once it lay unused.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/file_io.h"
#include "daemon/core/service_calls_test_support.h"
#include "daemon/core/service_test_support.h"

namespace varmello::daemon {
namespace {

using nlohmann::json;
using testing::call;
using testing::ServiceProcess;
using testing::TempDir;
namespace fs = std::filesystem;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr int kEnvelopes = 8000;

// The child's resident memory (VmRSS), 0 when it cannot be read.
std::size_t resident_bytes_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// A store file of `kEnvelopes` draft envelopes of about 3 KB each, as another day left it.
json large_store() {
  json envelopes = json::array();
  const std::string clause = "A megbízott vállalja a rendszer éves karbantartását. ";
  std::string description;
  while (description.size() < 3000) description += clause;
  for (int index = 0; index < kEnvelopes; ++index) {
    const std::string number = std::to_string(index);
    envelopes.push_back({{"id", "env_" + number},
                         {"title", "Megbízási szerződés " + number},
                         {"description", description + number},
                         {"status", "draft"},
                         {"created_at_ms", 1'790'000'000'000 + index},
                         {"updated_at_ms", 1'790'000'000'000 + index}});
  }
  return {{"envelopes", envelopes}};
}

TEST(EsignStoreMemoryTest, ResidentMemoryComesBackAfterWholeStateReadsOfALargeStore) {
  TempDir dir;
  const fs::path config = dir.path() / "config";
  fs::create_directories(config);
  ASSERT_TRUE(base::write_file(config / "tessorin-store.json", large_store().dump(2)));
  ServiceProcess service({"--config-dir", config.string(), "--bind", "127.0.0.1:0", "--isolated"},
                         dir.path() / "stderr.txt", {{"HOME", (dir.path() / "home").string()}});
  ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();
  call(service, "GET", "/api/health");
  const std::size_t before = resident_bytes_of(service.pid());
  ASSERT_GT(before, 0u);

  std::size_t peak = 0;
  for (int read = 0; read < 3; ++read) {
    const json state = call(service, "GET", "/api/tessorin/state");
    EXPECT_EQ(state["store"]["envelopes"].size(), static_cast<std::size_t>(kEnvelopes));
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

  // The store read again after it was forgotten is the file's, whole.
  EXPECT_EQ(call(service, "GET",
                 "/api/tessorin/state?offset=7999&limit=1")["store"]["envelopes"][0]["id"],
            "env_7999");
}

}  // namespace
}  // namespace varmello::daemon
