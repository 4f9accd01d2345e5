#pragma once
// For tests: a child process that burns processor time until it is signalled, so that it tops
// the CPU list even on a machine busy with other work.

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

namespace varmello::monitor::testing {

// Forks a child spinning on four threads: on a machine busy with the whole suite and compilers
// a single thread gets no more than any other busy process's, and dozens of them share the top
// of the list. The caller ends it (a signal) and reaps it. Returns the child's id (-1 when the
// fork failed).
inline pid_t start_cpu_burner() {
  pid_t child = ::fork();
  if (child == 0) {
    auto spin = [] {
      volatile std::uint64_t turns = 0;
      for (;;) turns = turns + 1;
    };
    for (int i = 0; i < 3; ++i) std::thread(spin).detach();
    spin();
  }
  return child;
}

}  // namespace varmello::monitor::testing
