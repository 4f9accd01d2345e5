#pragma once
// A loopback listener whose connections the kernel completes and nobody answers: the server of
// a hung endpoint, for tests of what a call to it blocks and how it ends. A test may take the
// first connection to see when the client drops it.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varmello::testing {

class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT" followed by `path`.
  std::string url(std::string_view path = "") const;

  // Whether a connection is waiting to be taken within `limit` (none is taken).
  bool connection_waiting_within(std::chrono::milliseconds limit) const;
  // Takes the oldest connection within `limit` and holds it, unanswered, until the server ends.
  bool take_connection_within(std::chrono::milliseconds limit);
  // Takes the oldest connection not yet taken, reads (and drops) what the client sends and
  // answers whether the client closed it within `limit`.
  bool next_connection_closed_within(std::chrono::milliseconds limit);

 private:
  int listener_ = -1;
  std::vector<int> held_;
  std::uint16_t port_ = 0;
};

}  // namespace varmello::testing
