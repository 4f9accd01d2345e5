#pragma once
// The blocking pool: database, file-system, archive and subprocess work runs there through
// `co_await base::blocking(fn)`, so that no coroutine blocks a thread of the io_context.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace boost::asio {
class io_context;
class thread_pool;
}  // namespace boost::asio

namespace varmello::base {

// The thread count the pool gets when nobody set one: max(4, hardware threads).
std::size_t default_blocking_pool_threads();

// Sets the pool's thread count (a setting read at start-up). Only takes effect before the pool's
// first use; returns whether it did.
bool set_blocking_pool_threads(std::size_t threads);

// The process-wide blocking pool, created on first use.
boost::asio::thread_pool& blocking_pool();

// Runs `task` on the blocking pool.
void post_to_blocking_pool(std::move_only_function<void()> task);

namespace detail {

// The io_context behind `executor`, or null when its context is another kind.
boost::asio::io_context* io_context_of(const boost::asio::any_io_executor& executor);
// Queues `task` on the plain executor of `io` (no copy of any other executor is kept).
void post_to_io_context(boost::asio::io_context& io, std::move_only_function<void()> task);

// Whether an io_context still takes completions. A pool task can finish after the io_context
// that awaits it was stopped and destroyed (a test's or the service's teardown while a request
// or a file operation was still in flight); posting to it then would write into freed memory.
// The gate is shut, under its lock, when the io_context shuts its services down, which it does
// before it destroys the handlers still queued.
class IoGate;
std::shared_ptr<IoGate> io_gate_of(boost::asio::io_context& io);
// Queues `task` on `io` when its gate is open. When it is shut, the task is kept until the
// process ends, never run or destroyed: it holds the awaiting coroutine and a work-counting
// executor of the gone io_context, and destroying either would touch that io_context.
void post_through_gate(IoGate& gate, boost::asio::io_context& io,
                       std::move_only_function<void()> task);

// What the pool hands back to the waiting coroutine: the value, or the exception fn threw.
template <class R>
struct BlockingOutcome {
  std::exception_ptr exception;
  std::optional<R> value;
};
template <>
struct BlockingOutcome<void> {
  std::exception_ptr exception;
};

template <class F, class R = std::invoke_result_t<F&>>
BlockingOutcome<R> run_capturing(F& fn) {
  BlockingOutcome<R> outcome;
  try {
    if constexpr (std::is_void_v<R>) {
      fn();
    } else {
      outcome.value.emplace(fn());
    }
  } catch (...) {
    outcome.exception = std::current_exception();
  }
  return outcome;
}

}  // namespace detail

// Runs `fn` on the blocking pool and resumes the awaiting coroutine on its own executor with
// fn's result; an exception fn throws is rethrown in the coroutine. Pass a named closure moved
// in when it owns anything (strings, vectors, shared pointers): g++ 12 destroys the captures of
// a closure written in place inside the co_await expression twice, which corrupts the heap. While fn runs, the
// coroutine's executor counts it as outstanding work, so its io_context does not run dry.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> blocking(F fn) {
  using R = std::invoke_result_t<F&>;
  static_assert(!std::is_reference_v<R>, "blocking() returns values, not references");
  using Outcome = detail::BlockingOutcome<R>;

  auto initiate = [](auto handler, F work) {
    boost::asio::io_context* io =
        detail::io_context_of(boost::asio::get_associated_executor(handler));
    std::shared_ptr<detail::IoGate> gate = io ? detail::io_gate_of(*io) : nullptr;
    auto executor = boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                        boost::asio::execution::outstanding_work.tracked);
    post_to_blocking_pool([handler = std::move(handler), work = std::optional<F>(std::move(work)),
                           executor = std::move(executor), io,
                           gate = std::move(gate)]() mutable {
      Outcome outcome = detail::run_capturing(*work);
      // What fn captured is released before the coroutine goes on, not later on this thread:
      // a database handle captured by the last task would otherwise still be open (and
      // closing) when the caller, done with its work, opens the file again.
      work.reset();
      // The work-tracked executor must not be destroyed on this thread once the coroutine may
      // resume: the coroutine could end and its io_context be destroyed first. It travels with
      // the completion to a thread of the io_context, which hands over to the coroutine's own
      // executor and drops it there.
      std::move_only_function<void()> resume = [handler = std::move(handler),
                                                outcome = std::move(outcome),
                                                executor = std::move(executor)]() mutable {
        auto target = std::move(executor);
        boost::asio::dispatch(
            target, [handler = std::move(handler), outcome = std::move(outcome)]() mutable {
              std::move(handler)(std::move(outcome));
            });
      };
      if (io) {
        detail::post_through_gate(*gate, *io, std::move(resume));
      } else {
        resume();
      }
    });
  };
  Outcome outcome =
      co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(Outcome)>(
          std::move(initiate), boost::asio::use_awaitable, std::move(fn));
  if (outcome.exception) std::rethrow_exception(outcome.exception);
  if constexpr (!std::is_void_v<R>) co_return std::move(*outcome.value);
}

}  // namespace varmello::base
