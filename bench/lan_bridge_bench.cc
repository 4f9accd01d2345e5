// The LAN bridge's forwarding overhead beside the direct loopback API, on a real service: one
// 64 MiB file read through "/api/vfs/raw", and 1,000 small folder listings through
// "/api/vfs/list", each request on a fresh connection on both sides. The rounds alternate the
// two paths; the medians are compared. Goal: the bridge within 1.3x of the direct API.
//
//   lan_bridge_bench [--rounds=N]

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/daemon_test_support.h"

namespace {

using namespace varmello;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr double kGoal = 1.3;
constexpr std::size_t kLargeBytes = 64u << 20;
constexpr int kSmallRequests = 1000;

// Takes a copy, so sorting leaves the caller's list in round order. An even count gives the upper
// middle value: for 1, 2, 3, 4 the index is 2 and the result 3. The list must not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One way to reach the service: the port and the headers that authorize a request there. The
// direct side carries the token, the bridge side a session cookie.
struct Target {
  std::uint16_t port;
  std::map<std::string, std::string> headers;
};

// Milliseconds for `count` GETs of `path`; negative when one failed.
double time_gets(const Target& target, const std::string& path, int count, std::size_t expected) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    auto reply = daemon::testing::http_request(target.port, "GET", path, target.headers);
    // An expected size of 0 turns the size check off, leaving only the status check.
    if (reply.status != 200 || (expected != 0 && reply.body.size() != expected)) {
      std::fprintf(stderr, "lan_bridge_bench: %s answered %u (%zu bytes)\n", path.c_str(),
                   reply.status, reply.body.size());
      // An elapsed time cannot be negative, so the caller can tell this from a measurement.
      return -1;
    }
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string arg(argv[i]);
    if (arg.starts_with("--rounds=")) {
      // Fewer than three rounds are raised to three, so --rounds=1 runs three and the medians
      // always have values.
      rounds = std::max(3, std::stoi(arg.substr(9)));
    } else {
      std::fprintf(stderr, "lan_bridge_bench: unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  // Both folders are declared before the service, so they are destroyed after it and exist for as
  // long as it runs.
  base::testing::TempDir config;
  base::testing::TempDir home;
  // The bridge serves only files inside the commander's locations: the files live in the home
  // folder of the service under test.
  ::setenv("HOME", home.path().c_str(), 1);
  const std::filesystem::path files = home.path() / "Documents";
  std::filesystem::create_directories(files);
  std::string large(kLargeBytes, '\0');
  // The fixed seed gives the same file content on every run. The same generator later picks the
  // bridge's ports.
  std::mt19937 random(7);
  for (auto& byte : large) byte = static_cast<char>(random());
  if (!base::write_file(files / "large.bin", large)) return 1;
  const auto small = files / "small";
  std::filesystem::create_directories(small);
  for (int i = 0; i < 8; ++i) (void)base::write_file(small / ("f" + std::to_string(i)), "x");

  daemon::testing::InProcessService service(config.path());
  if (!service.started()) return 1;
  const Target direct{service.port(), {{"x-varmello-token", service.token()}}};
  const auto api = [&](const json& body) {
    return daemon::testing::http_request(
        service.port(), "PUT", "/api/system/lan-bridge",
        {{"x-varmello-token", service.token()}, {"content-type", "application/json"}}, body.dump());
  };
  json status;
  // Up to 30 tries, each on a port from 20000 to 59999, since a chosen one may be taken. status
  // stays null until a 200 answer is parsed, which ends the loop.
  for (int attempt = 0; attempt < 30 && !status.is_object(); ++attempt) {
    auto reply = api({{"enabled", true}, {"port", 20000 + static_cast<int>(random() % 40000)}});
    if (reply.status == 200) status = json::parse(reply.body);
  }
  if (!status.is_object()) return 1;
  const std::uint16_t bridge_port = status["port"];
  // The PIN from the status answer is traded for a session token, which the bridge requests then
  // send as a cookie.
  auto login = daemon::testing::http_request(bridge_port, "POST", "/api/lan-bridge/auth",
                                             {{"content-type", "application/json"}},
                                             json{{"pin", status["pin"]}}.dump());
  if (login.status != 200) return 1;
  const Target bridge{
      bridge_port,
      {{"cookie", "qv_bridge_session=" + json::parse(login.body)["token"].get<std::string>()}}};

  const std::string large_path = "/api/vfs/raw?uri=" + (files / "large.bin").string();
  const std::string small_path = "/api/vfs/list?uri=" + small.string();
  std::vector<double> large_direct, large_bridge, small_direct, small_bridge;
  for (int round = 0; round < rounds; ++round) {
    large_direct.push_back(time_gets(direct, large_path, 1, kLargeBytes));
    large_bridge.push_back(time_gets(bridge, large_path, 1, kLargeBytes));
    // The length of a listing is not known beforehand, so 0 is passed as the expected size.
    small_direct.push_back(time_gets(direct, small_path, kSmallRequests, 0));
    small_bridge.push_back(time_gets(bridge, small_path, kSmallRequests, 0));
    // Checked in every round, so a failed request ends the run before its -1 can enter a median.
    for (const auto* list : {&large_direct, &large_bridge, &small_direct, &small_bridge}) {
      if (list->back() < 0) return 1;
    }
  }
  // Bridge over direct: 50 ms against 40 ms is 1.25 and meets the goal, 54 ms against 40 ms is
  // 1.35 and misses it.
  const double large_ratio = median(large_bridge) / median(large_direct);
  const double small_ratio = median(small_bridge) / median(small_direct);
  std::printf("LAN bridge forwarding, %d alternated rounds (medians)\n", rounds);
  std::printf("  64 MiB file:       direct %8.1f ms   bridge %8.1f ms   ratio %.2f\n",
              median(large_direct), median(large_bridge), large_ratio);
  std::printf("  1,000 small GETs:  direct %8.1f ms   bridge %8.1f ms   ratio %.2f\n",
              median(small_direct), median(small_bridge), small_ratio);
  // Both ratios must hold; a fast file transfer does not make up for slow listings.
  const bool met = large_ratio <= kGoal && small_ratio <= kGoal;
  std::printf("goal: within %.1fx of the direct API: %s\n", kGoal, met ? "met" : "MISSED");
  return met ? 0 : 1;
}
