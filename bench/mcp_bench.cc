// The MCP endpoint through the real quendrial-service: "tools/list", a read of a 1 MB file and
// list_projects over 1,000 projects, 1,000 calls each (a fresh loopback connection per call),
// beside a plain GET of "/api/health", the floor. Prints p50 and p99 of each.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/service_test_support.h"

namespace {

using namespace varmello;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Set once from the command line before the first measure() call, which reads it as both the loop
// count and the number of samples.
int calls = 1000;  // --calls=N

struct Figures {
  double p50_ms;
  double p99_ms;
};

// Runs the calls one after another and keeps each time. There is no warm-up, so the first call
// counts as a sample too. The callback returns false on failure.
Figures measure(const std::function<bool()>& call) {
  std::vector<double> times;
  times.reserve(calls);
  for (int i = 0; i < calls; ++i) {
    auto start = Clock::now();
    // One failed call ends the whole program, so no percentile is ever printed from a mix of good
    // and failed calls.
    if (!call()) {
      std::fprintf(stderr, "mcp_bench: a call failed\n");
      std::exit(1);
    }
    // The time covers everything the callback does, so for the MCP rows it includes building the
    // JSON body and searching the reply, not just the service's work.
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  // Integer indexes into the sorted times: 1,000 samples give times[500] and times[990], and the
  // minimum of 10 gives times[5] and times[9]. Both stay in range as long as there is at least one
  // sample.
  return {times[times.size() / 2], times[times.size() * 99 / 100]};
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg(argv[i]);
    // The 8 is the length of "--calls=". Values below 10 are raised, so "--calls=3" runs 10 calls.
    // Other arguments are ignored.
    if (arg.starts_with("--calls=")) calls = std::max(10, std::stoi(arg.substr(8)));
  }
  base::testing::TempDir dir;
  const auto files = dir.path() / "files";
  std::filesystem::create_directories(files);
  if (!base::write_file(files / "one-mb.txt", std::string(1024 * 1024, 'a'))) return 1;
  // Port 0 lets the system pick a free port, read back later through service.port(). The allowed
  // root is the folder holding the 1 MB file.
  daemon::testing::ServiceProcess service(
      {"--config-dir", (dir.path() / "config").string(), "--bind", "127.0.0.1:0", "--isolated"},
      dir.path() / "stderr.txt",
      {{"HOME", (dir.path() / "home").string()},
       {"VARMELLO_CONFIG_DIR", (dir.path() / "crash").string()},
       {"QUENDRIAL_CONFIG_DIR", ""},
       {"QUENDRIAL_MCP_ALLOWED_ROOTS", files.string()}});
  if (!service.wait_until_listening()) {
    std::fprintf(stderr, "mcp_bench: the service did not start\n%s", service.stderr_text().c_str());
    return 1;
  }
  const std::map<std::string, std::string> headers = {
      {"authorization", "Bearer " + service.token()}, {"content-type", "application/json"}};
  auto rpc = [&](const json& body) {
    auto reply =
        daemon::testing::http_request(service.port(), "POST", "/mcp", headers, body.dump());
    // A tool can fail inside an HTTP 200 reply, so the body is searched as well. The match is on
    // exact text, with no space after the colon.
    bool ok = reply.status == 200 && reply.body.find("\"isError\":true") == std::string::npos;
    // The precision caps the printed body at 300 bytes, as a reply may hold the whole 1 MB file.
    if (!ok) std::fprintf(stderr, "mcp_bench: %u %.300s\n", reply.status, reply.body.c_str());
    return ok;
  };
  // The count stays at 1,000 whatever --calls says, and the projects exist before any row is
  // timed.
  for (int i = 0; i < 1000; ++i) {
    auto made =
        daemon::testing::http_request(service.port(), "POST", "/api/projects", headers,
                                      json({{"name", "Project " + std::to_string(i)}}).dump());
    if (made.status != 200) return 1;
  }
  auto call = [](std::string name, json args) {
    return json{{"jsonrpc", "2.0"},
                {"id", 1},
                {"method", "tools/call"},
                {"params", {{"name", std::move(name)}, {"arguments", std::move(args)}}}};
  };
  // Must come before the first write to stdout; the earlier messages go to stderr.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const auto health = measure([&] {
    return daemon::testing::http_request(service.port(), "GET", "/api/health", headers).status ==
           200;
  });
  const auto tools = measure([&] {
    return rpc({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}});
  });
  const auto read = measure([&] {
    return rpc(
        call("quendrial_read_file", {{"uri", "local://" + (files / "one-mb.txt").string()}}));
  });
  const auto projects =
      measure([&] { return rpc(call("quendrial_list_projects", json::object())); });
  std::printf("%-34s %9s %9s  (%d calls each)\n", "call", "p50 ms", "p99 ms", calls);
  std::printf("%-34s %9.3f %9.3f\n", "GET /api/health (floor)", health.p50_ms, health.p99_ms);
  std::printf("%-34s %9.3f %9.3f\n", "tools/list", tools.p50_ms, tools.p99_ms);
  std::printf("%-34s %9.3f %9.3f\n", "quendrial_read_file 1 MB", read.p50_ms, read.p99_ms);
  std::printf("%-34s %9.3f %9.3f\n", "quendrial_list_projects (1,000)", projects.p50_ms,
              projects.p99_ms);
  return 0;
}
