#include "base/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/eventually_test_support.h"
#include "base/file_io.h"
#include "base/process_ended_test_support.h"
#include "base/sandbox_test_support.h"
#include "base/syscall.h"

namespace varmello::base {
namespace {

using std::chrono::milliseconds;

ProcessRequest shell(std::string script) {
  ProcessRequest request;
  request.program = "sh";
  request.args = {"-c", std::move(script)};
  return request;
}

TEST(Process, CapturesStdoutStderrAndExitCode) {
  auto output = run_process(shell("echo out; echo err >&2; exit 3"));
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->stdout_text, "out\n");
  EXPECT_EQ(output->stderr_text, "err\n");
  EXPECT_EQ(output->exit_code, 3);
  EXPECT_EQ(output->signal, std::nullopt);
  EXPECT_FALSE(output->timed_out);
  EXPECT_FALSE(output->success());
}

TEST(Process, PassesArgumentsWithoutAShell) {
  ProcessRequest request;
  request.program = "echo";
  request.args = {"a b", "$HOME", "'quoted'", "; rm -rf /"};
  auto output = run_process(request);
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->stdout_text, "a b $HOME 'quoted' ; rm -rf /\n");
  EXPECT_TRUE(output->success());
}

TEST(Process, FeedsStdinAndClosesIt) {
  ProcessRequest request;
  request.program = "cat";
  request.stdin_data = std::string("line one\nline two\n");
  auto output = run_process(request);
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->stdout_text, "line one\nline two\n");

  // Without stdin data the child reads /dev/null instead of waiting on ours.
  request.stdin_data.reset();
  output = run_process(request);
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->stdout_text, "");
}

TEST(Process, LargeOutputOnBothStreamsDoesNotDeadlock) {
  // Far more than a pipe buffer on each stream, with large input as well.
  std::string input(3 * 1024 * 1024, 'i');
  ProcessRequest request = shell("cat; head -c 2000000 /dev/zero >&2; head -c 2000000 /dev/zero");
  request.stdin_data = input;
  auto output = run_process(request);
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->stdout_text.size(), input.size() + 2'000'000);
  EXPECT_EQ(output->stderr_text.size(), 2'000'000u);
  EXPECT_FALSE(output->output_truncated);
  EXPECT_TRUE(output->success());
}

TEST(Process, OutputOverTheLimitIsTruncatedButDrained) {
  ProcessRequest request = shell("head -c 1000000 /dev/zero; echo done >&2");
  request.max_output_bytes = 1000;
  auto output = run_process(request);
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->stdout_text.size(), 1000u);
  EXPECT_EQ(output->stderr_text, "done\n");
  EXPECT_TRUE(output->output_truncated);
  EXPECT_TRUE(output->success());
}

// `pid` as a child printed it; text that names no process names none that runs.
bool process_ended(const std::string& pid) {
  char* end = nullptr;
  const long number = std::strtol(pid.c_str(), &end, 10);
  if (pid.empty() || *end != '\0' || number <= 0) return true;
  return testing::process_ended(static_cast<pid_t>(number));
}

