#include "sync/engine/network_thread.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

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

namespace {

// What the network threads that stopped on an io_context leave behind: their io_contexts, kept
// until that io_context is itself destroyed. The endpoint's connections and streams hold
// executors of their thread's io_context, and the engine's handlers may drop the last of them
// after the thread has ended (a frame watchdog's callback let go, a session's frame destroyed);
// the strand that goes with such an executor then locks its service inside that io_context, so
// the io_context must still be there. A context destroys its pending handlers before its
// services, so none of them is left when this one goes.
class StoppedNetworkContexts : public asio::execution_context::service {
 public:
  using key_type = StoppedNetworkContexts;
  static inline asio::execution_context::id id;

  explicit StoppedNetworkContexts(asio::execution_context& owner)
      : asio::execution_context::service(owner) {}

  void keep(std::shared_ptr<NetworkThread::Shared> stopped) {
    std::lock_guard lock(mutex_);
    kept_.push_back(std::move(stopped));
  }

 private:
  void shutdown() override {}
  std::mutex mutex_;
  std::vector<std::shared_ptr<NetworkThread::Shared>> kept_;
};

}  // namespace

asio::awaitable<void> NetworkThread::stop() {
  auto shared = shared_;
  if (!shared->thread.joinable()) co_return;
  // Whatever the engine's context still runs or destroys may hold this thread's executors.
  asio::any_io_executor engine = co_await asio::this_coro::executor;
  asio::use_service<StoppedNetworkContexts>(asio::query(engine, asio::execution::context))
      .keep(shared);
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
