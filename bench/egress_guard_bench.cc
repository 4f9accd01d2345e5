// The outbound egress guard's cost per outgoing call: the profile read and, in the local-only
// mode, the host check (a passing private host, a refused public one with its log entry).

#include <benchmark/benchmark.h>

#include <filesystem>

#include "auth/egress_guard.h"
#include "base/ids.h"
#include "sync/config/sovereignty.h"

namespace {

using varmello::auth::EgressGuard;
using varmello::auth::EgressGuardOptions;
using varmello::sync::NetworkSovereigntyMode;

struct GuardFolder {
  explicit GuardFolder(NetworkSovereigntyMode mode)
      : path(std::filesystem::temp_directory_path() /
             ("egress-bench-" + varmello::base::random_hex(8))) {
    varmello::sync::NetworkSovereigntyProfile profile;
    profile.mode = mode;
    (void)varmello::sync::save_network_sovereignty_profile(path, profile);
  }
  ~GuardFolder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

void check(benchmark::State& state, NetworkSovereigntyMode mode, const char* url) {
  GuardFolder folder(mode);
  EgressGuard guard(EgressGuardOptions{
      .config_dir = folder.path,
      .environment = varmello::sync::Environment::from_map({})});
  for (auto _ : state) {
    auto verdict = guard.check("bench", url);
    benchmark::DoNotOptimize(verdict);
  }
}

BENCHMARK_CAPTURE(check, HostedModePublicHost, NetworkSovereigntyMode::EuVeyrholt,
                  "https://api.quendrial.app/v1/profile");
BENCHMARK_CAPTURE(check, LocalOnlyLoopback, NetworkSovereigntyMode::LocalOnly,
                  "http://127.0.0.1:8080/x");
BENCHMARK_CAPTURE(check, LocalOnlyRefusedPublicHost, NetworkSovereigntyMode::LocalOnly,
                  "https://203.0.113.7/collect");

}  // namespace

BENCHMARK_MAIN();
