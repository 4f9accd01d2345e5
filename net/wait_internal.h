#pragma once
// WaitList: coroutines that wait for a change of state guarded by one std::mutex, as a condition
// variable that never blocks a thread. The waiter checks its condition under the mutex when it
// registers, so a notification between the caller's own check and the wait is never lost; a
// notification wakes only the waiters whose condition then holds (each hand-off to another
// thread costs more than asking), and the others stay registered.
// Cancellation (the slot that `timer || op` connects) completes the wait with
// operation_aborted, thrown in the waiting coroutine.
//
// Asio runs cancellation handlers and clears cancellation slots without locks: a coroutine that
// races a wait against a timer must run on a strand, or the timer's cancellation can run on one
// thread while the woken wait's slot is cleared on another. `on_strand` runs such a race on a
// strand of its own, whatever executor the caller is on.

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "base/strand_spawn.h"

namespace varmello::net::detail {

class WaitList {
 public:
  WaitList() = default;
  WaitList(const WaitList&) = delete;
  WaitList& operator=(const WaitList&) = delete;

  // Call with the mutex held: wakes every waiter whose condition holds now. The coroutines resume
  // on their own executors (posted), never inside this call, so holding the mutex here is safe.
  void notify_all() {
    if (waiters_.empty()) return;
    std::vector<Waiter> woken;
    auto kept = waiters_.begin();
    for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
      if (it->ready()) {
        woken.push_back(std::move(*it));
      } else {
        if (kept != it) *kept = std::move(*it);
        ++kept;
      }
    }
    waiters_.erase(kept, waiters_.end());
    for (auto& waiter : woken) waiter.wake(false);
  }

  bool empty() const { return waiters_.empty(); }

  // Waits until `ready()` (evaluated with `mutex` held, at registration and at each notify_all)
  // is true. Returns without the mutex held; callers re-check their state in a loop. `ready` may
  // refer to the caller's locals: they live while the caller is suspended here.
  template <class Ready>
  boost::asio::awaitable<void> wait(std::mutex& mutex, Ready ready) {
    auto initiate = [this, &mutex](auto handler, Ready ready) {
      auto executor = boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                          boost::asio::execution::outstanding_work.tracked);
      auto slot = boost::asio::get_associated_cancellation_slot(handler);
      auto wake = [handler = std::move(handler),
                   executor = std::move(executor)](bool cancelled) mutable {
        // The slot is left as it is: whoever owns it clears or destroys it on its own thread
        // (a coroutine when it resumes, a parallel group when it ends). Clearing it here could
        // destroy the cancellation handler while another thread is running it.
        boost::asio::post(executor, [handler = std::move(handler), cancelled]() mutable {
          std::move(handler)(cancelled ? boost::asio::error::operation_aborted
                                       : boost::system::error_code());
        });
      };
      std::unique_lock lock(mutex);
      if (ready()) {
        lock.unlock();
        wake(false);
        return;
      }
      std::uint64_t id = next_id_++;
      if (slot.is_connected()) {
        // The waiting coroutine keeps the owner of this list alive until it resumes, and its
        // slot is cleared (or the group holding it ends) before it does, so `this` and `mutex`
        // outlive every call of this handler. A call after the wake finds no waiter.
        slot.assign([this, &mutex, id](boost::asio::cancellation_type) {
          std::unique_lock cancel_lock(mutex);
          auto found = std::find_if(waiters_.begin(), waiters_.end(),
                                    [id](const Waiter& waiter) { return waiter.id == id; });
          if (found == waiters_.end()) return;  // already woken
          auto waiter = std::move(*found);
          waiters_.erase(found);
          cancel_lock.unlock();
          waiter.wake(true);
        });
      }
      waiters_.push_back({id, std::move(ready), std::move(wake)});
    };
    co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                         void(boost::system::error_code)>(
        initiate, boost::asio::use_awaitable, std::move(ready));
  }

 private:
  struct Waiter {
    std::uint64_t id;
    std::move_only_function<bool()> ready;
    std::move_only_function<void(bool cancelled)> wake;
  };
  std::vector<Waiter> waiters_;
  std::uint64_t next_id_ = 0;
};

// Runs `body` to its end on a new strand of the calling coroutine's executor and returns what it
// returns (see above: for races between a wait and a timer).
template <class T>
boost::asio::awaitable<T> on_strand(boost::asio::awaitable<T> body) {
  auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
  co_return co_await base::co_spawn_on(strand, std::move(body));
}

}  // namespace varmello::net::detail
