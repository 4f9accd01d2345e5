#pragma once
// For tests that prove what a program sends: a network namespace whose default routes lead into
// a dead-end interface (a veth pair going nowhere, without neighbour resolution, so what is
// routed out leaves at once), with the first IPv4 name server of /etc/resolv.conf on its
// loopback; a census of every packet sent out of that interface; and a name server at that
// address that records every question (and answers "no such name"). Construct the census and
// the resolver on a thread inside the namespace (a test program's main enters it first).

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "testing/network_namespace.h"

namespace varmello::testing {

inline constexpr const char* kDeadEndInterface = "out0";

// The first IPv4 name server of /etc/resolv.conf: where the process's resolver sends questions.
std::string resolv_conf_server();

// The namespace described above (root and `ip` needed).
base::Result<std::unique_ptr<NetworkNamespace>> create_census_namespace();

// Every packet sent out of the dead-end interface (or another interface of the caller's
// namespace: what crosses a veth cable, say), by destination address.
class PacketCensus {
 public:
  explicit PacketCensus(const std::string& interface = kDeadEndInterface);
  ~PacketCensus();
  PacketCensus(const PacketCensus&) = delete;
  PacketCensus& operator=(const PacketCensus&) = delete;

  // Destinations of packets that went outside: not `inside` (the caller's private ranges), not
  // multicast or the limited broadcast.
  std::vector<std::string> outside(const std::function<bool(const std::string&)>& inside) const;
  void forget();

 private:
  void capture();
  int socket_ = -1;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> destinations_;
};

// A name server that hears every question (and answers each with "no such name").
class LoggingResolver {
 public:
  explicit LoggingResolver(const std::string& address);
  ~LoggingResolver();
  LoggingResolver(const LoggingResolver&) = delete;
  LoggingResolver& operator=(const LoggingResolver&) = delete;

  std::vector<std::string> questions() const;
  void forget();

 private:
  void serve();
  int socket_ = -1;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> questions_;
};

}  // namespace varmello::testing
