#include "sync/engine/network_thread.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <optional>
#include <thread>

#include "base/blocking.h"
#include "net/endpoint.h"

namespace varmello::sync {

namespace asio = boost::asio;

struct NetworkThread::Shared {
  asio::io_context context{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{
      asio::make_work_guard(context)};
  std::thread thread;
};

NetworkThread::NetworkThread() : shared_(std::make_shared<Shared>()) {
  // The thread holds the context: when the thread is left to end by itself, the context goes
  // with its last handler.
  shared_->thread = std::thread([shared = shared_] { shared->context.run(); });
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
  co_await asio::co_spawn(where, bind_into(std::move(bind), std::move(config), out),
                          asio::use_awaitable);
  co_return std::move(**out);
}

struct JoinThread {
  std::shared_ptr<NetworkThread::Shared> shared;
  void operator()() const { shared->thread.join(); }
};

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
  co_await base::blocking(JoinThread{shared});
}

}  // namespace varmello::sync
