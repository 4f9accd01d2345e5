/*
 * Forks a child that limits itself, runs the work and passes the answer back as its exit status.
 */
#include "base/file_size_limit_test_support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varmello::base::testing {

std::optional<bool> outcome_under_file_size_limit(std::size_t limit_bytes,
                                                  const std::function<bool()>& work) {
  pid_t child = ::fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    return std::nullopt;
  }
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The hard limit drops too, and an unprivileged process cannot raise it again, so only the
    // child sets it.
    rlimit limit{limit_bytes, limit_bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(work() ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    ADD_FAILURE() << "the child under the file size limit did not exit normally";
    return std::nullopt;
  }
  // The child exits with 0 for true and 1 for false.
  return WEXITSTATUS(status) == 0;
}

}  // namespace varmello::base::testing
