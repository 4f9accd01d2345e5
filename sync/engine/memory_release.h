#pragma once
// Gives the memory a finished sync session freed back to the system. A first sync of many files
// leaves megabytes of free chunks in the allocator's per-thread arenas (the blocking pool hashes
// and writes on threads of its own); the allocator keeps them mapped, so the service's resident
// memory would stay at its peak long after the session.

#include <atomic>
#include <cstddef>

namespace varmello::sync {

// Returns the free memory of every allocator arena to the system; what it released, in bytes
// of resident memory (0 where that cannot be read).
std::size_t release_free_memory();

// Counts the sessions under way on one engine (rounds and accepted sessions); the last to end
// releases the free memory, so a long sync is never slowed by trims between its sessions.
class SessionMemory {
 public:
  class Held {
   public:
    explicit Held(SessionMemory& owner) : owner_(&owner) { owner_->active_.fetch_add(1); }
    Held(Held&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Held& operator=(Held&&) = delete;
    ~Held() {
      if (owner_ != nullptr) owner_->end_one();
    }

   private:
    SessionMemory* owner_;
  };

  Held hold() { return Held(*this); }
  std::size_t active() const { return active_.load(); }
  // How often the free memory was released (tests follow the engine through it).
  std::size_t releases() const { return releases_.load(); }

 private:
  void end_one();
  std::atomic<std::size_t> active_{0};
  std::atomic<std::size_t> releases_{0};
};

}  // namespace varmello::sync
