/*
 * Counts failures per client name and turns a full window of them into a lock-out that doubles at
 * each repeat. The records sit in a list ordered by last failure, and a map from name to list
 * iterator finds them. Both change together under one mutex, so the map never keeps an iterator to
 * a removed record.
 */
#include "daemon/http/failure_lockout.h"

#include <algorithm>

namespace varmello::daemon::http {

FailureLockout::Duration FailureLockout::lockout_left(std::string_view client, Time now) const {
  std::lock_guard lock(mutex_);
  auto found = clients_.find(client);
  if (found == clients_.end()) return Duration::zero();
  const Client& entry = *found->second;
  if (entry.locked_until <= now) return Duration::zero();
  // With the clock set back an hour, a one-minute lock-out would show 61 minutes left, so its own
  // length caps it.
  return std::min(entry.locked_until - now, entry.lockout);
}

FailureLockout::Duration FailureLockout::record_failure(std::string_view client, Time now) {
  std::lock_guard lock(mutex_);
  auto found = clients_.find(client);
  if (found != clients_.end()) {
    // Splicing moves the node and leaves the iterator in the map valid.
    by_last_failure_.splice(by_last_failure_.end(), by_last_failure_, found->second);
  } else {
    if (clients_.size() >= std::max<std::size_t>(limits_.max_clients, 1)) {
      // The map entry goes first, as its key is read from the list node.
      clients_.erase(by_last_failure_.front().name);
      by_last_failure_.pop_front();
    }
    by_last_failure_.push_back(Client{.name = std::string(client), .window_start = now});
    found = clients_.emplace(std::string(client), std::prev(by_last_failure_.end())).first;
  }
  Client& entry = *found->second;
  if (now < entry.window_start || now - entry.window_start > limits_.window) {
    entry.window_start = now;
    entry.failures = 0;
  }
  if (++entry.failures < limits_.failures_per_window) return Duration::zero();
  entry.failures = 0;
  entry.window_start = now;
  // With a first lock-out of 1 minute and a longest of 60, the steps are 1, 2, 4, 8, 16, 32, then
  // 64 cut to 60.
  const int doublings = std::min(entry.lockouts++, 6);
  entry.lockout = std::min(limits_.first_lockout * (1 << doublings), limits_.longest_lockout);
  entry.locked_until = now + entry.lockout;
  return entry.lockout;
}

void FailureLockout::forget(std::string_view client) {
  std::lock_guard lock(mutex_);
  auto found = clients_.find(client);
  if (found == clients_.end()) return;
  by_last_failure_.erase(found->second);
  clients_.erase(found);
}

void FailureLockout::clear() {
  std::lock_guard lock(mutex_);
  clients_.clear();
  by_last_failure_.clear();
}

std::size_t FailureLockout::tracked_clients() const {
  std::lock_guard lock(mutex_);
  return clients_.size();
}

}  // namespace varmello::daemon::http
