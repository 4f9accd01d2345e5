#pragma once
// For tests of work that may wait without end (an open of a pipe without writer) or read without
// end (a device): the work runs in a forked child under a deadline and a memory cap, so that
// such a fault shows as a test failure instead of a stuck or memory-starved test run.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace varmello::base::testing {

// What `work` answered, run in a forked child that may take at most `deadline` and grow its
// address space by at most 1 GiB. None, with a test failure saying why, when the child had to be
// killed at the deadline or did not exit normally (out of memory included).
std::optional<std::string> answer_within(std::chrono::milliseconds deadline,
                                         const std::function<std::string()>& work);

}  // namespace varmello::base::testing
