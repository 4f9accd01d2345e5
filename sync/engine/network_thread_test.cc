#include "sync/engine/network_thread.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <memory>

namespace varmello::sync {
namespace {

namespace asio = boost::asio;

// A service of the network thread's io_context that tells when that io_context is destroyed.
class DestructionProbe : public asio::execution_context::service {
 public:
  using key_type = DestructionProbe;
  static inline asio::execution_context::id id;
  explicit DestructionProbe(asio::execution_context& owner)
      : asio::execution_context::service(owner) {}
  ~DestructionProbe() override {
    if (gone) gone->store(true);
  }
  std::shared_ptr<std::atomic<bool>> gone;

 private:
  void shutdown() override {}
};

asio::awaitable<void> stop_network(NetworkThread& network, bool& stopped) {
  co_await network.stop();
  stopped = true;
}

// The endpoint's connections hold executors (and strands) of the network thread's io_context,
// and the engine's handlers may drop the last of them after the thread has stopped: that
// io_context stays until the context that awaited the stop is itself destroyed.
TEST(NetworkThreadTest, AStoppedThreadsIoContextOutlivesTheContextThatAwaitedTheStop) {
  auto gone = std::make_shared<std::atomic<bool>>(false);
  {
    asio::io_context engine;
    {
      NetworkThread network;
      asio::use_service<DestructionProbe>(asio::query(network.executor(), asio::execution::context))
          .gone = gone;
      bool stopped = false;
      asio::co_spawn(engine, stop_network(network, stopped), asio::detached);
      engine.run();
      ASSERT_TRUE(stopped);
    }
    EXPECT_FALSE(gone->load()) << "the network io_context went while the engine's context runs";
  }
  EXPECT_TRUE(gone->load());
}

}  // namespace
}  // namespace varmello::sync
