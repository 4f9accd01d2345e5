#pragma once
// A loopback TCP server that answers every request with the same raw bytes and then closes the
// connection: for answers a real HTTP server never writes, such as a body cut short of its
// announced length (tests of a client's "body could not be read" path).

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace varmello::testing {

class RawReplyServer {
 public:
  // The n-th connection gets `replies[n]` as it stands once its request has arrived; the
  // connections after the last reply get the last one. A complete reply should say
  // "Connection: close", so that the client does not keep the connection.
  explicit RawReplyServer(std::vector<std::string> replies);
  ~RawReplyServer();
  RawReplyServer(const RawReplyServer&) = delete;
  RawReplyServer& operator=(const RawReplyServer&) = delete;

  // "http://127.0.0.1:PORT" followed by `path`.
  std::string url(std::string_view path = "") const;
  // The requests received so far (each is counted before its reply is written).
  int requests() const { return received_.load(); }

 private:
  void serve();

  std::vector<std::string> replies_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> received_{0};
  std::thread thread_;
};

}  // namespace varmello::testing
