#pragma once
// The service started in the test process (start_daemon on a temporary configuration, port 0),
// with a blocking way to run coroutines on its io_context, and a WebSocket client.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "daemon/core/app_state.h"
#include "daemon/core/daemon.h"
#include "daemon/core/service_test_support.h"
#include "daemon/service/service_modules.h"
#include "net/egress_gate.h"

namespace varmello::daemon::testing {

class InProcessService {
 public:
  // Connections run on one single-threaded io_context of their own (connection_context()).
  explicit InProcessService(const std::filesystem::path& config_dir, DaemonOptions options = {},
                            std::string token = "test-token", std::string bind = "127.0.0.1:0",
                            std::function<void(DaemonConfig&)> adjust = {});
  ~InProcessService();

  // Runs `task` on the service's io_context and waits for its result.
  template <class T>
  T run(boost::asio::awaitable<T> task) {
    std::promise<T> result;
    boost::asio::co_spawn(context_, deliver(std::move(task), result), boost::asio::detached);
    return result.get_future().get();
  }
  void run(boost::asio::awaitable<void> task);

  bool started() const { return handle_.has_value(); }
  const base::Error& start_error() const { return *start_error_; }
  DaemonHandle& handle() { return *handle_; }
  AppState& state() { return handle_->state(); }
  std::uint16_t port() const { return handle_->local_addr.port; }
  const std::string& token() const { return handle_->api_token; }
  boost::asio::io_context& connection_context() { return connections_; }
  // Stops the service and waits until it has stopped.
  void stop();

 private:
  template <class T>
  static boost::asio::awaitable<void> deliver(boost::asio::awaitable<T> task,
                                              std::promise<T>& result) {
    result.set_value(co_await std::move(task));
  }
  boost::asio::io_context context_;
  boost::asio::io_context connections_{1};
  std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guards_;
  std::vector<std::thread> threads_;
  std::optional<DaemonHandle> handle_;
  std::optional<base::Error> start_error_;
  bool stopped_ = false;
};

// An egress gate whose network mode a test switches, and which counts 127.0.0.2 as an address
// outside the private networks: a client bound there plays a host of the internet on loopback.
class ModeGate final : public net::EgressGate {
 public:
  void set_local_only(bool value) { local_only_ = value; }
  std::expected<net::EgressPermit, net::EgressDenial> admit(std::string_view,
                                                            std::string_view) const override {
    return net::EgressPermit{.local_only = local_only_.load()};
  }
  bool local_only() const override { return local_only_.load(); }
  bool allows_address(std::string_view address) const override { return address != "127.0.0.2"; }
  net::EgressDenial refuse(std::string_view service, std::string_view target) const override {
    return {std::string(service), std::string(target), "refused by the test"};
  }

 private:
  std::atomic<bool> local_only_{false};
};

// Installs a gate for a scope (in place of the service's own) and puts the earlier one back.
class ScopedEgressGate {
 public:
  explicit ScopedEgressGate(std::shared_ptr<const net::EgressGate> gate)
      : before_(net::egress_gate()) {
    net::install_egress_gate(std::move(gate));
  }
  ~ScopedEgressGate() { net::install_egress_gate(before_); }
  ScopedEgressGate(const ScopedEgressGate&) = delete;
  ScopedEgressGate& operator=(const ScopedEgressGate&) = delete;

 private:
  std::shared_ptr<const net::EgressGate> before_;
};

// A WebSocket client on a blocking socket; reads give up after `timeout`.
class WebSocketClient {
 public:
  WebSocketClient(std::uint16_t port, const std::string& target, const std::string& token);
  ~WebSocketClient();
  // The next text frame, or nothing after the time-out or when the connection ended.
  std::optional<std::string> read(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Sends one text frame; false when the connection refused it.
  bool send(const std::string& text);
  // Drops the connection without a close frame.
  void close();
  // Sends a close frame and closes the connection without waiting for the service's answer
  // (as a page that is reloaded does).
  void close_with_frame();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace varmello::daemon::testing
