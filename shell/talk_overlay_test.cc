#include "shell/talk_overlay.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace varmello::shell {
namespace {

PendingBubbleMsg message(std::string id, std::string channel) {
  return PendingBubbleMsg{.id = std::move(id), .channel_id = std::move(channel)};
}

TEST(PendingBubbles, BoundedDeduplicatedAndCleared) {
  PendingTalkBubblesState queue;
  for (int i = 0; i < 65; ++i) queue.push(message("m" + std::to_string(i), i % 2 ? "odd" : "even"));
  auto all = queue.snapshot();
  ASSERT_EQ(all.size(), 64u);
  EXPECT_EQ(all.front().id, "m1");
  EXPECT_EQ(all.back().id, "m64");

  queue.push(message("m10", "other"));  // repeated id: unchanged
  EXPECT_EQ(queue.snapshot().size(), 64u);
  queue.push(message("", "x"));
  queue.push(message("", "x"));  // empty ids are never de-duplicated
  EXPECT_EQ(queue.snapshot().back().channel_id, "x");

  queue.clear(std::string("  odd "));
  for (const auto& m : queue.snapshot()) EXPECT_NE(m.channel_id, "odd");
  queue.clear(std::string("   "));
  EXPECT_TRUE(queue.snapshot().empty());
}

TEST(ActiveView, ABlankChannelIsNoChannel) {
  TalkActiveViewState view;
  view.set(true, std::string(" "));
  EXPECT_FALSE(view.shows(" "));
  view.set(true, std::string("general"));
  EXPECT_TRUE(view.shows("general"));
  view.set(false, std::string("general"));
  EXPECT_FALSE(view.shows("general"));
}

TEST(DesktopNotification, FormatsTitleAndBody) {
  using nlohmann::json;
  std::string long_body(141, 'x');
  struct Case {
    json message;
    std::string channel;
    std::string preview;
    std::string title;
    std::string body;
  };
  const Case cases[] = {
      {{{"sender", " Ada "}, {"body", " hi "}}, " dev ", "sender_and_body", "Ada · #dev", "hi"},
      {{{"body", "hi"}}, "", "all", "Murrowen", "hi"},
      {{{"sender", "Ada"}, {"body", "secret"}},
       "dev",
       "hidden",
       "Quendrial Murrowen",
       "Új titkosított üzenet érkezett"},
      {{{"sender", "Ada"}, {"body", "hi"}}, "", "sender_only", "Ada", "Új üzenet a szobában"},
      {{{"translated_body", "  "}, {"body", "eredeti"}}, "", "x", "Murrowen", "eredeti"},
      {{{"translated_body", "hello"}, {"body", "szia"}}, "", "x", "Murrowen", "hello"},
      {{{"attachment_name", "a.pdf"}}, "", "x", "Murrowen", "📎 a.pdf"},
      {json::object(), "", "x", "Murrowen", "Új üzenet"},
      {{{"body", std::string(140, 'y')}}, "", "x", "Murrowen", std::string(140, 'y')},
      {{{"body", long_body}}, "", "x", "Murrowen", std::string(140, 'x') + "…"},
      {{{"body", std::string(141, 'a').replace(0, 1, "é")}},
       "",
       "x",
       "Murrowen",
       "é" + std::string(139, 'a') + "…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.dump());
    NotificationText text = format_desktop_notification(c.message, c.channel, c.preview, "hu");
    EXPECT_EQ(text.title, c.title);
    EXPECT_EQ(text.body, c.body);
  }
}

TEST(DesktopNotification, ItsOwnTextsReadInTheShellsLanguage) {
  using nlohmann::json;
  const struct {
    std::string preview;
    json message;
    std::string language;
    std::string body;
  } cases[] = {
      {"hidden", {{"body", "titok"}}, "en", "New encrypted message received"},
      {"hidden", {{"body", "titok"}}, "de", "Neue verschlüsselte Nachricht erhalten"},
      {"hidden", {{"body", "titok"}}, "tr", "Yeni şifreli ileti alındı"},
      {"sender_only", {{"sender", "Ada"}}, "en", "New message in the room"},
      {"sender_only", {{"sender", "Ada"}}, "hu", "Új üzenet a szobában"},
      {"x", json::object(), "en", "New message"},
      {"x", json::object(), "de", "Neue Nachricht"},
      {"x", {{"body", "szia"}}, "en", "szia"},  // the message itself is never translated
  };
  for (const auto& [preview, message, language, body] : cases) {
    SCOPED_TRACE(preview + " " + language);
    EXPECT_EQ(format_desktop_notification(message, "", preview, language).body, body);
  }
}

TEST(DesktopNotification, ControlCharactersBecomeBlanks) {
  EXPECT_EQ(clean_notification_text(" a\nb\tc\x7f\xc2\x85"
                                    "d "),
            "a b c  d");
  EXPECT_EQ(notify_send_arguments("t\n", "b"),
            (std::vector<std::string>{"-a", "Quendrial Zozuz", "-i", "dialog-information", "--",
                                      "t", "b"}));
}

TEST(OverlayCapabilities, WaylandFromTheSessionTypeOrDisplay) {
  ::setenv("XDG_SESSION_TYPE", "WAYLAND", 1);
  ::unsetenv("WAYLAND_DISPLAY");
  EXPECT_EQ(talk_overlay_capabilities()["wayland_limited"], true);
  ::setenv("XDG_SESSION_TYPE", "x11", 1);
  EXPECT_EQ(talk_overlay_capabilities()["wayland_limited"], false);
  ::setenv("WAYLAND_DISPLAY", "", 1);
  EXPECT_EQ(
      talk_overlay_capabilities().dump(),
      R"({"platform":"linux","supports_floating_bubble":true,"supports_native_push":true,"wayland_limited":true,"macos_floating_dock":false})");
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("XDG_SESSION_TYPE");
}

}  // namespace
}  // namespace varmello::shell
