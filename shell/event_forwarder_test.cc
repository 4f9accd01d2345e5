/*
 * Feeds JSON event texts to a TalkEventForwarder and checks what comes out through the actions
 * interface it is given. `event` wraps a payload in the envelope, the forwarder decides, and the
 * recorder keeps queued messages, passed-on payloads, notifications and bubble calls for the
 * assertions. The vault folder carries the preferences file, so a test steers the notification and
 * bubble choices by writing that file before it hands over an event. Message ids matter across
 * calls on one forwarder, which is why the table test builds a new one per row.
 */
#include "shell/event_forwarder.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace varmello::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Recorder : ForwarderActions {
  std::vector<PendingBubbleMsg> pending;
  std::vector<json> incoming;
  std::vector<std::pair<std::string, std::string>> notifications;
  int bubbles = 0;
  std::string viewed_channel;
  void push_pending(PendingBubbleMsg m) override { pending.push_back(std::move(m)); }
  void emit_incoming(const json& payload) override { incoming.push_back(payload); }
  // An empty `viewed_channel` stands for no channel in front of the user. Without the first check
  // an empty channel name would equal that default and count as viewed.
  bool is_channel_actively_viewed(const std::string& channel) override {
    return !viewed_channel.empty() && channel == viewed_channel;
  }
  void notify(const std::string& title, const std::string& body, const std::string&,
              bool) override {
    notifications.emplace_back(title, body);
  }
  void show_bubble() override { ++bubbles; }
};

// The defaults make an envelope the forwarder accepts; the skip tests change one part at a time.
// The channel name sits beside the payload, not in it.
std::string event(json payload, bool incoming = true, std::string room = "talk:__all__") {
  return json{{"room", room},
              {"type", "talk_message"},
              {"incoming", incoming},
              {"channel_name", "dev"},
              {"payload", std::move(payload)}}
      .dump();
}

class ForwarderTest : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at the same time apart. Tests within one process
  // share the path, so the removal in TearDown is what stops a preferences file from reaching the
  // next test.
  void SetUp() override {
    vault_ = fs::temp_directory_path() / ("forwarder-" + std::to_string(::getpid()));
    fs::create_directories(vault_);
  }
  void TearDown() override { fs::remove_all(vault_); }
  void prefs(const json& value) {
    // The temporary stream closes at the end of this statement, so the whole text is on disk
    // before a forwarder can read it.
    std::ofstream(vault_ / "talk_notify_prefs.json") << value.dump();
  }
  fs::path vault_;
  Recorder recorder;
};

TEST_F(ForwarderTest, QueuesNotifiesAndShowsTheBubbleOnceForAMessage) {
  TalkEventForwarder forwarder(recorder, "node-self", vault_);
  json payload = {
      {"id", "m1"}, {"channel_id", "c1"}, {"sender", "Ada"}, {"body", "hi"}, {"created_at_ms", 5}};
  forwarder.handle(event(payload));
  forwarder.handle(event(payload));  // delivered twice: handled once
  ASSERT_EQ(recorder.pending.size(), 1u);
  // Comparing the text pins the key order as well as the values. "dev" can come only from the
  // envelope, as the payload names no channel.
  EXPECT_EQ(
      recorder.pending[0].to_json().dump(),
      R"({"id":"m1","channel_id":"c1","channel_name":"dev","sender":"Ada","body":"hi","created_at_ms":5})");
  EXPECT_EQ(recorder.incoming, std::vector<json>{payload});
  ASSERT_EQ(recorder.notifications.size(), 1u);
  EXPECT_EQ(recorder.notifications[0].first, "Ada · #dev");
  EXPECT_EQ(recorder.bubbles, 1);
}

TEST_F(ForwarderTest, SkipsWhatIsNotAChatMessageFromAnotherMachine) {
  TalkEventForwarder forwarder(recorder, "node-self", vault_);
  forwarder.handle("not json");
  forwarder.handle(event({{"id", "a"}}, false));
  // An envelope with no "incoming" key at all is skipped like one that says false.
  forwarder.handle(
      json{{"room", "talk:__all__"}, {"type", "talk_message"}, {"payload", json::object()}}.dump());
  forwarder.handle(event({{"id", "b"}}, true, "talk:c1"));
  // The sender's device id is compared trimmed: "  node-self " equals this machine's "node-self".
  forwarder.handle(event({{"id", "c"}, {"sender_device_id", "  node-self "}}));
  EXPECT_TRUE(recorder.pending.empty());
  EXPECT_TRUE(recorder.incoming.empty());
}

