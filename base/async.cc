/*
 * Lets coroutines wait for a permit, a read-write lock, a notification or the end of a group of
 * tasks without blocking a thread. A waiter is admitted under the state's mutex or queued there
 * with a callback that resumes it, which is called once the mutex is free again. Whoever grants a
 * permit or lock also does the counting, so the woken coroutine already holds what it asked for.
 * The task group gives each task a cancellation signal and keeps its map on one executor in place
 * of a mutex.
 */
#include "base/async.h"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <algorithm>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace varmello::base {
namespace detail {
namespace {

namespace asio = boost::asio;

// Resumes one suspended waiter through its own executor; `aborted` completes the wait with
// operation_aborted.
using Resume = std::move_only_function<void(bool aborted)>;

struct Waiter {
  std::uint64_t id;
  Resume resume;
  bool exclusive;  // the read-write lock's writers; unused elsewhere
};

}  // namespace

// What every primitive shares: a mutex over its counters and the FIFO of suspended waiters.
struct WaitQueue {
  mutable std::mutex mutex;
  std::deque<Waiter> waiters;
  std::uint64_t next_waiter_id = 0;
};

struct SemaphoreState : WaitQueue {
  explicit SemaphoreState(std::size_t permits) : permits(permits) {}
  std::size_t permits;

  // Expects the mutex to be held, as dispatch() does. While somebody queues, a newcomer is
  // refused, so that it cannot overtake.
  bool admit(bool /*exclusive*/) {
    if (!waiters.empty() || permits == 0) return false;
    --permits;
    return true;
  }
  // Hands free permits to waiters in order; returns the waiters to resume.
  std::vector<Resume> dispatch() {
    // With 2 permits and 3 waiters the first two are granted, permits falls to 0 and the third
    // stays queued.
    std::vector<Resume> granted;
    while (permits > 0 && !waiters.empty()) {
      --permits;
      granted.push_back(std::move(waiters.front().resume));
      waiters.pop_front();
    }
    return granted;
  }
};

// Held by one writer or by readers, not by both. A new reader queues behind a waiting writer, so a
// stream of readers cannot hold the writer off.
struct RwLockState : WaitQueue {
  std::size_t readers = 0;
  bool writer = false;

  bool admit(bool exclusive) {
    if (!waiters.empty() || writer) return false;
    if (exclusive) {
      if (readers > 0) return false;
      writer = true;
    } else {
      ++readers;
    }
    return true;
  }
  std::vector<Resume> dispatch() {
    std::vector<Resume> granted;
    while (!waiters.empty() && !writer) {
      Waiter& front = waiters.front();
      if (front.exclusive) {
        // Nobody behind a blocked writer is let past it: a queue of reader, reader, writer, reader
        // on a free lock lets in two readers and stops here.
        if (readers > 0) break;
        writer = true;
      } else {
        ++readers;
      }
      granted.push_back(std::move(front.resume));
      waiters.pop_front();
    }
    return granted;
  }
};

struct NotifyState : WaitQueue {
  std::uint64_t epoch = 0;
  std::uint64_t seen = 0;  // the epoch the next admit() compares with; set by wait()

