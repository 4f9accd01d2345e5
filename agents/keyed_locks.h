#pragma once
// One mutex per key (a project id, a session id), made on first use and kept for the life of
// the process: the agent work of one project or one session runs one at a time, so two
// dispatches for a new project make one chat channel and two ingestions lose no task ids.
// Held only inside blocking-pool jobs, never across an await.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace varmello::agents {

class KeyedLocks {
 public:
  std::unique_lock<std::mutex> lock(std::string_view key) {
    std::shared_ptr<std::mutex> mutex;
    {
      std::lock_guard guard(table_mutex_);
      auto& slot = table_[std::string(key)];
      if (!slot) slot = std::make_shared<std::mutex>();
      mutex = slot;
    }
    // The table keeps every mutex alive, so the reference outlives this lock.
    return std::unique_lock<std::mutex>(*mutex);
  }

 private:
  std::mutex table_mutex_;
  std::map<std::string, std::shared_ptr<std::mutex>, std::less<>> table_;
};

}  // namespace varmello::agents