TEST_F(ForwarderTest, ReadsMissingAndMistypedKeysAsTheirDefaults) {
  TalkEventForwarder forwarder(recorder, "", vault_);
  // Neither payload has an id, yet both are queued: a missing id does not make the second a
  // duplicate. The blank translation gives way to the body.
  forwarder.handle(event({{"translated_body", "   "}, {"body", "text"}, {"created_at_ms", -5}}));
  forwarder.handle(event({{"created_at_ms", 1.5}, {"sender", ""}}));
  ASSERT_EQ(recorder.pending.size(), 2u);
  // A missing sender becomes "Murrowen", while one that is present but empty stays empty. Both -5
  // and 1.5 read as 0.
  EXPECT_EQ(recorder.pending[0].sender, "Murrowen");
  EXPECT_EQ(recorder.pending[0].body, "text");
  EXPECT_EQ(recorder.pending[0].created_at_ms, 0u);
  EXPECT_EQ(recorder.pending[1].sender, "");
  EXPECT_EQ(recorder.pending[1].created_at_ms, 0u);
}

TEST_F(ForwarderTest, TheSeenSetIsEmptiedAfter2000Ids) {
  TalkEventForwarder forwarder(recorder, "", vault_);
  prefs({{"notify_enabled", false}, {"bubble_enabled", false}});
  // Sends 2001 different ids, id0 to id2000. The repeated id0 is then queued again, giving 2002;
  // had it still been remembered, the count would be 2001.
  for (int i = 0; i <= 2000; ++i) forwarder.handle(event({{"id", "id" + std::to_string(i)}}));
  forwarder.handle(event({{"id", "id0"}}));
  EXPECT_EQ(recorder.pending.size(), 2002u);
}

TEST_F(ForwarderTest, PreferencesDecideNotificationAndBubble) {
  struct Case {
    const char* name;
    json prefs;
    json payload;
    std::string viewed;
    std::size_t notifications;
    int bubbles;
  };
  const json plain = {{"id", "m"}, {"channel_id", "c1"}, {"body", "hi"}};
  // Do not disturb and a viewed channel silence the bubble too, while a scope stops just the
  // notification. Scopes are read trimmed and without regard to case: " DM " acts as mentions
  // only, "OFF" as none.
  const Case cases[] = {
      {"do not disturb", {{"notify_dnd", true}}, plain, "", 0, 0},
      {"channel in front of the user", json::object(), plain, "c1", 0, 0},
      {"scope none", {{"notify_scope", "OFF"}}, plain, "", 0, 1},
      {"mentions only, no mention", {{"notify_scope", " DM "}}, plain, "", 0, 1},
      {"mentions only, mentioned",
       {{"notify_scope", "mentions"}},
       {{"id", "m"}, {"channel_id", "c1"}, {"mentions", {"node-self"}}},
       "",
       1,
       1},
      {"mentions only, direct",
       {{"notify_scope", "direct_mentions"}},
       {{"id", "m"}, {"is_direct", true}},
       "",
       1,
       1},
      {"bubble off", {{"bubble_enabled", false}}, plain, "", 1, 0},
      {"damaged file means defaults", json("not an object"), plain, "", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A recorder and a forwarder per row: the rows share the id "m", which one forwarder would
    // handle a single time.
    Recorder local;
    local.viewed_channel = c.viewed;
    prefs(c.prefs);
    TalkEventForwarder forwarder(local, "node-self", vault_);
    forwarder.handle(event(c.payload));
    EXPECT_EQ(local.pending.size(), 1u);  // queued and passed on in every case
    EXPECT_EQ(local.incoming.size(), 1u);
    EXPECT_EQ(local.notifications.size(), c.notifications);
    EXPECT_EQ(local.bubbles, c.bubbles);
  }
}

}  // namespace
}  // namespace varmello::shell
