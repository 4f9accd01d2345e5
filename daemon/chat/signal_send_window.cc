#include "daemon/chat/signal_send_window.h"

namespace varmello::daemon {

SignalSendWindow::SignalSendWindow(std::size_t limit)
    : count_(std::make_shared<std::atomic<std::size_t>>(0)), limit_(limit) {}

std::shared_ptr<void> SignalSendWindow::take() {
  std::size_t now = count_->load();
  do {
    if (now >= limit_) return nullptr;
  } while (!count_->compare_exchange_weak(now, now + 1));
  // The counter is kept alive by the handle, so a send that outlives its connection still
  // gives its place back to a live counter.
  return std::shared_ptr<void>(count_.get(), [count = count_](void*) { count->fetch_sub(1); });
}

std::size_t SignalSendWindow::in_flight() const { return count_->load(); }

}  // namespace varmello::daemon
