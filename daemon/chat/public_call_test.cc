// The guest call page and the call socket's admission, through the service's router.

#include "daemon/chat/public_call.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <string>

#include "base/page_language_test_support.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/daemon_test_support.h"
#include "daemon/core/route_test_support.h"

namespace varmello::daemon {
namespace {

class PublicCallTest : public ::testing::Test {
 protected:
  // An upgrade request without the token.
  http::Response open_socket(std::string target, std::optional<std::string> origin) {
    http::Headers headers = {{"connection", "upgrade"},
                             {"upgrade", "websocket"},
                             {"sec-websocket-version", "13"},
                             {"sec-websocket-key", "dGhlIHNhbXBsZSBub25jZQ=="}};
    if (origin) headers.emplace_back("origin", *origin);
    return api_.call(http::Method::get, std::move(target), "", std::move(headers));
  }

  varmello::base::testing::TempDir config_;
  testing::RouteHarness api_{config_.path()};
};

TEST_F(PublicCallTest, RoomLabelsKeepOnlyTheSafeCharacters) {
  struct Case {
    std::string input;
    std::string label;
  };
  for (const auto& [input, label] :
       {Case{"call:abc", "callabc"}, Case{"a b/c?d.e_f-g", "abcd.e_f-g"}, Case{"Árvíz", "rvz"},
        Case{std::string(70, 'x'), std::string(64, 'x')}}) {
    SCOPED_TRACE(input);
    EXPECT_EQ(sanitize_room_label(input), label);
  }
}

TEST_F(PublicCallTest, OnlyTheServicesOwnPagesTheDesktopOrNativeClientsMayOpenTheSocket) {
  struct Case {
    std::optional<std::string> origin;
    bool allowed;
  };
  for (const auto& [origin, allowed] :
       {Case{std::nullopt, true}, Case{"http://127.0.0.1:4100", true},
        Case{"http://localhost:4100/", true}, Case{"quendrial://localhost", true},
        Case{"http://127.0.0.1:4101", false}, Case{"https://evil.example", false},
        Case{"null", false}, Case{"http://127.0.0.1", false}}) {
    SCOPED_TRACE(origin.value_or("(none)"));
    EXPECT_EQ(call_socket_origin_allowed(origin ? &*origin : nullptr, 4100), allowed);
  }
  EXPECT_EQ(open_socket("/ws/call?room=r1", "https://evil.example").status, 403u);
  EXPECT_EQ(open_socket("/ws/call?room=r1", std::nullopt).status, 101u);
  EXPECT_EQ(open_socket("/ws/call?room=r1", "quendrial://localhost").status, 101u);
}

TEST_F(PublicCallTest, TheSocketStaysInCallRooms) {
  auto chat_room = open_socket("/ws/call?room=%20talk%3Achn_general", std::nullopt);
  EXPECT_EQ(chat_room.status, 403u);
  EXPECT_NE(chat_room.body.find("Public /ws/call cannot access Murrowen channels."),
            std::string::npos);
  auto empty = open_socket("/ws/call?room=call%3A", std::nullopt);
  EXPECT_EQ(empty.status, 400u);
  EXPECT_NE(empty.body.find("Invalid public call room."), std::string::npos);
  EXPECT_EQ(open_socket("/ws/call?room=Talk%3Ax", std::nullopt).status, 101u);
}

TEST_F(PublicCallTest, ThePageCarriesTheCleanLabelAsAJsonString) {
  auto page = api_.call(http::Method::get, "/call/%3C%2Fscript%3E%22x");
  EXPECT_EQ(page.status, 200u);
  EXPECT_NE(page.body.find(R"(const ROOM = "scriptx";)"), std::string::npos);
  EXPECT_EQ(page.body.find("__ROOM_JSON__"), std::string::npos);
  auto fallback = api_.call(http::Method::get, "/call/%3A%3A");
  EXPECT_NE(fallback.body.find(R"(const ROOM = "talk-room";)"), std::string::npos);
}

// The page captures the camera and the microphone on the API's origin: another site must not
// frame it under a disguise, nor may a browser read it as anything but HTML.
TEST_F(PublicCallTest, ThePageCannotBeFramedOrSniffed) {
  auto page = api_.call(http::Method::get, "/call/room1");
  ASSERT_EQ(page.status, 200u);
  EXPECT_EQ(page.header("content-type").value_or(""), "text/html; charset=utf-8");
  EXPECT_EQ(page.header("x-content-type-options").value_or(""), "nosniff");
  EXPECT_EQ(page.header("x-frame-options").value_or(""), "DENY");
  const std::string policy(page.header("content-security-policy").value_or(""));
  EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
}

// The call socket needs no token, so anyone who reaches the service can send it anything. A frame
// nested a million levels deep (two megabytes, within the message limit) ran the stack out when
// the frame was written back for the room and ended the service; such a frame, and any other
// that is not JSON, is dropped, and the room and the service go on.
TEST(PublicCallService, HostileFramesAreDroppedAndTheRoomAndServiceGoOn) {
  varmello::base::testing::TempDir dir;
  testing::InProcessService service(dir.path() / "config");
  ASSERT_TRUE(service.started()) << service.start_error();
  testing::WebSocketClient guest(service.port(), "/ws/call?room=r1&peer=guest", "");
  testing::WebSocketClient other(service.port(), "/ws/call?room=r1&peer=other", "");
  const std::size_t depth = 1'000'000;
  const std::size_t object_depth = 300'000;
  std::string deep_object;
  for (std::size_t i = 0; i < object_depth; ++i) deep_object += R"({"a":)";
  deep_object += std::string(object_depth, '}');
  const std::string hostile[] = {
      R"({"type":"offer","sdp":)" + std::string(depth, '[') + std::string(depth, ']') + "}",
      R"({"type":"offer","sdp":)" + deep_object + "}",
      std::string(depth, '['),  // truncated
      R"({"type":"offer","sdp":[[[)",
      "",
      "null",
      R"({"type":5})",
      std::string(1'500'000, 'x'),
  };
  for (const auto& frame : hostile) ASSERT_TRUE(guest.send(frame));
  ASSERT_TRUE(guest.send(R"({"type":"offer","sdp":"v=0"})"));

  bool offer_seen = false;
  while (!offer_seen) {
    auto frame = other.read();
    ASSERT_TRUE(frame) << "the room stopped before the guest's offer reached it";
    ASSERT_LT(frame->size(), 4096u) << frame->substr(0, 80);
    auto event = nlohmann::json::parse(*frame);
    offer_seen = event.value("type", "") == "offer";
    if (offer_seen) {
      EXPECT_EQ(event["sdp"], "v=0");
    }
  }
  EXPECT_EQ(testing::http_request(service.port(), "GET", "/api/health",
                                  {{"x-varmello-token", service.token()}})
                .status,
            200u);
  service.stop();
}

// The call page reads in the browser's language, English when it asks for none the page has; the
// texts its script shows stand in the body's attributes, HTML-escaped.
TEST(PublicCallService, ThePageAnswersInTheBrowsersLanguage) {
  varmello::base::testing::TempDir dir;
  testing::InProcessService service(dir.path() / "config");
  ASSERT_TRUE(service.started()) << service.start_error();
  const struct {
    std::string accept_language;
    std::string lang;
    std::string audio_button;
    std::string unreadable_code;
  } cases[] = {
      {"en-US,en;q=0.9", "en", "Audio only", "The code cannot be read."},
      {"hu-HU,hu;q=0.9", "hu", "Csak hang", "A kód nem olvasható."},
      {"de-CH", "de", "Nur Audio", "Der Code ist nicht lesbar."},
      {"fr", "en", "Audio only", "The code cannot be read."},
      {"", "en", "Audio only", "The code cannot be read."},
  };
  for (const auto& [accept_language, lang, audio_button, unreadable_code] : cases) {
    SCOPED_TRACE(accept_language);
    std::map<std::string, std::string> headers;
    if (!accept_language.empty()) headers["accept-language"] = accept_language;
    auto page = testing::http_request(service.port(), "GET", "/call/room1", headers);
    ASSERT_EQ(page.status, 200u);
    EXPECT_NE(page.body.find("<html lang=\"" + lang + "\">"), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("<button id=\"audio\">\U0001F399\uFE0F " + audio_button + "</button>"),
              std::string::npos);
    EXPECT_NE(page.body.find("data-t-unreadable=\"" + unreadable_code + "\""), std::string::npos);
    EXPECT_NE(page.body.find(R"(const ROOM = "room1";)"), std::string::npos);
    EXPECT_EQ(page.body.find("{t:"), std::string::npos) << "every field is filled";
  }
  // An apostrophe stands as it is inside the double-quoted attribute.
  auto english = testing::http_request(service.port(), "GET", "/call/room1", {});
  EXPECT_NE(english.body.find("placeholder=\"Paste the other side's code here...\""),
            std::string::npos)
      << english.body.substr(0, 4000);
  service.stop();
}

// Every page language has the whole call page: no text of one language's page is left as
// another language writes it, the brand and the room aside.
TEST_F(PublicCallTest, EachLanguagesPageReadsWhollyInThatLanguage) {
  const struct {
    std::string accept_language;
    std::string lang;
    std::string ready;
  } cases[] = {
      {"en-US", "en", "Ready to join"},
      {"hu-HU", "hu", "Csatlakozásra kész"},
      {"de-DE", "de", "Bereit zum Beitreten"},
      {"es-ES,es;q=0.9", "es", "Listo para unirse"},
      {"ro-RO", "ro", "Gata de conectare"},
      {"sk-SK,sk;q=0.9,cs;q=0.8", "sk", "Pripravené na pripojenie"},
      {"sr-Latn-RS", "sr", "Spremno za pridruživanje"},
      {"tr-TR", "tr", "Katılmaya hazır"},
  };
  std::map<std::string, std::string> pages;
  for (const auto& [accept_language, lang, ready] : cases) {
    SCOPED_TRACE(accept_language);
    const http::Response page =
        api_.call(http::Method::get, "/call/room1", "", {{"accept-language", accept_language}});
    ASSERT_EQ(page.status, 200u);
    EXPECT_NE(page.body.find("<html lang=\"" + lang + "\">"), std::string::npos);
    EXPECT_NE(page.body.find("<span id=\"status\">" + ready + "</span>"), std::string::npos)
        << page.body.substr(0, 6000);
    pages[lang] = page.body;
  }
  // Texts some languages truly write alike.
  const std::set<std::pair<std::string, std::set<std::string>>> alike = {
      {"manual", {"en", "es", "ro"}},
      {"\U0001F5A5\uFE0F Ekran", {"sr", "tr"}},
  };
  for (const auto& problem : base::testing::texts_shared_between_languages(pages, alike))
    ADD_FAILURE() << problem;
}

}  // namespace
}  // namespace varmello::daemon
