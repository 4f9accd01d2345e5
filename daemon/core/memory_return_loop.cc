#include "daemon/core/memory_return_loop.h"

#include <malloc.h>
#include <unistd.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "base/blocking.h"
#include "daemon/core/app_state.h"
#include "daemon/http/server.h"

namespace varmello::daemon {
namespace {

using namespace std::chrono_literals;

constexpr auto kResidentLookInterval = 1s;
constexpr int kReturnCostFactor = 50;
constexpr auto kFollowUpDelay = 2s;

struct Returned {
  std::size_t resident = 0;
  FreeMemoryReturn::Clock::duration spent{};
};

// The return as a task for the blocking pool. A plain function: g++ 12 can lose the captures of
// a lambda made inside a coroutine.
std::function<Returned()> return_free_memory_task() {
  return [] {
    const auto begin = FreeMemoryReturn::Clock::now();
    malloc_trim(0);
    return Returned{process_resident_bytes(), FreeMemoryReturn::Clock::now() - begin};
  };
}

// Waits `delay` unless the flag is raised first; true when it was.
boost::asio::awaitable<bool> stopped_within(const StopFlag& stop,
                                            FreeMemoryReturn::Clock::duration delay) {
  using namespace boost::asio::experimental::awaitable_operators;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, delay);
  auto first = co_await (stop.wait() || timer.async_wait(boost::asio::use_awaitable));
  co_return first.index() == 0;
}

boost::asio::awaitable<void> run_memory_return(AppState, StopFlag stop) {
  FreeMemoryReturn watch(process_resident_bytes());
  http::RequestActivity seen = http::request_activity();
  while (!co_await stopped_within(stop, kResidentLookInterval)) {
    // Idle: nothing answered now, nor begun since the last look (a burst of requests has short
    // gaps between them, in which the work of the next is about to start).
    const http::RequestActivity now = http::request_activity();
    const auto requests = now.in_progress == 0 && now.started == seen.started
                              ? FreeMemoryReturn::Requests::idle
                              : FreeMemoryReturn::Requests::answering;
    seen = now;
    const std::size_t resident = process_resident_bytes();
    if (!watch.due(resident, requests, FreeMemoryReturn::Clock::now())) continue;
    auto returned = co_await base::blocking(return_free_memory_task());
    watch.returned(resident, returned.resident, FreeMemoryReturn::Clock::now(), returned.spent);
  }
}

}  // namespace

bool FreeMemoryReturn::due(std::size_t resident, Requests requests, Clock::time_point now) {
  if (resident == 0) return false;
  settled_ = std::min(settled_, resident);
  if (requests == Requests::answering || now < next_) return false;
  if (follow_up_ && now >= *follow_up_) return true;
  return resident > settled_ + kSlack;
}

void FreeMemoryReturn::returned(std::size_t before, std::size_t after, Clock::time_point now,
                                Clock::duration spent) {
  if (after != 0) settled_ = after;
  next_ = now + spent * kReturnCostFactor;
  follow_up_.reset();
  if (before > after + kSlack) follow_up_ = now + kFollowUpDelay;
}

std::size_t process_resident_bytes() {
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return 0;
  unsigned long size = 0;
  unsigned long resident = 0;
  const int read = std::fscanf(file, "%lu %lu", &size, &resident);
  std::fclose(file);
  if (read != 2) return 0;
  return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

BackgroundLoop memory_return_loop() {
  return BackgroundLoop{
      .name = "memory_return", .gate = LoopGate::always, .run = run_memory_return};
}

}  // namespace varmello::daemon