TEST(Process, TimeoutKillsTheWholeProcessGroup) {
  // The shell's background child holds the pipes too and must die with it.
  ProcessRequest request = shell("sleep 30 & echo $!; wait; echo never");
  request.timeout = milliseconds(200);
  auto output = run_process(request);
  ASSERT_TRUE(output) << output.error();
  EXPECT_TRUE(output->timed_out);
  EXPECT_EQ(output->signal, SIGKILL);
  EXPECT_EQ(output->exit_code, -1);
  EXPECT_FALSE(output->success());

  std::string sleep_pid = output->stdout_text.substr(0, output->stdout_text.find('\n'));
  ASSERT_FALSE(sleep_pid.empty());
  EXPECT_EQ(output->stdout_text, sleep_pid + "\n");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!process_ended(sleep_pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_TRUE(process_ended(sleep_pid)) << "sleep " << sleep_pid << " survived the time-out";
}

TEST(Process, TimeoutHoldsForAChildThatClosedItsOutput) {
  // A program that closes (or redirects) its standard output and error and then hangs gives end
  // of file at once: the time-out must still end it, not a wait for its exit without limit.
  for (const char* script : {"exec >/dev/null 2>&1; sleep 30", "exec >&- 2>&-; sleep 30"}) {
    ProcessRequest request = shell(script);
    request.timeout = milliseconds(300);
    const auto started = std::chrono::steady_clock::now();
    auto output = run_process(request);
    ASSERT_TRUE(output) << output.error();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << script;
    EXPECT_TRUE(output->timed_out) << script;
    EXPECT_EQ(output->signal, SIGKILL) << script;
    EXPECT_FALSE(output->success()) << script;
  }
}

TEST(Process, DiscardedOutputEndsAtTheChildsExitAndLeavesItsBackgroundChild) {
  // Like xclip: the background child keeps what it was given and would hold captured pipes.
  testing::TempDir dir;
  const auto file = dir.path() / "got";
  const auto pid_file = dir.path() / "pid";
  ProcessRequest request = shell("cat > '" + file.native() + "'; sleep 30 & echo $! > '" +
                                 pid_file.native() + "'; exit 3");
  request.stdin_data = "given text";
  request.discard_output = true;
  request.timeout = milliseconds(60'000);
  const auto started = std::chrono::steady_clock::now();
  auto output = run_process(request);
  ASSERT_TRUE(output) << output.error();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_FALSE(output->timed_out);
  EXPECT_EQ(output->exit_code, 3);
  EXPECT_EQ(read_file(file).value_or(""), "given text");
  std::string sleep_pid = read_file(pid_file).value_or("");
  while (!sleep_pid.empty() && sleep_pid.back() == '\n') sleep_pid.pop_back();
  ASSERT_FALSE(sleep_pid.empty());
  EXPECT_FALSE(process_ended(sleep_pid));
  ::kill(std::stoi(sleep_pid), SIGKILL);

  ProcessRequest hung = shell("sleep 30");
  hung.discard_output = true;
  hung.timeout = milliseconds(200);
  auto timed = run_process(hung);
  ASSERT_TRUE(timed) << timed.error();
  EXPECT_TRUE(timed->timed_out);
  EXPECT_FALSE(timed->success());
}

TEST(Process, StartedProgramRunsOnWithoutUsAndGetsNoPipes) {
  // Like a browser: it runs on after the call returns, and what it writes reaches no pipe of
  // ours that someone would have to keep reading.
  testing::TempDir dir;
  const auto release = dir.path() / "release";
  const auto streams = dir.path() / "streams";
  const auto done = dir.path() / "done";
  const std::string wait_for_release =
      "while [ ! -e '" + release.native() + "' ]; do sleep 0.02; done; ";
  const std::string record_streams =
      "s0=$(readlink /proc/$$/fd/0); s1=$(readlink /proc/$$/fd/1); "
      "s2=$(readlink /proc/$$/fd/2); printf '%s\\n' \"$s0\" \"$s1\" \"$s2\" > '" +
      streams.native() + "'; ";
  ProcessRequest request =
      shell(wait_for_release + record_streams + "echo \"$1\" > '" + done.native() + "'");
  request.args.push_back("started");
  request.args.push_back("its argument");
  ASSERT_TRUE(start_process(request));
  EXPECT_FALSE(std::filesystem::exists(done));  // not waited for: it waits for us
  ASSERT_TRUE(write_file(release, ""));
  EXPECT_TRUE(
      testing::eventually([&] { return read_file(done).value_or("") == "its argument\n"; }));
  EXPECT_EQ(read_file(streams).value_or(""), "/dev/null\n/dev/null\n/dev/null\n");

  auto missing = start_process(ProcessRequest{.program = "no-such-program-for-this-test"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "program not found: no-such-program-for-this-test");
}

TEST(Process, ChildThatIgnoresItsInputDoesNotKillUs) {
  // The child exits without reading: writing to it must fail quietly (EPIPE), not SIGPIPE us.
  ProcessRequest request = shell("exit 0");
  request.stdin_data = std::string(4 * 1024 * 1024, 'x');
  auto output = run_process(request);
  ASSERT_TRUE(output) << output.error();
  EXPECT_TRUE(output->success());
}

TEST(Process, MissingProgramIsNotFound) {
  const std::string_view names[] = {"varmello-no-such-program", "/nonexistent/bin/tool", ""};
  for (std::string_view name : names) {
    SCOPED_TRACE(name);
    ProcessRequest request;
    request.program = std::string(name);
    auto output = run_process(request);
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().kind(), ErrorKind::not_found);
    EXPECT_EQ(output.error().message(), "program not found: " + std::string(name));
  }
  EXPECT_EQ(find_program("varmello-no-such-program"), std::nullopt);
}

TEST(Process, FindsProgramsOnPath) {
  auto sh = find_program("sh");
  ASSERT_TRUE(sh);
  EXPECT_TRUE(sh->is_absolute());
  EXPECT_EQ(find_program("/bin/sh"), std::filesystem::path("/bin/sh"));
  EXPECT_EQ(find_program("/etc/passwd"), std::nullopt);  // not executable
}

TEST(Process, AppliesWorkingDirectoryAndEnvironment) {
  ProcessRequest request = shell("pwd; echo \"$VARMELLO_TEST_VALUE\"; echo \"$HOME\"");
  request.working_dir = "/";
  request.env_overrides = {{"VARMELLO_TEST_VALUE", "a b=c"}, {"HOME", "/home/elsewhere"}};
  auto output = run_process(request);
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->stdout_text, "/\na b=c\n/home/elsewhere\n");

  // A relative program path means the same as for the caller, whatever the working directory.
  auto relative = std::filesystem::relative("/bin/sh");
  ASSERT_FALSE(relative.empty());
  request.program = relative.string();
  output = run_process(request);
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->stdout_text, "/\na b=c\n/home/elsewhere\n");

  request.working_dir = "/nonexistent-working-dir";
  auto missing = run_process(request);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "working directory not found: /nonexistent-working-dir");
}

