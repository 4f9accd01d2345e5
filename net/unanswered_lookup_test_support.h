#pragma once
// For tests of dials that look a node up: a lookup that nobody answers. It asks until its
// deadline, as the local-network lookup does for a host that has gone away; `asked` tells that
// a lookup began and `asking` counts those under way.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <string_view>
#include <vector>

#include "net/discovery.h"

namespace varmello::net::testing {

class UnansweredLookup final : public Discovery {
 public:
  std::string_view name() const override { return "unanswered"; }
  boost::asio::awaitable<base::Result<std::vector<SocketAddress>>> resolve(
      NodeId, std::chrono::steady_clock::time_point deadline) override {
    struct Counted {
      std::atomic<int>& count;
      explicit Counted(std::atomic<int>& c) : count(c) { ++count; }
      ~Counted() { --count; }
    } counted(asking);
    asked.store(true);
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, deadline);
    co_await timer.async_wait(boost::asio::use_awaitable);
    co_return std::vector<SocketAddress>{};
  }

  std::atomic<bool> asked{false};
  std::atomic<int> asking{0};
};

}  // namespace varmello::net::testing
