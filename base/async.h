#pragma once
// Asynchronous primitives for coroutines on a multi-threaded io_context: a counting semaphore,
// a mutex, a read-write lock, a wake-up notification and a group of tasks that can be aborted
// together.
//
// Waiting never blocks a thread: a waiter is suspended and resumed through its own executor.
// Every wait takes part in Asio's per-operation cancellation (a cancellation slot, as
// `timer || semaphore.acquire()` or an aborted TaskGroup uses): a cancelled wait leaves the
// queue and throws boost::system::system_error(operation_aborted) in the waiting coroutine.
// A coroutine that races a wait against a timer must run on a strand (see base/README.md).
// The semaphore and the locks hand out in FIFO order, so no waiter starves.
//
// Guards and permits release on destruction; they may outlive the object that issued them.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace varmello::base {

namespace detail {
struct SemaphoreState;
struct RwLockState;
struct NotifyState;
struct TaskGroupState;
}  // namespace detail

// One permit of an AsyncSemaphore (or the lock of an AsyncMutex), given back on destruction.
class SemaphorePermit {
 public:
  SemaphorePermit() = default;
  SemaphorePermit(SemaphorePermit&& other) noexcept = default;
  SemaphorePermit& operator=(SemaphorePermit&& other) noexcept;
  SemaphorePermit(const SemaphorePermit&) = delete;
  SemaphorePermit& operator=(const SemaphorePermit&) = delete;
  ~SemaphorePermit() { release(); }

  // Gives the permit back now; later calls do nothing.
  void release();
  bool held() const { return state_ != nullptr; }

 private:
  friend class AsyncSemaphore;
  explicit SemaphorePermit(std::shared_ptr<detail::SemaphoreState> state)
      : state_(std::move(state)) {}
  std::shared_ptr<detail::SemaphoreState> state_;
};

class AsyncSemaphore {
 public:
  explicit AsyncSemaphore(std::size_t permits);
  AsyncSemaphore(const AsyncSemaphore&) = delete;
  AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

  // Waits for a permit; waiters are served in arrival order.
  boost::asio::awaitable<SemaphorePermit> acquire();
  // A permit when one is free and nobody waits; nothing otherwise.
  std::optional<SemaphorePermit> try_acquire();

  std::size_t available() const;
  std::size_t waiting() const;

 private:
  std::shared_ptr<detail::SemaphoreState> state_;
};

// A mutex for coroutines: may be held across co_await.
class AsyncMutex {
 public:
  AsyncMutex() : semaphore_(1) {}
  boost::asio::awaitable<SemaphorePermit> lock() { return semaphore_.acquire(); }
  std::optional<SemaphorePermit> try_lock() { return semaphore_.try_acquire(); }

 private:
  AsyncSemaphore semaphore_;
};

// Shared (read) or exclusive (write) hold of an AsyncRwLock, released on destruction.
class RwLockGuard {
 public:
  RwLockGuard() = default;
  RwLockGuard(RwLockGuard&& other) noexcept = default;
  RwLockGuard& operator=(RwLockGuard&& other) noexcept;
  RwLockGuard(const RwLockGuard&) = delete;
  RwLockGuard& operator=(const RwLockGuard&) = delete;
  ~RwLockGuard() { release(); }

  void release();
  bool held() const { return state_ != nullptr; }

 private:
  friend class AsyncRwLock;
  RwLockGuard(std::shared_ptr<detail::RwLockState> state, bool exclusive)
      : state_(std::move(state)), exclusive_(exclusive) {}
  std::shared_ptr<detail::RwLockState> state_;
  bool exclusive_ = false;
};

// Many readers or one writer, granted in arrival order: a waiting writer holds back readers
// that come after it, so writers are not starved by a stream of readers.
class AsyncRwLock {
 public:
  AsyncRwLock();
  AsyncRwLock(const AsyncRwLock&) = delete;
  AsyncRwLock& operator=(const AsyncRwLock&) = delete;

  boost::asio::awaitable<RwLockGuard> read();
  boost::asio::awaitable<RwLockGuard> write();
  std::optional<RwLockGuard> try_read();
  std::optional<RwLockGuard> try_write();

 private:
  std::shared_ptr<detail::RwLockState> state_;
};

// A wake-up signal for "something changed; look again". A waiter takes the epoch before it
// tests its condition and waits for a change of that epoch, so a notification that comes
// between the test and the wait is never lost:
//   for (;;) { auto seen = notify.epoch(); if (ready()) break; co_await notify.wait(seen); }
class Notify {
 public:
  Notify();
  Notify(const Notify&) = delete;
  Notify& operator=(const Notify&) = delete;

  std::uint64_t epoch() const;
  // Moves the epoch on and wakes every waiter. Callable from any thread, never blocks.
  void notify_all();
  // Returns once the epoch differs from `seen` (at once when it already does).
  boost::asio::awaitable<void> wait(std::uint64_t seen);
  std::size_t waiting() const;

 private:
  std::shared_ptr<detail::NotifyState> state_;
};

// A set of tasks started together and, when needed, aborted together. Every member function
// must be called on `executor`, which must be a strand (or an io_context run by one thread);
// the tasks run on it too. A task's exception is swallowed: a failed task simply counts as
// ended. Aborting cancels every live task (terminal cancellation): a task then throws
// operation_aborted at its next suspension point. Destroying the group aborts its tasks.
class TaskGroup {
 public:
  explicit TaskGroup(boost::asio::any_io_executor executor);
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup();

  // Starts `task`. After abort() a new task is dropped without being started.
  void spawn(boost::asio::awaitable<void> task);
  void abort();
  // Waits until every task spawned so far has ended.
  boost::asio::awaitable<void> wait_all();
  std::size_t live() const;

 private:
  std::shared_ptr<detail::TaskGroupState> state_;
};

}  // namespace varmello::base
