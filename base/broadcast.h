#pragma once
// Broadcast<T>: one sender, many receivers, each receiver seeing every value sent after it
// subscribed. A bounded ring: when it is full the oldest value is dropped, and a receiver that
// was too slow learns how many values it missed (lagged). send() never blocks. A channel of
// values with a size() (texts) may also be bounded in bytes: the oldest values are dropped
// while the kept ones together exceed the budget (the newest is always kept), so that a few
// large values cannot make the ring hold its whole count of them.
//
// Thread-safe: send, subscribe and close may be called from any thread, and receivers may wait
// on a multi-threaded io_context. One Receiver is used by one coroutine at a time.
//
// A receiver waiting in recv() keeps its io_context's work count up (so run() does not return
// under it) until a value arrives, the Broadcast is closed, or the wait is cancelled (a
// cancellation slot, as `timer || receiver.recv()` uses, completes it with operation_aborted).
// Close or destroy the Broadcast before the io_context of a coroutine that still waits on it.

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace varmello::base {

enum class RecvStatus {
  value,   // a value was received
  lagged,  // values were dropped before this receiver read them; missed() tells how many
  closed,  // the sender is gone and every value was read
  empty,   // try_recv only: nothing to read yet
};

template <class T>
class Received {
 public:
  static Received of(T value) { return Received(RecvStatus::value, std::move(value), 0); }
  static Received lagged(std::uint64_t missed) {
    return Received(RecvStatus::lagged, std::nullopt, missed);
  }
  static Received closed() { return Received(RecvStatus::closed, std::nullopt, 0); }
  static Received empty() { return Received(RecvStatus::empty, std::nullopt, 0); }

  RecvStatus status() const { return status_; }
  bool has_value() const { return status_ == RecvStatus::value; }
  bool is_lagged() const { return status_ == RecvStatus::lagged; }
  bool is_closed() const { return status_ == RecvStatus::closed; }
  // The value; only when has_value().
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  // How many values were missed; only when is_lagged().
  std::uint64_t missed() const { return missed_; }

 private:
  Received(RecvStatus status, std::optional<T> value, std::uint64_t missed)
      : status_(status), value_(std::move(value)), missed_(missed) {}
  RecvStatus status_;
  std::optional<T> value_;
  std::uint64_t missed_;
};

namespace detail {

template <class T>
std::size_t broadcast_bytes(const T& value) {
  if constexpr (requires { value.size(); }) {
    return value.size();
  } else {
    return 0;
  }
}

template <class T>
struct BroadcastState {
  BroadcastState(std::size_t capacity, std::size_t byte_budget)
      : ring(std::max<std::size_t>(capacity, 1)), max_bytes(byte_budget) {}

  struct Waiter {
    std::uint64_t id;
    std::move_only_function<void(bool cancelled)> wake;
  };

  std::mutex mutex;
  std::vector<std::optional<T>> ring;
  std::uint64_t next_sequence = 0;    // the sequence number the next sent value gets
  std::uint64_t oldest_sequence = 0;  // the oldest value still kept
  std::size_t max_bytes;              // 0: bounded by count only
  std::size_t bytes = 0;              // the kept values' sizes together
  std::size_t receivers = 0;
  bool closed = false;
  std::vector<Waiter> waiters;
  std::uint64_t next_waiter_id = 0;

  // Under `mutex`: what the receiver at `cursor` gets next, advancing it.
  Received<T> take(std::uint64_t& cursor) {
    std::uint64_t capacity = ring.size();
    std::uint64_t oldest = oldest_sequence;
    if (cursor < oldest) {
      std::uint64_t missed = oldest - cursor;
      cursor = oldest;
      return Received<T>::lagged(missed);
    }
    if (cursor < next_sequence) {
      const T& value = *ring[cursor % capacity];
      ++cursor;
      return Received<T>::of(value);
    }
    if (closed) return Received<T>::closed();
    return Received<T>::empty();
  }

  // Under `mutex`: keeps `value` as the newest, dropping the oldest while the ring is full or,
  // with a byte budget, while the kept values exceed it.
  void keep(T value) {
    auto drop_oldest = [this] {
      auto& slot = ring[oldest_sequence % ring.size()];
      bytes -= broadcast_bytes(*slot);
      slot.reset();
      ++oldest_sequence;
    };
    if (next_sequence - oldest_sequence == ring.size()) drop_oldest();
    bytes += broadcast_bytes(value);
    ring[next_sequence % ring.size()] = std::move(value);
    ++next_sequence;
    while (max_bytes != 0 && bytes > max_bytes && next_sequence - oldest_sequence > 1) {
      drop_oldest();
    }
  }

  // Under `mutex`: removes and returns every waiter, to be woken after unlocking.
  std::vector<Waiter> take_waiters() { return std::exchange(waiters, {}); }
};

}  // namespace detail

template <class T>
class Broadcast {
  using State = detail::BroadcastState<T>;

 public:
  class Receiver {
   public:
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)), cursor_(other.cursor_) {}
    Receiver& operator=(Receiver&& other) noexcept {
      if (this != &other) {
        leave();
        state_ = std::move(other.state_);
        cursor_ = other.cursor_;
      }
      return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { leave(); }

    // The next value, a lag report or closed, without waiting (empty when nothing is there).
    Received<T> try_recv() {
      std::lock_guard lock(state_->mutex);
      return state_->take(cursor_);
    }

    // Waits for the next value, a lag report or closed. Never returns RecvStatus::empty.
    boost::asio::awaitable<Received<T>> recv() {
      for (;;) {
        Received<T> received = try_recv();
        if (received.status() != RecvStatus::empty) co_return received;
        co_await wait_for_news();
      }
    }

   private:
    friend class Broadcast;
    Receiver(std::shared_ptr<State> state, std::uint64_t cursor)
        : state_(std::move(state)), cursor_(cursor) {}

    void leave() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      --state_->receivers;
    }

    // Completes once something may be readable (or closed) at the cursor, or when cancelled.
    boost::asio::awaitable<void> wait_for_news() {
      auto initiate = [](auto handler, std::shared_ptr<State> state, std::uint64_t cursor) {
        auto executor = boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                            boost::asio::execution::outstanding_work.tracked);
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        auto wake = [handler = std::move(handler),
                     executor = std::move(executor)](bool cancelled) mutable {
          boost::asio::post(executor, [handler = std::move(handler), cancelled]() mutable {
            auto handler_slot = boost::asio::get_associated_cancellation_slot(handler);
            if (handler_slot.is_connected()) handler_slot.clear();
            std::move(handler)(cancelled ? boost::asio::error::operation_aborted
                                         : boost::system::error_code());
          });
        };
        std::unique_lock lock(state->mutex);
        if (cursor < state->next_sequence || state->closed) {
          lock.unlock();
          wake(false);
          return;
        }
        std::uint64_t id = state->next_waiter_id++;
        // Assigned before the waiter is visible, so that no wake-up can race the assignment;
        // the handler takes the mutex, so a cancellation from another thread waits for us.
        if (slot.is_connected()) {
          slot.assign([weak = std::weak_ptr<State>(state), id](boost::asio::cancellation_type) {
            auto shared = weak.lock();
            if (!shared) return;
            std::unique_lock cancel_lock(shared->mutex);
            auto& waiters = shared->waiters;
            auto found = std::find_if(waiters.begin(), waiters.end(),
                                      [id](const auto& waiter) { return waiter.id == id; });
            if (found == waiters.end()) return;  // already woken by a send or close
            auto waiter = std::move(*found);
            waiters.erase(found);
            cancel_lock.unlock();
            waiter.wake(true);
          });
        }
        state->waiters.push_back({id, std::move(wake)});
      };
      co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                           void(boost::system::error_code)>(
          initiate, boost::asio::use_awaitable, state_, cursor_);
    }

    std::shared_ptr<State> state_;
    std::uint64_t cursor_;
  };

  // `capacity` values are kept for slow receivers (at least one).
  explicit Broadcast(std::size_t capacity) : state_(std::make_shared<State>(capacity, 0)) {}
  // At most `capacity` values and, the newest apart, at most `max_bytes` of them together.
  Broadcast(std::size_t capacity, std::size_t max_bytes) requires requires(const T& value) {
    value.size();
  } : state_(std::make_shared<State>(capacity, max_bytes)) {
  }
  Broadcast(const Broadcast&) = delete;
  Broadcast& operator=(const Broadcast&) = delete;
  ~Broadcast() { close(); }

  // Delivers `value` to every current receiver and returns how many there are; with none, the
  // value is dropped and 0 returned. Never blocks; after close() it does nothing.
  std::size_t send(T value) {
    std::vector<typename State::Waiter> woken;
    std::size_t receivers;
    {
      std::lock_guard lock(state_->mutex);
      receivers = state_->receivers;
      if (receivers == 0 || state_->closed) return 0;
      state_->keep(std::move(value));
      woken = state_->take_waiters();
    }
    for (auto& waiter : woken) waiter.wake(false);
    return receivers;
  }

  // A receiver of every value sent from now on.
  Receiver subscribe() {
    std::lock_guard lock(state_->mutex);
    ++state_->receivers;
    return Receiver(state_, state_->next_sequence);
  }

  // Ends the stream: receivers read what is left, then get closed. Idempotent.
  void close() {
    std::vector<typename State::Waiter> woken;
    {
      std::lock_guard lock(state_->mutex);
      state_->closed = true;
      woken = state_->take_waiters();
    }
    for (auto& waiter : woken) waiter.wake(false);
  }

  std::size_t receiver_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->receivers;
  }

  std::size_t capacity() const { return state_->ring.size(); }

  // The bytes the kept values hold (0 for values without a size).
  std::size_t kept_bytes() const {
    std::lock_guard lock(state_->mutex);
    return state_->bytes;
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace varmello::base
