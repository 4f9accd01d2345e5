#include "sync/engine/engine_thread.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>

#include "base/log.h"

namespace varmello::sync {

namespace asio = boost::asio;

EngineThread::EngineThread() : context_(std::make_unique<asio::io_context>(1)) {}

std::unique_ptr<EngineThread> EngineThread::start(asio::awaitable<void> task) {
  std::unique_ptr<EngineThread> engine(new EngineThread());
  // The task is queued before the thread starts, so the context has work from its first run.
  asio::co_spawn(*engine->context_, std::move(task), [](std::exception_ptr failure) {
    if (!failure) return;
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& error) {
      base::log_error(std::string("The P2P sync engine task failed: ") + error.what());
    } catch (...) {
      base::log_error("The P2P sync engine task failed");
    }
  });
  EngineThread* self = engine.get();
  engine->thread_ = std::thread([self] {
    self->context_->run();
    self->finished_.store(true, std::memory_order_release);
    self->finished_notify_.notify_all();
  });
  return engine;
}

EngineThread::~EngineThread() {
  if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
    // Dropped by its own task: the context is still running this very handler, so it must not
    // be destroyed here; the thread ends by itself once the context runs dry.
    thread_.detach();
    (void)context_.release();
    return;
  }
  join();
  // Handlers still queued (none after a run that ran dry) are destroyed with the context here,
  // after the thread has ended.
}

asio::any_io_executor EngineThread::executor() const { return context_->get_executor(); }

asio::awaitable<void> EngineThread::wait_finished() {
  for (;;) {
    auto seen = finished_notify_.epoch();
    if (finished()) break;
    co_await finished_notify_.wait(seen);
  }
  join();
}

void EngineThread::join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace varmello::sync
