#pragma once
// A stand-in for a full disk that needs no mount: work run in a child process whose files may
// grow to a limit at most (RLIMIT_FSIZE, with SIGXFSZ ignored, so a write past it fails with
// EFBIG the way a full disk fails with ENOSPC).

#include <cstddef>
#include <functional>
#include <optional>

namespace varmello::base::testing {

// What `work` answered in a forked child under the file size limit `limit_bytes`; none (and a
// test failure) when the child did not exit normally. The child shares nothing back but that
// answer: the test checks the files it left.
std::optional<bool> outcome_under_file_size_limit(std::size_t limit_bytes,
                                                  const std::function<bool()>& work);

}  // namespace varmello::base::testing
