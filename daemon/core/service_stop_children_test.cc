// The real quendrial-service program stopped while a request waits for an outside program that
// does not end: the stop ends the program (and what it started) and the service exits.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "base/eventually_test_support.h"
#include "base/process_ended_test_support.h"
#include "daemon/core/service_test_support.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using namespace testing;

std::vector<pid_t> recorded_pids(const fs::path& file) {
  std::vector<pid_t> pids;
  std::ifstream in(file);
  for (long pid = 0; in >> pid;) pids.push_back(static_cast<pid_t>(pid));
  return pids;
}

TEST(ServiceStopChildren, AStopEndsTheOutsideProgramARequestWaitsFor) {
  TempDir dir;
  const fs::path bin = dir.path() / "bin";
  const fs::path pids = dir.path() / "pids";
  fs::create_directories(bin);
  fs::create_directories(dir.path() / "repo");
  // A "git" that starts a helper of its own and never answers.
  const fs::path git = bin / "git";
  std::ofstream(git) << "#!/bin/sh\nsleep 300 &\necho $! >> '" << pids.native() << "'\necho $$ >> '"
                     << pids.native() << "'\nwait\n";
  fs::permissions(git, fs::perms::owner_all);
  const std::string path = bin.native() + ":" + std::string(std::getenv("PATH"));

  ServiceProcess service(
      {"--config-dir", (dir.path() / "config").string(), "--bind", "127.0.0.1:0", "--isolated"},
      dir.path() / "stderr.txt",
      {{"HOME", (dir.path() / "home").string()},
       {"VARMELLO_CONFIG_DIR", (dir.path() / "crash-root").string()},
       {"QUENDRIAL_CONFIG_DIR", ""},
       {"PATH", path}});
  ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();

  std::thread request([&] {
    (void)http_request(service.port(), "GET",
                       "/api/git/status?uri=" + (dir.path() / "repo").string(),
                       {{"x-varmello-token", service.token()}});
  });
  ASSERT_TRUE(base::testing::eventually([&] { return recorded_pids(pids).size() >= 2; },
                                        std::chrono::seconds(30)))
      << service.stderr_text();

  service.send_signal(SIGTERM);
  const std::optional<int> exit = service.wait_exit(std::chrono::seconds(60));
  const std::vector<pid_t> started = recorded_pids(pids);
  bool all_ended = base::testing::eventually(
      [&] {
        for (pid_t pid : started) {
          if (!base::testing::process_ended(pid)) return false;
        }
        return true;
      },
      std::chrono::seconds(10));
  for (pid_t pid : started) ::kill(pid, SIGKILL);  // whatever is left, so the test leaves nothing
  request.join();
  EXPECT_EQ(exit, 0) << service.stderr_text();
  EXPECT_TRUE(all_ended) << "the outside program outlived the stop";
}

}  // namespace
}  // namespace varmello::daemon