  bool admit(bool /*exclusive*/) { return epoch != seen; }
  std::vector<Resume> dispatch() { return {}; }
};

namespace {

void resume_all(std::vector<Resume>& granted) {
  for (Resume& resume : granted) resume(false);
}

// Suspends the calling coroutine until the state admits it (at once when admit() already does)
// or a dispatch() grants it. `prepare` runs under the state's mutex before admit (the notify
// records the epoch there).
template <class State, class Prepare>
asio::awaitable<void> wait_until_admitted(std::shared_ptr<State> state, bool exclusive,
                                          Prepare prepare) {
  auto initiate = [](auto handler, std::shared_ptr<State> state, bool exclusive, Prepare prepare) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    // Tracked work keeps the executor's context running while this coroutine is merely queued and
    // nothing else is pending.
    auto executor = asio::prefer(asio::get_associated_executor(handler),
                                 asio::execution::outstanding_work.tracked);
    Resume resume = [handler = std::move(handler),
                     executor = std::move(executor)](bool aborted) mutable {
      // Posted and not called, so that the coroutine continues on its own executor and not inside
      // another's release() or notify_all().
      asio::post(executor, [handler = std::move(handler), aborted]() mutable {
        auto handler_slot = asio::get_associated_cancellation_slot(handler);
        // The wait is over: a later cancellation must not reach its callback any more.
        if (handler_slot.is_connected()) handler_slot.clear();
        std::move(handler)(aborted ? asio::error::operation_aborted : boost::system::error_code());
      });
    };
    std::unique_lock lock(state->mutex);
    // The check and the queueing happen under one lock, so no release or notification can slip in
    // between and be missed.
    prepare(*state);
    if (state->admit(exclusive)) {
      lock.unlock();
      resume(false);
      return;
    }
    std::uint64_t id = state->next_waiter_id++;
    // Assigned before the waiter is visible; the handler takes the mutex, so a cancellation
    // from another thread waits until the waiter is queued.
    if (slot.is_connected()) {
      slot.assign([weak = std::weak_ptr<State>(state), id](asio::cancellation_type) {
        std::shared_ptr<State> shared = weak.lock();
        if (!shared) return;
        std::unique_lock cancel_lock(shared->mutex);
        auto& waiters = shared->waiters;
        auto found = std::find_if(waiters.begin(), waiters.end(),
                                  [id](const Waiter& waiter) { return waiter.id == id; });
        if (found == waiters.end()) return;  // already granted
        Resume aborted = std::move(found->resume);
        waiters.erase(found);
        // A writer leaving the front may let the readers behind it in.
        std::vector<Resume> granted = shared->dispatch();
        cancel_lock.unlock();
        aborted(true);
        resume_all(granted);
      });
    }
    state->waiters.push_back(Waiter{id, std::move(resume), exclusive});
  };
  // An abort arrives here as a thrown system_error, so the code after the wait in acquire(),
  // read() and write() runs only on a grant.
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(boost::system::error_code)>(
      initiate, asio::use_awaitable, std::move(state), exclusive, std::move(prepare));
}

struct NoPreparation {
  template <class State>
  void operator()(State&) const {}
};

}  // namespace

// The end handlers share this state, so it outlives a TaskGroup that is destroyed while its tasks
// still unwind.
struct TaskGroupState {
  explicit TaskGroupState(asio::any_io_executor executor) : executor(std::move(executor)) {}
  asio::any_io_executor executor;
  // Only touched on `executor`.
  std::map<std::uint64_t, std::shared_ptr<asio::cancellation_signal>> running;
  std::uint64_t next_id = 0;
  bool aborted = false;
  Notify ended;
};

}  // namespace detail

namespace asio = boost::asio;

// ---- SemaphorePermit, AsyncSemaphore

SemaphorePermit& SemaphorePermit::operator=(SemaphorePermit&& other) noexcept {
  // Assigning a permit to itself must not release it.
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

void SemaphorePermit::release() {
  // Emptying state_ first makes a second release() do nothing.
  std::shared_ptr<detail::SemaphoreState> state = std::move(state_);
  if (!state) return;
  std::vector<detail::Resume> granted;
  {
    std::lock_guard lock(state->mutex);
    ++state->permits;
    // With one waiter queued, permits goes from 0 to 1 and back to 0 under the same lock, so no
    // newcomer sees the 1.
    granted = state->dispatch();
  }
  detail::resume_all(granted);
}

AsyncSemaphore::AsyncSemaphore(std::size_t permits)
    : state_(std::make_shared<detail::SemaphoreState>(permits)) {}

asio::awaitable<SemaphorePermit> AsyncSemaphore::acquire() {
  if (auto permit = try_acquire()) co_return std::move(*permit);
  co_await detail::wait_until_admitted(state_, false, detail::NoPreparation{});
  // The grant has already counted this permit off; the object only takes on the duty to return it.
  co_return SemaphorePermit(state_);
}

std::optional<SemaphorePermit> AsyncSemaphore::try_acquire() {
  std::lock_guard lock(state_->mutex);
  if (!state_->admit(false)) return std::nullopt;
  return SemaphorePermit(state_);
}

std::size_t AsyncSemaphore::available() const {
  std::lock_guard lock(state_->mutex);
  return state_->permits;
}

std::size_t AsyncSemaphore::waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->waiters.size();
}

// ---- RwLockGuard, AsyncRwLock

RwLockGuard& RwLockGuard::operator=(RwLockGuard&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
    exclusive_ = other.exclusive_;
  }
  return *this;
}

void RwLockGuard::release() {
  std::shared_ptr<detail::RwLockState> state = std::move(state_);
  if (!state) return;
  std::vector<detail::Resume> granted;
  {
    std::lock_guard lock(state->mutex);
    if (exclusive_) {
      state->writer = false;
    } else {
      --state->readers;
    }
    granted = state->dispatch();
  }
  detail::resume_all(granted);
}