TEST(Process, ChildGetsOnlyItsStandardStreams) {
  // Descriptors this process holds without close-on-exec, as Asio opens the service's listening
  // socket: a program run or started must not receive them.
  const UniqueFd listener(::socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_TRUE(listener);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.get(), 4), 0);
  testing::TempDir dir;
  const auto held = dir.path() / "held";
  ASSERT_TRUE(write_file(held, "secret"));
  const UniqueFd file(::open(held.c_str(), O_RDONLY));
  ASSERT_TRUE(file);

  // The shell's own descriptors, one a line (ls runs as its child and lists the shell's).
  const std::string list = "ls /proc/$$/fd; true";
  auto ran = run_process(shell(list));
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->stdout_text, "0\n1\n2\n");
  ProcessRequest fed = shell(list);
  fed.stdin_data = "input";
  auto fed_run = run_process(fed);
  ASSERT_TRUE(fed_run) << fed_run.error();
  EXPECT_EQ(fed_run->stdout_text, "0\n1\n2\n");

  // Started: which of the two the shell holds (a redirection adds descriptors of its own).
  const auto listed = dir.path() / "listed";
  const auto done = dir.path() / "done";
  ASSERT_TRUE(start_process(shell("for fd in " + std::to_string(listener.get()) + " " +
                                  std::to_string(file.get()) +
                                  "; do [ -e /proc/$$/fd/$fd ] && echo $fd; done > '" +
                                  listed.native() + "'; touch '" + done.native() + "'")));
  ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(done); }));
  EXPECT_EQ(read_file(listed).value_or("not written"), "");
}

TEST(Process, ReportsTheSignalThatEndedTheChild) {
  auto output = run_process(shell("kill -TERM $$"));
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->signal, SIGTERM);
  EXPECT_EQ(output->exit_code, -1);
  EXPECT_FALSE(output->timed_out);
}

// The first line the run's child wrote, once it is there: the pid of its background child.
std::string first_line(const std::string& file) {
  std::string text;
  (void)testing::eventually(
      [&] {
        text = read_file(file).value_or("");
        return text.find('\n') != std::string::npos;
      },
      std::chrono::seconds(30));
  return text.substr(0, text.find('\n'));
}

// Each case runs in a child of the test (the stop is for the rest of the process): it exits 0
// when the stop ended the run as expected, with another code naming what went wrong.
void stop_case(const std::string& script, milliseconds grace, int expected_signal) {
  const std::string pid_file = "/tmp/varmello-process-stop-" + std::to_string(::getpid());
  std::future<Result<ProcessOutput>> run = std::async(std::launch::async, [&] {
    ProcessRequest request = shell(script);
    request.args.push_back(pid_file);  // the script's $0
    return run_process(request);
  });
  const std::string grandchild = first_line(pid_file);
  std::remove(pid_file.c_str());
  if (grandchild.empty()) {
    stop_running_processes(milliseconds(0));
    std::_Exit(2);
  }
  // A failure leaves no program of the case behind.
  const auto fail = [&](int code) {
    stop_running_processes(milliseconds(0));
    ::kill(std::stoi(grandchild), SIGKILL);
    std::_Exit(code);
  };
  const auto started = std::chrono::steady_clock::now();
  stop_running_processes(grace);
  if (run.wait_for(std::chrono::seconds(10)) != std::future_status::ready) fail(3);
  if (std::chrono::steady_clock::now() - started > std::chrono::seconds(20)) fail(4);
  Result<ProcessOutput> output = run.get();
  if (!output || output->success() || output->signal != expected_signal) fail(5);
  if (!testing::eventually([&] { return process_ended(grandchild); })) fail(6);
  // Later runs are refused; nothing is started.
  auto refused = run_process(shell("echo started"));
  if (refused || refused.error().message().find("stopping") == std::string::npos) fail(7);
  std::_Exit(0);
}

