#pragma once
// One mutex per key (a project id, a session id), made on first use and kept while a holder
// has it: the agent work of one project or one session runs one at a time, so two dispatches
// for a new project make one chat channel and two ingestions lose no task ids. A key nobody
// holds is forgotten, so the table grows only with the keys held at once, never with every key
// ever asked for (a request may name any id, one that does not exist too).
// Held only inside blocking-pool jobs, never across an await.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace varmello::agents {

class KeyedLocks {
 public:
  // The held lock of one key; it keeps the key's mutex alive until it goes.
  class Held {
   public:
    explicit Held(std::shared_ptr<std::mutex> mutex) : mutex_(std::move(mutex)), lock_(*mutex_) {}

   private:
    std::shared_ptr<std::mutex> mutex_;  // declared first: it outlives the lock
    std::unique_lock<std::mutex> lock_;
  };

  Held lock(std::string_view key) {
    std::shared_ptr<std::mutex> mutex;
    {
      std::lock_guard guard(table_mutex_);
      auto found = table_.find(key);
      if (found != table_.end()) mutex = found->second.lock();
      if (!mutex) {
        std::erase_if(table_, [](const auto& entry) { return entry.second.expired(); });
        mutex = std::make_shared<std::mutex>();
        table_.insert_or_assign(std::string(key), mutex);
      }
    }
    return Held(std::move(mutex));
  }

  // How many keys the table remembers (those held now, and those let go since the last new key).
  std::size_t size() const {
    std::lock_guard guard(table_mutex_);
    return table_.size();
  }

 private:
  mutable std::mutex table_mutex_;
  std::map<std::string, std::weak_ptr<std::mutex>, std::less<>> table_;
};

}  // namespace varmello::agents
