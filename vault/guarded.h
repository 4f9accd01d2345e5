#pragma once
// Guarded<T>: a value behind a mutex that remembers a failure which escaped while it was held.
// When an exception unwinds through a critical section, the value may be half-changed; the
// lock then counts as poisoned and tells every later holder, who reports an error instead of
// trusting the value. The lock stays usable, and nothing here stops the process.

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace varmello::vault {

template <class T>
class Guarded {
 public:
  template <class... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Holds the mutex for its lifetime. Move-only.
  class Lock {
   public:
    Lock(Lock&&) noexcept = default;
    Lock& operator=(Lock&&) noexcept = default;
    ~Lock() {
      if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) {
        owner_->poisoned_.store(true);
      }
    }

    // Whether a failure escaped while some earlier holder had the lock.
    bool poisoned() const { return owner_->poisoned_.load(); }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Guarded;
    explicit Lock(Guarded& owner)
        : lock_(owner.mutex_), owner_(&owner), exceptions_at_entry_(std::uncaught_exceptions()) {}

    std::unique_lock<std::mutex> lock_;
    Guarded* owner_;
    int exceptions_at_entry_;
  };

  Lock lock() { return Lock(*this); }
  bool poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace varmello::vault
