#include "sync/engine/frame_watchdog.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>

namespace varmello::sync {

namespace asio = boost::asio;

// The timer and the expiry action live on a strand; the operations only touch the atomics.
struct FrameWatchdog::State {
  State(const asio::any_io_executor& executor, Clock::duration limit, std::function<void()> expire)
      : strand(asio::make_strand(executor)),
        timer(strand),
        limit(limit),
        expire(std::move(expire)) {}

  asio::strand<asio::any_io_executor> strand;
  asio::steady_timer timer;
  const Clock::duration limit;
  std::function<void()> expire;  // on the strand; empty once stopped or fired
  // When the operation under way began (nanoseconds of the steady clock); 0 when none is.
  std::atomic<Clock::rep> started{0};
  std::atomic<bool> expired{false};
  std::atomic<bool> stopping{false};

  static Clock::rep now() { return Clock::now().time_since_epoch().count(); }

  // On the strand: sleeps until the operation under way (or one beginning now) would be late.
  static void arm(const std::shared_ptr<State>& self, Clock::time_point at) {
    self->timer.expires_at(at);
    self->timer.async_wait([self](const boost::system::error_code& error) {
      if (error || !self->expire) return;  // stopped
      Clock::rep began = self->started.load(std::memory_order_acquire);
      Clock::time_point now = Clock::now();
      if (began == 0) {
        arm(self, now + self->limit);
        return;
      }
      Clock::time_point due = Clock::time_point(Clock::duration(began)) + self->limit;
      if (now < due) {
        arm(self, due);
        return;
      }
      self->expired.store(true, std::memory_order_release);
      auto expire = std::move(self->expire);
      self->expire = nullptr;
      expire();
    });
  }
};

std::shared_ptr<FrameWatchdog> FrameWatchdog::start(const asio::any_io_executor& executor,
                                                    Clock::duration limit,
                                                    std::function<void()> expire) {
  auto state = std::make_shared<State>(executor, limit, std::move(expire));
  asio::post(state->strand, [state] { State::arm(state, Clock::now() + state->limit); });
  return std::shared_ptr<FrameWatchdog>(new FrameWatchdog(std::move(state)));
}

void FrameWatchdog::begin_operation() {
  // A clock reading of exactly 0 would read as "no operation"; it cannot occur after start-up.
  state_->started.store(State::now(), std::memory_order_release);
}

void FrameWatchdog::end_operation() { state_->started.store(0, std::memory_order_release); }

bool FrameWatchdog::expired() const { return state_->expired.load(std::memory_order_acquire); }

void FrameWatchdog::stop() {
  if (state_->stopping.exchange(true)) return;
  asio::post(state_->strand, [state = state_] {
    state->expire = nullptr;
    state->timer.cancel();
  });
}

}  // namespace varmello::sync
