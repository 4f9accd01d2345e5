// Which frames of the signalling socket go to the user's other machines.

#include "daemon/chat/signal_socket.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace varmello::daemon