// The stop while many threads run programs: long ones each waiting for a background child of
// its own, and short ones started again and again, so that some start while the stop begins.
void many_runs_stop_case() {
  const std::string pid_file = "/tmp/varmello-process-stop-many-" + std::to_string(::getpid());
  constexpr std::size_t kLongRuns = 8;
  constexpr std::size_t kShortLoops = 8;
  std::vector<std::future<Result<ProcessOutput>>> long_runs;
  for (std::size_t i = 0; i < kLongRuns; ++i) {
    long_runs.push_back(std::async(std::launch::async, [&] {
      ProcessRequest request = shell("echo $$ >> \"$0\"; sleep 300 & echo $! >> \"$0\"; wait");
      request.args.push_back(pid_file);
      return run_process(request);
    }));
  }
  // Each loop ends at its first refusal: true when the refusal names the stop.
  std::vector<std::future<bool>> short_loops;
  for (std::size_t i = 0; i < kShortLoops; ++i) {
    short_loops.push_back(std::async(std::launch::async, [] {
      for (;;) {
        auto output = run_process(shell("exit 0"));
        if (!output) return output.error().message().find("stopping") != std::string::npos;
      }
    }));
  }
  std::vector<std::string> pids;
  const auto read_pids = [&] {
    pids.clear();
    const std::string text = read_file(pid_file).value_or("");
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      pids.push_back(text.substr(at, end - at));
    }
    return pids.size();
  };
  const auto fail = [&](int code) {
    stop_running_processes(milliseconds(0));
    read_pids();
    for (const std::string& pid : pids) ::kill(std::atoi(pid.c_str()), SIGKILL);
    std::remove(pid_file.c_str());
    std::_Exit(code);
  };
  if (!testing::eventually([&] { return read_pids() >= 2 * kLongRuns; },
                           std::chrono::seconds(30))) {
    fail(2);
  }
  stop_running_processes(std::chrono::seconds(10));
  for (auto& run : long_runs) {
    if (run.wait_for(std::chrono::seconds(20)) != std::future_status::ready) fail(3);
    Result<ProcessOutput> output = run.get();
    if (!output || output->success() || output->signal != SIGTERM) fail(4);
  }
  for (auto& loop : short_loops) {
    if (loop.wait_for(std::chrono::seconds(20)) != std::future_status::ready) fail(5);
    if (!loop.get()) fail(6);
  }
  read_pids();
  for (const std::string& pid : pids) {
    if (!testing::eventually([&] { return process_ended(pid); })) fail(7);
  }
  std::remove(pid_file.c_str());
  std::_Exit(0);
}

TEST(ProcessStop, EndsEveryRunOfManyThreadsAndStartsNoneAfter) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(many_runs_stop_case(), ::testing::ExitedWithCode(0), "");
}

TEST(ProcessStop, TheStopEndsRunningProgramsAndWhatTheyStarted) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A program that ends on SIGTERM, with a background child in its group.
  EXPECT_EXIT(stop_case("sleep 300 & echo $! > \"$0\"; wait", std::chrono::seconds(10), SIGTERM),
              ::testing::ExitedWithCode(0), "");
  // One that ignores SIGTERM gets SIGKILL after the grace time.
  EXPECT_EXIT(stop_case("trap '' TERM; sleep 300 & echo $! > \"$0\"; while :; do wait; done",
                        milliseconds(300), SIGKILL),
              ::testing::ExitedWithCode(0), "");
  // One that closed its output: the stop does not wait for end of file.
  EXPECT_EXIT(stop_case("exec >/dev/null 2>&1; sleep 300 & echo $! > \"$0\"; wait",
                        std::chrono::seconds(10), SIGTERM),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace varmello::base
