// Which frames of the signalling socket go to the user's other machines.

#include "daemon/chat/signal_socket.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

#include "base/async.h"

namespace varmello::daemon {
namespace {

TEST(SignalSocketTest, CallAndChatRoomFramesReachThePeersButNotChatMessages) {
  struct Case {
    std::string_view room;
    std::string_view type;
    bool relayed;
  };
  const Case cases[] = {
      {"call:chn_general", "offer", true},
      {"call:chn_general", "talk_message", true},
      {"call:", "", true},
      {"talk:chn_general", "wb_stroke", true},
      {"talk:chn_general", "", true},  // a raw frame
      {"talk:chn_general", "talk_message", false},
      {"talk:chn_general", "Talk_message", true},
      {"default", "offer", false},
      {"talk", "wb_stroke", false},
      {"Call:chn_general", "offer", false},
      {"", "offer", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.room) + " / " + std::string(c.type));
    EXPECT_EQ(signal_frame_reaches_peers(c.room, c.type), c.relayed);
  }
}

// A frame from a page or a guest nested deeper than the reader allows is not JSON: a guest's is
// dropped, a page's goes on as a raw frame whose text is a string, so writing it never recurses.
TEST(SignalSocketTest, FramesNestedTooDeepAreReadAsNotJson) {
  const std::string deep =
      R"({"type":"offer","sdp":)" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}";
  EXPECT_FALSE(sanitize_signal_incoming_frame(deep, "call:r1", "guest", true));
  auto raw = sanitize_signal_incoming_frame(deep, "call:r1", "page", false);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->type, "");
  const auto frame = nlohmann::json::parse(raw->text);
  EXPECT_EQ(frame["type"], "raw");
  EXPECT_EQ(frame["payload"], deep);
  auto kept =
      sanitize_signal_incoming_frame(R"({"type":"offer","sdp":[[1]]})", "call:r1", "guest", true);
  ASSERT_TRUE(kept);
  EXPECT_EQ(nlohmann::json::parse(kept->text)["sdp"], nlohmann::json::parse("[[1]]"));
}

// The window of one connection's frames on their way to the other machines: a flood past it is
// refused frame by frame and never holds more than the limit; a finished send gives its place
// back, also when it ends after its connection.
TEST(SignalSendWindowTest, AFloodHoldsNoMoreThanTheLimitAndFinishedSendsFreeTheirPlace) {
  std::vector<base::SemaphorePermit> held;
  std::optional<base::SemaphorePermit> outliving;
  {
    base::AsyncSemaphore window(kSignalFramesInFlight);
    std::size_t refused = 0;
    for (std::size_t frame = 0; frame < 10 * kSignalFramesInFlight; ++frame) {
      if (auto place = window.try_acquire()) {
        held.push_back(std::move(*place));
      } else {
        ++refused;
      }
      EXPECT_LE(kSignalFramesInFlight - window.available(), kSignalFramesInFlight);
    }
    EXPECT_EQ(held.size(), kSignalFramesInFlight);
    EXPECT_EQ(refused, 9 * kSignalFramesInFlight);

    // A send task holds its place until it ends.
    base::SemaphorePermit sending = std::move(held.front());
    held.erase(held.begin());
    EXPECT_FALSE(window.try_acquire());
    sending.release();
    EXPECT_EQ(kSignalFramesInFlight - window.available(), kSignalFramesInFlight - 1);
    outliving = window.try_acquire();
    ASSERT_TRUE(outliving);
    EXPECT_FALSE(window.try_acquire());

    held.clear();
    EXPECT_EQ(kSignalFramesInFlight - window.available(), 1u);
  }
  outliving.reset();  // the window is gone: giving the place back must not touch freed memory
}

}  // namespace
}  // namespace varmello::daemon
