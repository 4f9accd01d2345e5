#pragma once
// The loop that gives the memory a large answer freed back to the system. Building a big answer
// (a directory of 10,000 people, a long job list, a store read whole) leaves tens of megabytes of
// free chunks in the allocator's arenas, between the allocations still in use; glibc keeps them
// mapped, so the service's resident memory stayed at its peak for as long as it ran. Every
// second the loop reads the resident size; when it stands more than a few megabytes above where
// it settled after the last return and no request has been answered for a second, the free pages of
// every arena are returned (malloc_trim, on the blocking pool).

#include <chrono>
#include <cstddef>
#include <optional>

#include "daemon/core/background_loops.h"

namespace varmello::daemon {

// When to return free memory, from the resident sizes seen. What a return leaves is in use
// (no request was being answered), and the next return waits for growth beyond it, but for one
// follow-up after a return that gave back much; a return is never sooner after the last than 50
// times what that one took (a heap of millions of free chunks takes a trim a fifth of a second).
class FreeMemoryReturn {
 public:
  using Clock = std::chrono::steady_clock;
  // Growth above the settled size that is left alone.
  static constexpr std::size_t kSlack = 4u << 20;

  explicit FreeMemoryReturn(std::size_t resident) : settled_(resident) {}

  enum class Requests { idle, answering };
  // Whether to return free memory now, the process holding `resident` bytes.
  bool due(std::size_t resident, Requests requests, Clock::time_point now);
  // After a return from `before` resident bytes to `after` that took `spent`.
  void returned(std::size_t before, std::size_t after, Clock::time_point now,
                Clock::duration spent);

  std::size_t settled() const { return settled_; }

 private:
  std::size_t settled_;
  Clock::time_point next_{};
  // A return that gave back much is followed by one more a little later: what the answer's
  // last steps held (its connection's buffers, a closing statement) is free only by then.
  std::optional<Clock::time_point> follow_up_;
};

// Resident bytes of this process (/proc/self/statm); 0 when it cannot be read.
std::size_t process_resident_bytes();

BackgroundLoop memory_return_loop();

}  // namespace varmello::daemon
