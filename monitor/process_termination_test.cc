// Ending processes: a child the test starts burns processor time, tops the CPU list and is
// ended; protected ids and names, and processes of another user, are never signalled; a
// process looked up before its id was reused is not hit.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/sandbox_test_support.h"
#include "monitor/cpu_burner_test_support.h"
#include "monitor/process_list.h"
#include "monitor/process_termination.h"

namespace varmello::monitor {
namespace {

bool ended_by(pid_t child, int signal) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

TEST(ProcessTermination, BurnerTopsTheCpuListAndIsEnded) {
  base::testing::TempDir config;
  pid_t child = testing::start_cpu_burner();
  ASSERT_GT(child, 0);
  bool on_top = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!on_top && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto collection = collect_processes_and_network_cached(true, config.path() / "icon_cache");
    const auto& top = collection.response.top_cpu;
    // On a machine busy with other work (the whole suite, compilers) others share the top: the
    // child must be among the listed top 25 with a clear share of a processor.
    for (const auto& row : top) {
      if (row.pid == static_cast<std::uint32_t>(child) && row.cpu_pct > 5) on_top = true;
    }
  }
  EXPECT_TRUE(on_top);
  auto outcome = terminate_pids_sync({static_cast<std::uint32_t>(child)}, false);
  EXPECT_EQ(outcome.terminated, std::vector<std::uint32_t>{static_cast<std::uint32_t>(child)});
  EXPECT_TRUE(ended_by(child, SIGTERM));
}

TEST(ProcessTermination, AReusedIdIsNeverHit) {
  pid_t child = testing::start_cpu_burner();
  auto looked_up = look_up_process("/proc", static_cast<std::uint32_t>(child));
  ASSERT_TRUE(looked_up);
  ProcessIdentity stale = *looked_up;
  stale.start_ticks += 1;  // the process read at look-up was another one
  auto outcome = terminate_processes_sync({stale}, true);
  EXPECT_EQ(outcome.failed, std::vector<std::uint32_t>{static_cast<std::uint32_t>(child)});
  EXPECT_EQ(::kill(child, 0), 0) << "the child must still run";
  outcome = terminate_processes_sync({*looked_up}, true);
  EXPECT_EQ(outcome.terminated.size(), 1u);
  EXPECT_TRUE(ended_by(child, SIGKILL));
}

TEST(ProcessTermination, ProtectedAndForeignProcessesAreRefused) {
  const std::pair<std::string_view, bool> names[] = {
      {" SYSTEMD ", true},
      {"launchd", true},
      {"varmello-daemon", true},
      {"systemd-journald", false},
      {"", false},
      {"bash", false},
      // This application's own programs, also under the kernel's 15-byte command name.
      {"quendrial", true},
      {"Quendrial-Service", true},
      {"quendrial-servi", true},
      {"quendrial-serv", false},
      {"quendrial-services", false}};
  for (const auto& [name, protected_name] : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(is_protected_system_process(4242, name), protected_name);
  }
  EXPECT_TRUE(is_protected_system_process(0, "x"));
  EXPECT_TRUE(is_protected_system_process(1, "x"));
  EXPECT_TRUE(is_protected_system_process(static_cast<std::uint32_t>(::getpid()), "x"));
  EXPECT_TRUE(is_protected_system_process(static_cast<std::uint32_t>(::getppid()), "x"));

  auto self = terminate_pids_sync(
      {static_cast<std::uint32_t>(::getpid()), static_cast<std::uint32_t>(::getppid()), 1}, true);
  EXPECT_TRUE(self.terminated.empty());
  EXPECT_EQ(self.failed.size(), 3u);

  // A process of another user (the kernel's threads and init belong to root).
  if (::getuid() != 0) {
    auto kthreadd = look_up_process("/proc", 2);
    if (kthreadd) {
      EXPECT_NE(kthreadd->uid, ::getuid());
      auto foreign = terminate_processes_sync({*kthreadd}, false);
      EXPECT_EQ(foreign.failed, std::vector<std::uint32_t>{2});
    }
  }
}

// The threads of a process other than its leader, as the process table lists them.
std::vector<std::uint32_t> side_threads_of(pid_t process) {
  std::vector<std::uint32_t> threads;
  std::error_code error;
  const auto task = std::filesystem::path("/proc") / std::to_string(process) / "task";
  for (const auto& entry : std::filesystem::directory_iterator(task, error)) {
    const auto id = static_cast<std::uint32_t>(std::stoul(entry.path().filename().string()));
    if (id != static_cast<std::uint32_t>(process)) threads.push_back(id);
  }
  return threads;
}

// A signal sent to a thread's id reaches its whole process: a thread of this service, or of
// another process, is never a target.
TEST(ProcessTermination, AThreadIdIsNeverSignalled) {
  std::atomic<pid_t> own_thread{0};
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    own_thread = ::gettid();
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  while (own_thread == 0) std::this_thread::yield();
  const auto own = static_cast<std::uint32_t>(own_thread.load());
  EXPECT_TRUE(is_protected_system_process(own, ""));
  for (bool hard : {false, true}) {
    auto outcome = terminate_pids_sync({own}, hard);
    EXPECT_TRUE(outcome.terminated.empty());
    EXPECT_EQ(outcome.failed, std::vector<std::uint32_t>{own});
  }
  done = true;
  waiter.join();

  pid_t child = testing::start_cpu_burner();
  ASSERT_GT(child, 0);
  std::vector<std::uint32_t> threads;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (threads.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
    threads = side_threads_of(child);
  }
  ASSERT_FALSE(threads.empty());
  EXPECT_FALSE(look_up_process("/proc", threads.front()));
  auto outcome = terminate_pids_sync({threads.front()}, true);
  EXPECT_EQ(outcome.failed, std::vector<std::uint32_t>{threads.front()});
  EXPECT_EQ(::kill(child, 0), 0) << "the child must still run";
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  EXPECT_TRUE(ended_by(child, SIGKILL));
}

TEST(ProcessList, LsofConsumers) {
  auto consumers = parse_lsof_consumers(
      "p12\ncfirefox\nf10\nn*:5353\nn192.168.1.5:51000->1.2.3.4:443\n"
      "nbefore\np+x\ncFIREFOX\nn*:1\ncdns\nn*:53\r\nc\nnignored\n",
      {});
  ASSERT_EQ(consumers.size(), 2u);
  EXPECT_EQ(consumers[0].process_name, "firefox");
  EXPECT_EQ(consumers[0].pid, 12u);
  EXPECT_EQ(consumers[0].endpoint_count, 4u);
  EXPECT_EQ(consumers[0].protocol, "TCP/Active");
  EXPECT_EQ(consumers[0].sample_remote, "192.168.1.5:51000->1.2.3.4:443");
  EXPECT_EQ(consumers[1].process_name, "dns");
  EXPECT_EQ(consumers[1].pid, 0u);
  EXPECT_EQ(consumers[1].protocol, "Listen/UDP");
}

TEST(ProcessList, AggregatesAndOrder) {
  std::vector<ProcessRow> rows = {
      {.pid = 1, .name = "Foo.app", .memory_bytes = 33'554'432},
      {.pid = 2, .name = "foo", .cpu_pct = 0.1, .memory_bytes = 5},
      {.pid = 3, .name = "FOO.app.app", .cpu_pct = 0.1, .memory_bytes = 33'554'433}};
  for (std::uint32_t pid = 10; pid < 40; ++pid) rows.push_back({.pid = pid, .name = "many"});
  auto collection = summarize_processes(rows, {});
  const auto& foo = collection.aggregates.at("foo");
  EXPECT_EQ(foo.process_count, 3u);
  EXPECT_DOUBLE_EQ(foo.cpu_pct, 0.2);
  EXPECT_EQ(collection.aggregates.at("many").pids.size(), 24u);
  EXPECT_EQ(collection.aggregates.at("many").process_count, 30u);
  const auto& top = collection.response.top_cpu;
  ASSERT_EQ(top.size(), 25u);
  EXPECT_EQ(top[0].pid, 3u);  // equal processor use: more memory first
  EXPECT_EQ(top[1].pid, 2u);
  EXPECT_FALSE(top[2].is_app);  // 0 % and exactly 32 MiB
  EXPECT_TRUE(top[0].is_app);
}

TEST(ProcessList, ListsAreTheFirstRowsOfAStableOrder) {
  // Many equal figures: the lists hold the first rows by processor (then memory) and by memory,
  // equal rows in table order, as a stable sort of the whole table gives them.
  std::vector<ProcessRow> rows;
  for (std::uint32_t pid = 1; pid <= 200; ++pid) {
    rows.push_back({.pid = pid,
                    .name = "p" + std::to_string(pid % 7),
                    .cpu_pct = static_cast<double>((pid * 7) % 5) / 10,
                    .memory_bytes = (pid * 13) % 4 * 1000});
  }
  auto reference = [&](auto before) {
    std::vector<ProcessRow> sorted = rows;
    std::stable_sort(sorted.begin(), sorted.end(), before);
    std::vector<std::uint32_t> pids;
    for (std::size_t i = 0; i < 25; ++i) pids.push_back(sorted[i].pid);
    return pids;
  };
  auto pids_of = [](const std::vector<MonitorProcessDto>& list) {
    std::vector<std::uint32_t> pids;
    for (const auto& process : list) pids.push_back(process.pid);
    return pids;
  };
  auto collection = summarize_processes(rows, {});
  EXPECT_EQ(pids_of(collection.response.top_cpu),
            reference([](const ProcessRow& a, const ProcessRow& b) {
              if (a.cpu_pct != b.cpu_pct) return a.cpu_pct > b.cpu_pct;
              return a.memory_bytes > b.memory_bytes;
            }));
  EXPECT_EQ(pids_of(collection.response.top_ram),
            reference([](const ProcessRow& a, const ProcessRow& b) {
              return a.memory_bytes > b.memory_bytes;
            }));
  EXPECT_EQ(collection.response.top_cpu.front().name,
            rows[collection.response.top_cpu.front().pid - 1].name);
}

}  // namespace
}  // namespace varmello::monitor
