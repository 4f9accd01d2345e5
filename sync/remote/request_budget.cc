#include "sync/remote/request_budget.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace varmello::sync {

struct RequestBudget::Shared {
  std::size_t limit = 0;
  std::size_t unproven_limit = 0;
  mutable std::mutex mutex;
  RequestBufferUsage usage;
};

RequestBudget::RequestBudget(std::size_t limit_bytes, std::size_t unproven_limit_bytes)
    : shared_(std::make_shared<Shared>()) {
  shared_->limit = limit_bytes;
  shared_->unproven_limit = std::min(unproven_limit_bytes, limit_bytes);
}

std::optional<RequestBudget::Hold> RequestBudget::open(CallerStanding standing) const {
  {
    std::lock_guard lock(shared_->mutex);
    const RequestBufferUsage& usage = shared_->usage;
    if (usage.held >= shared_->limit) return std::nullopt;
    if (standing == CallerStanding::unproven && usage.unproven_held >= shared_->unproven_limit) {
      return std::nullopt;
    }
  }
  Hold hold;
  hold.shared_ = shared_;
  hold.standing_ = standing;
  return hold;
}

RequestBufferUsage RequestBudget::usage() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->usage;
}

RequestBudget::Hold::Hold(Hold&& other) noexcept
    : shared_(std::move(other.shared_)),
      standing_(other.standing_),
      bytes_(std::exchange(other.bytes_, 0)),
      refused_(other.refused_) {}

RequestBudget::Hold& RequestBudget::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    release();
    shared_ = std::move(other.shared_);
    standing_ = other.standing_;
    bytes_ = std::exchange(other.bytes_, 0);
    refused_ = other.refused_;
  }
  return *this;
}

bool RequestBudget::Hold::grow_to(std::size_t bytes) {
  if (!shared_) return false;
  std::lock_guard lock(shared_->mutex);
  RequestBufferUsage& usage = shared_->usage;
  const bool unproven = standing_ == CallerStanding::unproven;
  if (bytes > bytes_) {
    const std::size_t more = bytes - bytes_;
    if (usage.held + more > shared_->limit ||
        (unproven && usage.unproven_held + more > shared_->unproven_limit)) {
      refused_ = true;
      return false;
    }
    usage.held += more;
    if (unproven) usage.unproven_held += more;
  } else {
    const std::size_t less = bytes_ - bytes;
    usage.held -= less;
    if (unproven) usage.unproven_held -= less;
  }
  bytes_ = bytes;
  usage.peak = std::max(usage.peak, usage.held);
  return true;
}

void RequestBudget::Hold::prove() {
  if (!shared_ || standing_ == CallerStanding::proven) return;
  std::lock_guard lock(shared_->mutex);
  shared_->usage.unproven_held -= bytes_;
  standing_ = CallerStanding::proven;
}

void RequestBudget::Hold::release() {
  if (!shared_) return;
  grow_to(0);
  shared_.reset();
}

}  // namespace varmello::sync
