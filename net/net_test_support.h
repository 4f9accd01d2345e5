#pragma once
// Helpers for the endpoint tests: run a coroutine on a multi-threaded io_context with a bound,
// and assertions that work inside coroutines (ASSERT_* returns, coroutines must co_return).

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/egress_gate.h"
#include "net/endpoint.h"

namespace varmello::net::testing {

// An egress gate that refuses every URL holding one of `refused` and records what it was asked;
// installed for its life (the gate before it comes back afterwards).
class RecordingGate final : public EgressGate {
 public:
  struct Asked {
    std::string service;
    std::string url;
  };
  explicit RecordingGate(std::vector<std::string> refused, EgressPermit permit = {})
      : refused_(std::move(refused)), permit_(std::move(permit)) {}

  std::expected<EgressPermit, EgressDenial> admit(std::string_view service,
                                                  std::string_view url) const override {
    std::lock_guard lock(mutex_);
    asked_.push_back({std::string(service), std::string(url)});
    for (const auto& word : refused_) {
      if (url.find(word) != std::string_view::npos) {
        return std::unexpected(EgressDenial{std::string(service), word, "refused by the test"});
      }
    }
    return permit_;
  }
  bool local_only() const override { return permit_.local_only; }
  bool allows_address(std::string_view address) const override { return address == "127.0.0.1"; }
  EgressDenial refuse(std::string_view service, std::string_view target) const override {
    std::lock_guard lock(mutex_);
    refused_connections_.push_back(std::string(target));
    return {std::string(service), std::string(target), "connection refused by the test"};
  }
  std::vector<Asked> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  std::vector<std::string> refused_connections() const {
    std::lock_guard lock(mutex_);
    return refused_connections_;
  }

 private:
  std::vector<std::string> refused_;
  EgressPermit permit_;
  mutable std::mutex mutex_;
  mutable std::vector<Asked> asked_;
  mutable std::vector<std::string> refused_connections_;
};

// Installs a gate for a scope.
class ScopedGate {
 public:
  explicit ScopedGate(std::shared_ptr<const EgressGate> gate) : before_(egress_gate()) {
    install_egress_gate(std::move(gate));
  }
  ~ScopedGate() { install_egress_gate(before_); }
  ScopedGate(const ScopedGate&) = delete;
  ScopedGate& operator=(const ScopedGate&) = delete;

 private:
  std::shared_ptr<const EgressGate> before_;
};

// Runs `body` until it ends, on a strand of an io_context run by `threads` threads (the
// endpoints' own work spreads over all of them); fails the test when it runs past `limit`.
// The strand lets test coroutines race operations against timers (`op || timer`), which Asio
// only supports on a strand.
// The io_context is destroyed before this returns, so every handle of an endpoint bound on it
// is held by the coroutines, none by the test outside them: a frame still pending when the
// context goes is destroyed before the context's services, but a handle that outlives the
// context releases the endpoint's sockets, timers and strands into services already freed.
inline void run_coroutine(std::function<boost::asio::awaitable<void>()> body,
                          std::chrono::seconds limit = std::chrono::seconds(60), int threads = 4) {
  boost::asio::io_context io(threads);
  std::exception_ptr failure;
  std::atomic<bool> done = false;
  boost::asio::steady_timer watchdog(io, limit);
  watchdog.async_wait([&](boost::system::error_code error) {
    if (error) return;
    ADD_FAILURE() << "the test coroutine ran longer than " << limit.count() << " s";
    io.stop();
  });
  std::mutex mutex;
  std::condition_variable changed;
  int running = threads;
  boost::asio::co_spawn(boost::asio::make_strand(io), body(), [&](std::exception_ptr error) {
    failure = error;
    watchdog.cancel();
    std::lock_guard lock(mutex);
    done = true;
    changed.notify_all();
  });
  std::vector<std::thread> runners;
  for (int i = 0; i < threads; ++i) {
    runners.emplace_back([&] {
      io.run();
      std::lock_guard lock(mutex);
      --running;
      changed.notify_all();
    });
  }
  {
    // Once the body ends, the io_context runs on until the work it left has drained (endpoints
    // closing, blocking-pool jobs such as an abandoned lookup posting their results back); it
    // is stopped only if that takes longer than a moment. Destroying it under a job still
    // running would crash that job when it posts back.
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return done || running == 0; });
    if (!changed.wait_for(lock, std::chrono::seconds(2), [&] { return running == 0; })) {
      io.stop();
    }
  }
  for (auto& runner : runners) runner.join();
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& error) {
      ADD_FAILURE() << "the test coroutine threw: " << error.what();
    }
  }
  EXPECT_TRUE(done.load());
}

// Waits `duration` on the calling coroutine's executor (for observing that nothing happens).
inline boost::asio::awaitable<void> pause(std::chrono::milliseconds duration) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

}  // namespace varmello::net::testing

// In coroutines: fail and end the test body when a Result holds an error.
// `result` is evaluated once (it may be a co_await).
#define CO_ASSERT_OK(result)                                         \
  do {                                                               \
    auto&& co_assert_result_ = (result);                             \
    if (!co_assert_result_) {                                        \
      ADD_FAILURE() << #result << ": " << co_assert_result_.error(); \
      co_return;                                                     \
    }                                                                \
  } while (false)

#define CO_ASSERT_TRUE(condition)                       \
  do {                                                  \
    if (!(condition)) {                                 \
      ADD_FAILURE() << "expected true: " << #condition; \
      co_return;                                        \
    }                                                   \
  } while (false)

namespace varmello::net::testing {

// A server for the endpoint tests: accepts connections on `server` and echoes every stream
// (each byte back, then a finish) until the endpoint closes.
void spawn_echo_server(boost::asio::any_io_executor executor, Endpoint server);
// Echoes every stream of one connection.
void spawn_echo_connection(boost::asio::any_io_executor executor, Connection connection);

// Sends `data` on a new stream of `connection`, finishes it, and reads the echo to its end.
boost::asio::awaitable<base::Result<std::string>> echo_round_trip(Connection connection,
                                                                  std::string data);

// `size` bytes of a repeatable pattern.
std::string test_pattern(std::size_t size, std::uint32_t seed);

// A plain UDP socket on a loopback address that sends raw datagrams to 127.0.0.1 and collects
// what comes back.
class RawPeer {
 public:
  explicit RawPeer(std::array<uint8_t, 4> address = {127, 0, 0, 1});
  ~RawPeer();
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;
  bool ok() const { return bound_; }

  // A short-header packet of `size` bytes for a connection id nobody issued (an endpoint
  // answers one that long enough with a stateless reset).
  void send_short_header(std::uint16_t port, std::size_t size);
  // The size of the next datagram that arrives within `bound`, or 0.
  std::size_t receive(std::chrono::milliseconds bound);

 private:
  int fd_;
  bool bound_ = false;
};

}  // namespace varmello::net::testing