AsyncRwLock::AsyncRwLock() : state_(std::make_shared<detail::RwLockState>()) {}

// A coroutine that keeps a read guard must not await a second one: if a writer has queued
// meanwhile, the second waits for the writer and the writer for the first guard.
asio::awaitable<RwLockGuard> AsyncRwLock::read() {
  if (auto guard = try_read()) co_return std::move(*guard);
  co_await detail::wait_until_admitted(state_, false, detail::NoPreparation{});
  co_return RwLockGuard(state_, false);
}

asio::awaitable<RwLockGuard> AsyncRwLock::write() {
  if (auto guard = try_write()) co_return std::move(*guard);
  co_await detail::wait_until_admitted(state_, true, detail::NoPreparation{});
  co_return RwLockGuard(state_, true);
}

std::optional<RwLockGuard> AsyncRwLock::try_read() {
  std::lock_guard lock(state_->mutex);
  if (!state_->admit(false)) return std::nullopt;
  return RwLockGuard(state_, false);
}

std::optional<RwLockGuard> AsyncRwLock::try_write() {
  std::lock_guard lock(state_->mutex);
  if (!state_->admit(true)) return std::nullopt;
  return RwLockGuard(state_, true);
}

// ---- Notify

Notify::Notify() : state_(std::make_shared<detail::NotifyState>()) {}

// To be read before checking the condition that wait() is for: with epoch 4 read, a notification
// makes it 5, and wait(4) returns at once.
std::uint64_t Notify::epoch() const {
  std::lock_guard lock(state_->mutex);
  return state_->epoch;
}

void Notify::notify_all() {
  std::vector<detail::Resume> woken;
  {
    std::lock_guard lock(state_->mutex);
    // Counting up and taking the waiters under one lock leaves no gap: a wait is either in the
    // queue taken here or compares with the new epoch.
    ++state_->epoch;
    for (detail::Waiter& waiter : state_->waiters) woken.push_back(std::move(waiter.resume));
    state_->waiters.clear();
  }
  detail::resume_all(woken);
}

asio::awaitable<void> Notify::wait(std::uint64_t seen) {
  co_await detail::wait_until_admitted(state_, false,
                                       [seen](detail::NotifyState& state) { state.seen = seen; });
}

std::size_t Notify::waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->waiters.size();
}

// ---- TaskGroup

TaskGroup::TaskGroup(asio::any_io_executor executor)
    : state_(std::make_shared<detail::TaskGroupState>(std::move(executor))) {}

TaskGroup::~TaskGroup() { abort(); }

// To be called on the group's executor, as the map has no lock. After abort() the task is dropped
// without having started.
void TaskGroup::spawn(asio::awaitable<void> task) {
  if (state_->aborted) return;
  std::uint64_t id = state_->next_id++;
  auto signal = std::make_shared<asio::cancellation_signal>();
  state_->running.emplace(id, signal);
  auto on_end = [state = state_, id](std::exception_ptr) {
    // Posted, so that the finished coroutine is fully unwound before its cancellation slot
    // is cleared.
    asio::post(state->executor, [state, id] {
      auto found = state->running.find(id);
      if (found != state->running.end()) {
        found->second->slot().clear();
        state->running.erase(found);
      }
      state->ended.notify_all();
    });
  };
  asio::co_spawn(
      state_->executor, std::move(task),
      asio::bind_cancellation_slot(signal->slot(), asio::bind_executor(state_->executor, on_end)));
}

// Only asks the tasks to stop; wait_all() waits until they have. The flag comes first, so nothing
// can be spawned while the signals go out.
void TaskGroup::abort() {
  state_->aborted = true;
  // Copied first: a cancelled task may finish (and leave the map) during emit.
  std::vector<std::shared_ptr<asio::cancellation_signal>> signals;
  for (auto& [id, signal] : state_->running) signals.push_back(signal);
  for (auto& signal : signals) signal->emit(asio::cancellation_type::terminal);
}

// The epoch is taken before the emptiness check, so a task ending after it makes wait() return at
// once. Each end wakes the loop, which then checks again. The group must outlive this coroutine,
// which reads state_ through it.
asio::awaitable<void> TaskGroup::wait_all() {
  for (;;) {
    std::uint64_t seen = state_->ended.epoch();
    if (state_->running.empty()) co_return;
    co_await state_->ended.wait(seen);
  }
}

// A task counts until its posted clean-up has run, a little after its coroutine ended.
std::size_t TaskGroup::live() const { return state_->running.size(); }

}  // namespace varmello::base
