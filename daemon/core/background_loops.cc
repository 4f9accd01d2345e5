#include "daemon/core/background_loops.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "base/log.h"
#include "daemon/core/app_state.h"

namespace varmello::daemon {

StopFlag::StopFlag() : state_(std::make_shared<State>()) {}

void StopFlag::raise() {
  state_->raised = true;
  state_->notify.notify_all();
}

bool StopFlag::raised() const { return state_->raised.load(); }

boost::asio::awaitable<void> StopFlag::wait() const {
  const std::shared_ptr<State> state = state_;
  while (true) {
    const std::uint64_t seen = state->notify.epoch();
    if (state->raised.load()) co_return;
    co_await state->notify.wait(seen);
  }
}

namespace {

boost::asio::awaitable<void> run_counted(
    std::function<boost::asio::awaitable<void>(AppState, StopFlag)> run, AppState state,
    StopFlag stop, std::string name, std::shared_ptr<std::atomic<std::size_t>> running,
    std::shared_ptr<base::Notify> notify) {
  try {
    co_await run(std::move(state), std::move(stop));
  } catch (const std::exception& error) {
    base::log_error("background loop failed", {{"loop", name}, {"error", error.what()}});
  }
  running->fetch_sub(1);
  notify->notify_all();
}

}  // namespace

RunningLoops RunningLoops::start(boost::asio::any_io_executor executor,
                                 const std::vector<BackgroundLoop>& loops, const AppState& state,
                                 IsolatedMode isolated) {
  RunningLoops running;
  // The counter and its notify are shared with the tasks through aliasing pointers, so the
  // tasks keep them alive however long they run.
  auto running_count =
      std::shared_ptr<std::atomic<std::size_t>>(running.counter_, &running.counter_->running);
  auto notify = std::shared_ptr<base::Notify>(running.counter_, &running.counter_->notify);
  // The loops work on their own, not for the user: the data key they use (a stored token read
  // every few seconds, a cloud document opened on a timer) must not hold the vault open past
  // its auto-lock time.
  AppState background = state;
  background.vault = state.vault.for_background_work();
  for (const BackgroundLoop& loop : loops) {
    if (loop.gate == LoopGate::not_isolated && isolated == IsolatedMode::on) continue;
    running_count->fetch_add(1);
    running.started_.push_back(loop.name);
    boost::asio::co_spawn(
        executor,
        run_counted(loop.run, background, running.stop_, loop.name, running_count, notify),
        boost::asio::detached);
  }
  return running;
}

std::size_t RunningLoops::running() const { return counter_->running.load(); }

void RunningLoops::stop() { stop_.raise(); }

boost::asio::awaitable<void> RunningLoops::stopped() const {
  const std::shared_ptr<Counter> counter = counter_;
  while (true) {
    const std::uint64_t seen = counter->notify.epoch();
    if (counter->running.load() == 0) co_return;
    co_await counter->notify.wait(seen);
  }
}

}  // namespace varmello::daemon
