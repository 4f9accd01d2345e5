/*
 * Keeps a count through holds that raise it when made and lower it when released, waking waiters
 * each time.
 */
#include "sync/engine/work_count.h"

namespace varmello::sync {

WorkCount::Held::Held(std::shared_ptr<WorkCount> owner) : owner_(std::move(owner)) {
  owner_->active_.fetch_add(1, std::memory_order_acq_rel);
  owner_->changed_.notify_all();
}

WorkCount::Held& WorkCount::Held::operator=(Held&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::move(other.owner_);
  }
  return *this;
}

WorkCount::Held::~Held() { release(); }

void WorkCount::Held::release() {
  // Emptying `owner_` first makes a repeated release harmless.
  std::shared_ptr<WorkCount> owner = std::move(owner_);
  if (!owner) return;
  owner->active_.fetch_sub(1, std::memory_order_acq_rel);
  owner->changed_.notify_all();
}

boost::asio::awaitable<void> WorkCount::until_idle() {
  for (;;) {
    // Taken before the count is checked, so a later change leaves `seen` outdated.
    std::uint64_t seen = changed_.epoch();
    if (active() == 0) co_return;
    co_await changed_.wait(seen);
  }
}

}  // namespace varmello::sync
