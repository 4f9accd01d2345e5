// The bound on a signalling connection's frames on their way to the other machines.

#include "daemon/chat/signal_send_window.h"

#include <gtest/gtest.h>

#include <vector>

#include "daemon/chat/signal_socket.h"

namespace varmello::daemon {
namespace {

// A flood past the window is refused frame by frame and the count never passes the limit; a
// finished send gives its place back, also when it ends after its connection.
TEST(SignalSendWindowTest, AFloodHoldsNoMoreThanTheLimitAndFinishedSendsFreeTheirPlace) {
  std::vector<std::shared_ptr<void>> held;
  std::shared_ptr<void> outliving;
  {
    SignalSendWindow window(kSignalFramesInFlight);
    std::size_t refused = 0;
    for (std::size_t frame = 0; frame < 10 * kSignalFramesInFlight; ++frame) {
      if (auto place = window.take()) {
        held.push_back(std::move(place));
      } else {
        ++refused;
      }
      EXPECT_LE(window.in_flight(), kSignalFramesInFlight);
    }
    EXPECT_EQ(held.size(), kSignalFramesInFlight);
    EXPECT_EQ(refused, 9 * kSignalFramesInFlight);

    auto copy = held.front();  // a send task's copy keeps the place until the last one goes
    held.erase(held.begin());
    EXPECT_FALSE(window.take());
    copy.reset();
    EXPECT_EQ(window.in_flight(), kSignalFramesInFlight - 1);
    outliving = window.take();
    ASSERT_TRUE(outliving);
    EXPECT_FALSE(window.take());

    held.clear();
    EXPECT_EQ(window.in_flight(), 1u);
  }
  outliving.reset();  // the window is gone: giving the place back must not touch freed memory
}

}  // namespace
}  // namespace varmello::daemon
