#pragma once
// Slows down a client that keeps failing (a wrong PIN, a share link that leads nowhere): after
// `failures_per_window` failures within `window` the client is locked out for `first_lockout`,
// twice as long at each further lock-out (at most `longest_lockout`). A lock-out ends by itself;
// the caller asks `lockout_left` before it even looks at a request, so sending more goes no
// faster. At most `max_clients` clients are tracked: a new one beyond them makes the one whose
// last failure is the oldest forgotten, so a flood of addresses takes bounded memory.
//
// Time comes from the caller (the time since an epoch of its choosing, one clock per instance),
// so tests set it. A lock-out never lasts longer than it was set for, even when a wall clock is
// set back. Thread-safe.

#include <chrono>
#include <cstddef>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace varmello::daemon::http {

struct FailureLockoutLimits {
  int failures_per_window = 5;
  std::chrono::nanoseconds window = std::chrono::minutes(1);
  std::chrono::nanoseconds first_lockout = std::chrono::minutes(1);
  std::chrono::nanoseconds longest_lockout = std::chrono::hours(1);
  std::size_t max_clients = 4096;
};

class FailureLockout {
 public:
  using Duration = std::chrono::nanoseconds;
  // A moment as the time since the caller's epoch.
  using Time = std::chrono::nanoseconds;

  explicit FailureLockout(FailureLockoutLimits limits) : limits_(limits) {}

  // How long `client` must still wait; zero when it may try now.
  Duration lockout_left(std::string_view client, Time now) const;
  // One failure of `client`; returns the lock-out it starts (zero when none).
  Duration record_failure(std::string_view client, Time now);
  // Forgets `client`'s failures and lock-outs (a success, where one clears the count).
  void forget(std::string_view client);
  void clear();
  std::size_t tracked_clients() const;

 private:
  struct Client {
    std::string name;
    int failures = 0;
    Time window_start{};
    Time locked_until{};
    Duration lockout{};
    int lockouts = 0;
  };
  using Clients = std::list<Client>;

  FailureLockoutLimits limits_;
  mutable std::mutex mutex_;
  // Oldest last failure first.
  Clients by_last_failure_;
  std::map<std::string, Clients::iterator, std::less<>> clients_;
};

}  // namespace varmello::daemon::http
