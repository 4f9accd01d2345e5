/*
 * Merges many upload requests into few runs by numbering them. request_upload takes the next
 * number, starts the detached drain loop if none is active, and sleeps until the completed count
 * reaches its number. drain waits out the interval, notes the highest number so far, runs once and
 * publishes the result, until no request is left over. Both share one State, whose mutex is never
 * held across a co_await.
 */
#include "chat/cloud_batcher.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>

#include "base/async.h"

namespace varmello::chat {

struct CloudRelayBatcher::State {
  boost::asio::any_io_executor executor;
  Run run;
  std::chrono::milliseconds interval;
  std::mutex mutex;
  std::uint64_t requested = 0;  // requests numbered from 1
  std::uint64_t covered = 0;    // the last request a started run carries
  std::uint64_t completed = 0;  // the last request a finished run carried
  bool last_ok = false;
  bool running = false;
  std::uint64_t runs = 0;
  std::chrono::steady_clock::time_point last_start{};
  base::Notify finished;
};

namespace {

using State = CloudRelayBatcher::State;

boost::asio::awaitable<void> drain(std::shared_ptr<State> state) {
  for (;;) {
    std::chrono::steady_clock::time_point due;
    {
      std::lock_guard lock(state->mutex);
      // This check and clearing running share one lock with request_upload, so a new request is
      // either seen here or starts another drain.
      if (state->covered == state->requested) {
        state->running = false;
        co_return;
      }
      due = state->last_start + state->interval;
    }
    if (std::chrono::steady_clock::now() < due) {
      boost::asio::steady_timer timer(state->executor, due);
      co_await timer.async_wait(boost::asio::use_awaitable);
    }
    std::uint64_t cover = 0;
    {
      std::lock_guard lock(state->mutex);
      // Read after the wait, so late arrivals join: if run 1 covers request 1 and 2 to 50 arrive
      // meanwhile, run 2 covers 50.
      cover = state->requested;
      state->covered = cover;
      state->last_start = std::chrono::steady_clock::now();
      ++state->runs;
    }
    bool ok = false;
    try {
      ok = co_await state->run();
    } catch (...) {
      // A throwing run counts as failed; escaping, it would leave running set and the callers
      // waiting.
      ok = false;
    }
    {
      std::lock_guard lock(state->mutex);
      state->completed = cover;
      state->last_ok = ok;
    }
    state->finished.notify_all();
  }
}

}  // namespace

CloudRelayBatcher::CloudRelayBatcher(boost::asio::any_io_executor executor, Run run,
                                     std::chrono::milliseconds interval)
    : state_(std::make_shared<State>()) {
  state_->executor = std::move(executor);
  state_->run = std::move(run);
  state_->interval = interval;
}

boost::asio::awaitable<bool> CloudRelayBatcher::request_upload() {
  std::shared_ptr<State> state = state_;
  std::uint64_t mine = 0;
  bool start = false;
  {
    std::lock_guard lock(state->mutex);
    mine = ++state->requested;
    if (!state->running) {
      state->running = true;
      start = true;
    }
  }
  if (start) boost::asio::co_spawn(state->executor, drain(state), boost::asio::detached);
  for (;;) {
    // Taken before the check, so a run finishing between check and wait is not missed.
    const std::uint64_t seen = state->finished.epoch();
    {
      std::lock_guard lock(state->mutex);
      if (state->completed >= mine) co_return state->last_ok;
    }
    co_await state->finished.wait(seen);
  }
}

std::uint64_t CloudRelayBatcher::runs() const {
  std::lock_guard lock(state_->mutex);
  return state_->runs;
}

}  // namespace varmello::chat
