#include "sync/engine/network_thread.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <optional>
#include <thread>

#include "base/async.h"
#include "base/strand_spawn.h"
#include "net/endpoint.h"

namespace varmello::sync {

namespace asio = boost::asio;

struct NetworkThread::Shared {
  asio::io_context context{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{
      asio::make_work_guard(context)};
  std::atomic<bool> finished{false};
  base::Notify finished_notify;
  std::thread thread;

  Shared() = default;
  // The thread's own reference goes with its last handler, so the last reference may be dropped
  // on the thread itself, or by a waiter whose wait was cut short (its frame destroyed at exit):
  // a thread still joinable then must neither end the process nor join itself.
  ~Shared() {
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();  // nothing is left for it but to end: it held the last other reference
    }
  }
};

NetworkThread::NetworkThread() : shared_(std::make_shared<Shared>()) {
  // The thread holds the context: when the thread is left to end by itself, the context goes
  // with its last handler.
  shared_->thread = std::thread([shared = shared_] {
    shared->context.run();
    shared->finished.store(true, std::memory_order_release);
    shared->finished_notify.notify_all();
  });
}

NetworkThread::~NetworkThread() {
  if (!shared_->thread.joinable()) return;
  asio::post(shared_->context, [shared = shared_] { shared->work.reset(); });
  shared_->thread.detach();
}

asio::any_io_executor NetworkThread::executor() const { return shared_->context.get_executor(); }

namespace {

// Named coroutines rather than lambdas made inside one: g++ 12 mishandles their captures.
asio::awaitable<void> bind_into(SovereignBindServices::BindFn bind, net::EndpointConfig config,
                                std::shared_ptr<std::optional<base::Result<net::Endpoint>>> out) {
  out->emplace(co_await bind(std::move(config)));
}

asio::awaitable<base::Result<net::Endpoint>> bind_on(asio::any_io_executor where,
                                                     SovereignBindServices::BindFn bind,
                                                     net::EndpointConfig config) {
  auto out = std::make_shared<std::optional<base::Result<net::Endpoint>>>();
  co_await base::co_spawn_on(where, bind_into(std::move(bind), std::move(config), out));
  co_return std::move(**out);
}

}  // namespace

SovereignBindServices::BindFn NetworkThread::bind_here(SovereignBindServices::BindFn bind) const {
  return [where = executor(), bind = std::move(bind)](net::EndpointConfig config) {
    return bind_on(where, bind, std::move(config));
  };
}

asio::awaitable<void> NetworkThread::stop() {
  auto shared = shared_;
  if (!shared->thread.joinable()) co_return;
  asio::post(shared->context, [shared] { shared->work.reset(); });
  // Told by the thread itself rather than joined on the blocking pool: a pool task would hold
  // this wait, and a pool stopped at the process's exit would drop it half done.
  for (;;) {
    auto seen = shared->finished_notify.epoch();
    if (shared->finished.load(std::memory_order_acquire)) break;
    co_await shared->finished_notify.wait(seen);
  }
  shared->thread.join();  // it has run dry: the join only waits for its last instructions
}

}  // namespace varmello::sync
