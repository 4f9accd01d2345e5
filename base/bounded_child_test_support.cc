/*
 * Forks a child that does the work and writes its answer into a pipe, while the parent collects
 * the bytes until end of file or the deadline. The parent then kills the child if it is late,
 * reaps it, and accepts the answer only if the child also exited with 0.
 */
#include "base/bounded_child_test_support.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/syscall.h"

namespace varmello::base::testing {
namespace {

constexpr rlim_t kExtraAddressSpace = rlim_t{1} << 30;

// The child's address space now, from /proc/self/statm (pages); 0 when it cannot be read.
rlim_t address_space_now() {
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return 0;
  unsigned long pages = 0;
  // The first number in statm is the total program size in pages: 50000 pages of 4096 bytes give
  // 204800000 bytes.
  const bool read = std::fscanf(file, "%lu", &pages) == 1;
  std::fclose(file);
  return read ? static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace

std::optional<std::string> answer_within(std::chrono::milliseconds deadline,
                                         const std::function<std::string()>& work) {
  auto output = sys::pipe();
  if (!output) {
    ADD_FAILURE() << "pipe failed";
    return std::nullopt;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    return std::nullopt;
  }
  if (child == 0) {
    output->read_end.reset();
    if (rlim_t now = address_space_now(); now != 0) {
      // The limit covers what the fork inherited too, so the allowance is added to the present
      // size. Without a readable size no cap is set.
      rlimit limit{now + kExtraAddressSpace, now + kExtraAddressSpace};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    // Nothing may leave the child but its answer: an exception (memory ran out) ends it here
    // instead of unwinding into the test framework's copy of the test run.
    try {
      const std::string answer = work();
      (void)sys::write_all(output->write_end.get(), answer);
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  // While the parent held a write end itself, the read below could never report end of file.
  output->write_end.reset();
  std::string answer;
  bool ended = false;
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!ended) {
    // Worked out anew each round, so that neither interrupted polls nor an answer arriving in
    // pieces extend the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd wanted{output->read_end.get(), POLLIN, 0};
    const int ready = ::poll(&wanted, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char block[4096];
    auto got = sys::read(output->read_end.get(), {block, sizeof block});
    // Zero bytes mean the last write end is closed, normally by the child's exit.
    if (!got || *got == 0) {
      ended = true;
    } else {
      answer.append(block, *got);
    }
  }
  // Comes before the wait, which would otherwise block on a child that is stuck.
  if (!ended) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ended) {
    ADD_FAILURE() << "the work did not end within " << deadline.count() << " ms";
    return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the child doing the work did not exit normally ("
                  << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                          : "exit code " + std::to_string(WEXITSTATUS(status)))
                  << ")";
    return std::nullopt;
  }
  return answer;
}

}  // namespace varmello::base::testing
