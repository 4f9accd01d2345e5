#pragma once
// A count of pieces of work under way, with a wake-up when it changes, so that one task can wait
// until the others are done: the engine's loop waits for the work of its rounds (see
// NodeCtx::round_work), and its orderly stop for the rounds themselves.

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstddef>
#include <memory>

#include "base/async.h"

namespace varmello::sync {

class WorkCount {
 public:
  // One piece of work; it ends when the hold is destroyed. The hold keeps the count alive.
  class Held {
   public:
    explicit Held(std::shared_ptr<WorkCount> owner);
    Held(Held&& other) noexcept = default;
    Held& operator=(Held&& other) noexcept;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held();

   private:
    void release();
    std::shared_ptr<WorkCount> owner_;
  };

  // The count lives in a shared_ptr, so that holds may outlive whoever made it.
  static std::shared_ptr<WorkCount> create() { return std::make_shared<WorkCount>(); }
  static Held hold(const std::shared_ptr<WorkCount>& count) { return Held(count); }

  std::size_t active() const { return active_.load(std::memory_order_acquire); }
  // Returns once no work is under way.
  boost::asio::awaitable<void> until_idle();
  // Moves on whenever the count changes (for waits that race it against something else).
  base::Notify& changed() { return changed_; }

 private:
  std::atomic<std::size_t> active_{0};
  base::Notify changed_;
};

}  // namespace varmello::sync
