#pragma once
// A one-shot channel for the sign-in's hand-overs (callback submission, reply to the loopback
// page, cancel signal): one value at most; the receiver learns when the sender is gone without
// sending. Several channels may share one Notify so that one wait covers them all.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/async.h"

namespace varmello::auth::detail {

template <class T>
struct OneShotState {
  explicit OneShotState(std::shared_ptr<base::Notify> wake) : notify(std::move(wake)) {}
  std::mutex mutex;
  std::optional<T> value;
  bool sender_gone = false;
  bool receiver_gone = false;
  std::shared_ptr<base::Notify> notify;
};

template <class T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<OneShotState<T>> state) : state_(std::move(state)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneShotSender() { drop(); }

  // False when the receiver is gone (the value is then dropped).
  bool send(T value) {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->receiver_gone || state_->value) return false;
      state_->value.emplace(std::move(value));
    }
    state_->notify->notify_all();
    return true;
  }

 private:
  void drop() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_gone = true;
    }
    state_->notify->notify_all();
    state_.reset();
  }
  std::shared_ptr<OneShotState<T>> state_;
};

template <class T>
class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<OneShotState<T>> state) : state_(std::move(state)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  ~OneShotReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
  }

  enum class Status { pending, ready, closed };
  // ready: `out` holds the value; closed: the sender went away without sending.
  Status poll(std::optional<T>& out) {
    std::lock_guard lock(state_->mutex);
    if (state_->value) {
      out = std::move(state_->value);
      state_->value.reset();
      state_->sender_gone = true;  // a one-shot: nothing more comes
      return Status::ready;
    }
    return state_->sender_gone ? Status::closed : Status::pending;
  }

 private:
  std::shared_ptr<OneShotState<T>> state_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot(std::shared_ptr<base::Notify> wake) {
  auto state = std::make_shared<OneShotState<T>>(std::move(wake));
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace varmello::auth::detail
