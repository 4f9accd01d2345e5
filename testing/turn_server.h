#pragma once
// For tests: a real TURN server (Debian's coturn) of the test's own, with the long-term
// credential of one user, listening on UDP at an address of the test's choice on a free port,
// relaying from ports of a range of its own; its configuration, user database and log live in a
// temporary folder. It is ready once it answers a STUN Binding request (asked until a deadline,
// never after a fixed wait); a start that fails (the port was taken meanwhile) is retried on
// another port. Inside a network namespace when one is given.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "base/sandbox_test_support.h"
#include "testing/child_process.h"
#include "testing/network_namespace.h"

namespace varmello::testing {

struct TurnServerOptions {
  // The address it listens and relays on ("127.0.0.1", or a veth address of a namespace).
  std::string address = "127.0.0.1";
  // The address its relayed ports are on; empty: `address`. (On loopback, 127.0.0.2 keeps the
  // relayed addresses apart from the peers' own.)
  std::string relay_address;
  std::string username = "quendrial";
  std::string password = "relay-test-secret";
  std::string realm = "varmello.test";
  // Not empty: the relay hands out time-limited credentials made with this shared secret (the
  // TURN REST API, coturn's "use-auth-secret") instead of knowing `username`'s password.
  std::string static_auth_secret;
  // Where it runs; none: the test's own network.
  const NetworkNamespace* network_namespace = nullptr;
  std::chrono::milliseconds start_timeout{20'000};
};

class TurnServer {
 public:
  // Starts coturn; none with `skip_reason` set when it is not installed or does not start.
  static std::unique_ptr<TurnServer> start(TurnServerOptions options, std::string& skip_reason);
  ~TurnServer();
  TurnServer(const TurnServer&) = delete;
  TurnServer& operator=(const TurnServer&) = delete;

  const TurnServerOptions& options() const { return options_; }
  std::uint16_t port() const { return port_; }
  // The server's process (its CPU time, for benchmarks).
  pid_t pid() const { return process_ ? process_->pid() : -1; }
  // "turn:127.0.0.1:3478": the relay URL a network mode names it by.
  std::string url() const;
  // The server's log (what it allocated, permitted and refused).
  std::string log() const;
  // Stops the server and starts it again on the same port, as an operator's restart does: every
  // allocation, permission and channel is forgotten. False, with `why`, when it does not answer.
  bool restart(std::string& why);

 private:
  TurnServer(TurnServerOptions options) : options_(std::move(options)) {}
  bool launch(std::uint16_t port, std::uint16_t relay_first, std::string& why);
  TurnServerOptions options_;
  base::testing::TempDir folder_;
  std::uint16_t port_ = 0;
  std::uint16_t relay_first_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace varmello::testing
