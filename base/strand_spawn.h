#pragma once
// Awaiting a coroutine run on another executor (a strand of its own, another thread's context)
// with the caller's cancellation passed on to it, safely.
//
// `co_await co_spawn(strand, body, use_awaitable)` forwards the caller's cancellation through a
// handler that Asio keeps in the caller's cancellation slot: emitted from outside the strand, it
// queues the emit on the strand with a plain pointer to a signal inside that handler. When the
// body ends before the queued emit runs (it finished at the same moment, or the caller's
// endpoint closed), the caller resumes, its slot drops the handler and the emit then writes into
// freed memory. A stop of the folder sync while a dial waited hit this: the dials cancelled by
// the stop, their race ended by the endpoint's close.
//
// Here the signal that reaches the body is shared: the caller's slot holds a handler that keeps
// it alive and queues the emit on the body's executor, where it runs in order with the body's
// own steps, however late it comes.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <utility>

namespace varmello::base {

namespace detail {
// The handler put in the caller's slot (made outside the coroutine: g++ 12 mishandles the
// captures of a lambda made inside one).
inline void forward_cancellation(boost::asio::cancellation_slot caller,
                                 std::shared_ptr<boost::asio::cancellation_signal> signal,
                                 boost::asio::any_io_executor where) {
  caller.assign(
      [signal = std::move(signal), where = std::move(where)](boost::asio::cancellation_type type) {
        // Queued on the body's executor (a strand runs it after the body's step under way, a
        // context of one thread likewise); the signal lives as long as an emit may come.
        boost::asio::post(where, [signal, type] { signal->emit(type); });
      });
}
}  // namespace detail

// Runs `body` on `where` and returns what it returns; the caller's cancellation reaches it.
template <class T>
boost::asio::awaitable<T> co_spawn_on(boost::asio::any_io_executor where,
                                      boost::asio::awaitable<T> body) {
  boost::asio::cancellation_state state = co_await boost::asio::this_coro::cancellation_state;
  boost::asio::cancellation_slot caller = state.slot();
  if (!caller.is_connected()) {
    co_return co_await boost::asio::co_spawn(where, std::move(body), boost::asio::use_awaitable);
  }
  auto signal = std::make_shared<boost::asio::cancellation_signal>();
  detail::forward_cancellation(caller, signal, where);
  co_return co_await boost::asio::co_spawn(
      where, std::move(body),
      boost::asio::bind_cancellation_slot(signal->slot(), boost::asio::use_awaitable));
}

}  // namespace varmello::base
