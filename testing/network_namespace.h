#pragma once
// A network namespace of the test's own: its loopback interface up, with extra addresses on it
// (a TEST-NET address, say, so that "outside" hosts live inside the namespace), deleted again on
// destruction. Work that must happen inside runs on a thread that entered the namespace; every
// socket it opens, and every thread it starts, belongs to the namespace. Needs root and `ip`
// (iproute2): `create` fails otherwise, and the test skips with the reason.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace varmello::testing {

class NetworkNamespace {
 public:
  // `loopback_addresses` in "address/prefix" form ("203.0.113.7/32").
  static base::Result<std::unique_ptr<NetworkNamespace>> create(
      const std::vector<std::string>& loopback_addresses);
  ~NetworkNamespace();
  NetworkNamespace(const NetworkNamespace&) = delete;
  NetworkNamespace& operator=(const NetworkNamespace&) = delete;

  const std::string& name() const { return name_; }

  // Runs `ip -n <name> <args...>` (a dummy interface, a route, another address).
  base::Result<void> ip(std::vector<std::string> args) const;

  // Runs `work` on a new thread inside the namespace and waits for it; fails when the thread
  // cannot enter.
  base::Result<void> run(const std::function<void()>& work) const;
  // Moves the calling thread into the namespace: a test program's main does this before it
  // starts any thread, so that every thread and socket of the program lives inside.
  base::Result<void> enter_on_this_thread() const;

 private:
  explicit NetworkNamespace(std::string name) : name_(std::move(name)) {}
  std::string name_;
  bool created_ = false;
};

// Why a namespace cannot be made here, or nothing when it can (root and `ip` present).
std::optional<std::string> network_namespace_unavailable();

// Runs `work` in a namespace of its own, where fixed ports (the sync port, say) are free whatever
// else runs on the machine; where no namespace can be made, on this machine's loopback.
base::Result<void> run_in_own_namespace_if_possible(const std::function<void()>& work);

}  // namespace varmello::testing
