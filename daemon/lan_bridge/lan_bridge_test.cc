// The LAN bridge's settings routes, and the real listener on loopback in front of a real service
// (PIN login, sessions of its own, allow-listed forwarding, the settings refused through the
// bridge). Its rules without a listener are in lan_bridge_rules_test.cc, the file wall's own
// judgements in lan_bridge_file_wall_test.cc.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "base/eventually_test_support.h"
#include "base/file_io.h"
#include "base/file_swap_test_support.h"
#include "base/page_language_test_support.h"
#include "base/sandbox_test_support.h"
#include "base/syscall.h"
#include "base/url.h"
#include "core/vfs_uri.h"
#include "daemon/browse/browse_test_support.h"
#include "daemon/core/config.h"
#include "daemon/core/daemon_test_support.h"
#include "daemon/core/route_test_support.h"
#include "daemon/core/service_folders.h"
#include "daemon/lan_bridge/lan_bridge_config.h"
#include "daemon/lan_bridge/lan_bridge_file_wall.h"
#include "daemon/lan_bridge/lan_bridge_forward.h"
#include "daemon/lan_bridge/lan_bridge_gate.h"
#include "daemon/lan_bridge/lan_bridge_listener.h"
#include "daemon/lan_bridge/lan_bridge_runtime.h"
#include "daemon/lan_bridge/lan_bridge_senders.h"
#include "vfs/volumes.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using varmello::base::testing::TempDir;

TEST(LanBridgeStatusTest, WithoutASettingsFileTheStatusShowsTheDefaultsAndAFreshPin) {
  TempDir config;
  testing::RouteHarness api(config.path());
  auto first = json::parse(api.get("/api/system/lan-bridge").body);
  EXPECT_EQ(first["enabled"], false);
  EXPECT_EQ(first["running"], false);
  EXPECT_EQ(first["port"], kDefaultLanBridgePort);
  EXPECT_EQ(first["note"], kLanBridgeNote);
  EXPECT_TRUE(is_six_digit_pin(first["pin"].get<std::string>()));
  EXPECT_FALSE(first["urls"].empty());
  // Not stored: each read draws again, and no login accepts a drawn PIN before a settings
  // change puts one in force.
  EXPECT_FALSE(std::filesystem::exists(config.path() / "vault" / kLanBridgeFileName));
  // A port below 1024 is ignored; with the bridge off nothing listens.
  auto low = api.put("/api/system/lan-bridge", {{"port", 80}, {"enabled", false}});
  EXPECT_EQ(low.status, 200u);
  EXPECT_EQ(json::parse(low.body)["port"], kDefaultLanBridgePort);
  EXPECT_EQ(json::parse(low.body)["running"], false);
}

// A port of every IPv4 address that another program listens on, for as long as this lives (0
// when none could be taken).
class PortHeldElsewhere {
 public:
  PortHeldElsewhere() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(fd_, 1) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~PortHeldElsewhere() {
    if (fd_ >= 0) ::close(fd_);
  }
  PortHeldElsewhere(const PortHeldElsewhere&) = delete;
  PortHeldElsewhere& operator=(const PortHeldElsewhere&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

// Another program holds the port: the start fails, and the stored wish follows reality (off), while
// the new port stays in force.
TEST(LanBridgeStatusTest, AStartOnATakenPortTurnsTheBridgeOff) {
  TempDir config;
  testing::RouteHarness api(config.path());
  EXPECT_EQ(
      json::parse(
          api.put("/api/system/lan-bridge", {{"port", 1024}, {"enabled", false}}).body)["port"],
      1024);

  const PortHeldElsewhere holder;
  ASSERT_NE(holder.port(), 0);
  const int taken = holder.port();

  auto refused = api.put("/api/system/lan-bridge", {{"enabled", true}, {"port", taken}});
  EXPECT_EQ(refused.status, 400u);
  const json error = json::parse(refused.body);
  EXPECT_EQ(error.size(), 1u) << refused.body;
  EXPECT_TRUE(error["error"].get<std::string>().starts_with("LAN Web-Híd indítása sikertelen: "))
      << refused.body;
  auto after = json::parse(api.get("/api/system/lan-bridge").body);
  EXPECT_EQ(after["enabled"], false);
  EXPECT_EQ(after["running"], false);
  EXPECT_EQ(after["port"], taken);
  EXPECT_EQ(load_config(api.state().vault_dir).enabled, false);
}

// A settings change whose file cannot be written is refused and changes nothing: answered as
// saved, the new PIN, port or switch would be in force until the next start and then be gone
// (the bridge back off, or at its old port with another PIN). A full disk (a tmpfs this test
// mounts when it may) and a folder standing at the file's name, which the writer never replaces.
TEST(LanBridgeStatusTest, AChangeThatCannotBeStoredIsRefusedAndChangesNothing) {
  struct Case {
    std::string name;
    unsigned status;
    // Makes the settings file unwritable; false when this machine cannot.
    std::function<bool(const fs::path& config, const fs::path& vault_dir)> block;
  };
  const std::vector<Case> cases = {
      {"full disk", 507,
       [](const fs::path& config, const fs::path&) {
         auto filler = base::sys::open(config / "filler", O_WRONLY | O_CREAT, 0600);
         if (!filler) return false;
         for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{4096}, std::size_t{1}}) {
           const std::string bytes(chunk, 'f');
           while (base::sys::write_all(filler->get(), bytes)) {
           }
         }
         return true;
       }},
      {"folder at the file's name", 500,
       [](const fs::path&, const fs::path& vault_dir) {
         fs::remove(vault_dir / kLanBridgeFileName);
         return fs::create_directory(vault_dir / kLanBridgeFileName);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const fs::path config = root.path() / "config";
    fs::create_directories(config);
    struct Unmount {
      fs::path disk;
      ~Unmount() {
        if (!disk.empty()) ::umount2(disk.c_str(), MNT_DETACH);
      }
    } unmount;
    if (c.status == 507) {
      if (::geteuid() != 0 || ::mount("tmpfs", config.c_str(), "tmpfs", 0, "size=24m") != 0) {
        std::cout << "skipped: cannot mount a tmpfs here\n";
        continue;
      }
      unmount.disk = config;
    }
    testing::RouteHarness api(config);
    auto stored = api.put("/api/system/lan-bridge", {{"port", 1024}, {"enabled", false}});
    ASSERT_EQ(stored.status, 200u) << stored.body;
    const json before = json::parse(stored.body);
    ASSERT_TRUE(c.block(config, api.state().vault_dir));

    auto refused = api.put("/api/system/lan-bridge", {{"port", 2048}, {"rotate_pin", true}});
    EXPECT_EQ(refused.status, c.status) << refused.body;
    const std::string error = json::parse(refused.body).value("error", std::string());
    EXPECT_NE(
        error.find(
            "LAN Web-Híd beállításainak mentése sikertelen (LAN bridge settings not saved): "),
        std::string::npos)
        << error;
    const json after = json::parse(api.get("/api/system/lan-bridge").body);
    EXPECT_EQ(after["port"], 1024);
    EXPECT_EQ(after["pin"], before["pin"]);
  }
}

// HOME for the service under test: a home folder of the test's own.
class ScopedHome {
 public:
  explicit ScopedHome(const fs::path& home)
      : made_(fs::create_directories(home)), home_("HOME", home.string()) {}

 private:
  bool made_;
  testing::ScopedVariable home_;
};

// Whether the service under test is started with an interface folder ("--static-dir"), as
// quendrial-service can be; the desktop program has none. `home`: the home folder itself, which
// holds the service's configuration folder.
enum class InterfaceFolder { none, given, home };

// The real service and its bridge on loopback. The service keeps its configuration where the
// desktop program does, in ".config/quendrial" of the home folder, so the home folder (one of the
// commander's locations) holds the service's own files; the user's files are in "Documents".
template <InterfaceFolder kInterfaceFolder>
class LanBridgeServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.started()) << service_.start_error();
    fs::create_directories(files_);
    ASSERT_TRUE(base::write_file(files_ / "hello.txt", "hello"));
  }
  testing::HttpReply api(const std::string& method, const std::string& target,
                         const json& body = nullptr) {
    std::map<std::string, std::string> headers = {{"x-varmello-token", service_.token()}};
    if (!body.is_null()) headers["content-type"] = "application/json";
    return testing::http_request(service_.port(), method, target, headers,
                                 body.is_null() ? "" : body.dump());
  }
  // Turns the bridge on at a free port; returns its status.
  json start_bridge() {
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 30; ++attempt) {
      const int port = 20000 + static_cast<int>(random() % 40000);
      auto reply = api("PUT", "/api/system/lan-bridge", {{"enabled", true}, {"port", port}});
      if (reply.status == 200) return json::parse(reply.body);
    }
    ADD_FAILURE() << "no free port for the bridge";
    return json::object();
  }
  testing::HttpReply bridge(const std::string& method, const std::string& target,
                            std::map<std::string, std::string> headers = {},
                            const std::string& body = "") {
    return testing::http_request(bridge_port_, method, target, headers, body);
  }
  testing::HttpReply login(const std::string& pin) {
    return bridge("POST", "/api/lan-bridge/auth", {{"content-type", "application/json"}},
                  json{{"pin", pin}}.dump());
  }
  testing::HttpReply login_from(const std::string& source, const std::string& pin) {
    return testing::http_request_from(source, bridge_port_, "POST", "/api/lan-bridge/auth",
                                      {{"content-type", "application/json"}},
                                      json{{"pin", pin}}.dump());
  }
  // Starts the bridge and logs in; returns the session cookie.
  std::string start_and_log_in() {
    json status = start_bridge();
    EXPECT_EQ(status["running"], true) << status;
    bridge_port_ = status["port"];
    auto right = login(status["pin"]);
    EXPECT_EQ(right.status, 200u) << right.body;
    return cookie_of(right);
  }
  static std::string cookie_of(const testing::HttpReply& reply) {
    auto found = reply.headers.find("set-cookie");
    if (found == reply.headers.end()) return "";
    return found->second.substr(0, found->second.find(';'));
  }

  TempDir root_;
  const fs::path home_ = root_.path() / "home";
  ScopedHome scoped_home_{home_};
  // The desktop's crash report goes to "~/.config/quendrial-crash", beside the configuration.
  testing::ScopedVariable sync_settings_{"VARMELLO_CONFIG_DIR", std::nullopt};
  testing::ScopedVariable config_home_{"XDG_CONFIG_HOME", (home_ / ".config").string()};
  const fs::path config_dir_ = home_ / ".config" / "quendrial";
  const fs::path files_ = home_ / "Documents";
  const fs::path web_ = root_.path() / "web";
  const bool web_made_ = fs::create_directories(web_);
  testing::InProcessService service_{
      config_dir_,
      {},
      "test-token",
      "127.0.0.1:0",
      interface_folder(kInterfaceFolder == InterfaceFolder::home ? home_ : web_)};
  std::uint16_t bridge_port_ = 0;

 private:
  static std::function<void(DaemonConfig&)> interface_folder(const fs::path& web) {
    if (kInterfaceFolder == InterfaceFolder::none) return {};
    return [web](DaemonConfig& config) { config.static_dir = web; };
  }
};
using LanBridgeServiceTest = LanBridgeServiceFixture<InterfaceFolder::none>;
using LanBridgeInterfaceFolderTest = LanBridgeServiceFixture<InterfaceFolder::given>;
using LanBridgeHomeInterfaceTest = LanBridgeServiceFixture<InterfaceFolder::home>;

// The bridge is the service's own listener: when the service stops, the bridge stops with it
// instead of answering the LAN with a stopped service's state until the program exits.
TEST_F(LanBridgeServiceTest, TheBridgeStopsWithTheService) {
  const std::string cookie = start_and_log_in();
  ASSERT_EQ(bridge("GET", "/", {{"cookie", cookie}}).status, 200u);
  service_.stop();
  EXPECT_EQ(bridge("GET", "/", {{"cookie", cookie}}).status, 0u);
}

// Two settings changes at once. A move to a port another program holds stops the running
// listener, waits for it to finish its requests (a login held half-sent here), fails to start
// and writes the bridge off. A new PIN asked for meanwhile takes its turn after it, so the
// settings file keeps the new PIN: the old one does not come back at the next start.
TEST_F(LanBridgeServiceTest, SettingsChangesTakeTurnsSoNoneUndoesAnother) {
  json running = start_bridge();
  ASSERT_EQ(running["running"], true) << running;
  bridge_port_ = running["port"];
  const std::string login_body = json{{"pin", "000000"}}.dump();
  testing::RawHttpClient held("127.0.0.1", bridge_port_);
  auto interim = held.send(
      "POST /api/lan-bridge/auth HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(bridge_port_) +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(login_body.size()) +
      "\r\nExpect: 100-continue\r\n\r\n");
  ASSERT_TRUE(interim.bytes.starts_with("HTTP/1.1 100 ")) << interim.bytes;

  const PortHeldElsewhere holder;
  ASSERT_NE(holder.port(), 0);
  const int taken = holder.port();

  auto running_now = [&] {
    return json::parse(api("GET", "/api/system/lan-bridge").body)["running"] == true;
  };
  testing::HttpReply moved;
  std::thread mover([&] {
    moved = api("PUT", "/api/system/lan-bridge", {{"enabled", true}, {"port", taken}});
  });
  // The move has stopped the listener and waits for the held login.
  const bool move_waits = base::testing::eventually([&] { return !running_now(); });
  testing::HttpReply rotated;
  std::atomic<bool> rotation_answered = false;
  std::thread rotator([&] {
    rotated = api("PUT", "/api/system/lan-bridge", {{"rotate_pin", true}, {"enabled", false}});
    rotation_answered = true;
  });
  // The new PIN is either through already or waits for its turn.
  const bool rotation_placed = base::testing::eventually([&] {
    return rotation_answered || service_.state().lan_bridge->settings_changes().waiting() == 1;
  });
  // The held login ends: the listener stops, and the move goes on.
  (void)held.send(login_body);
  mover.join();
  rotator.join();
  ASSERT_TRUE(move_waits);
  ASSERT_TRUE(rotation_placed);

  EXPECT_EQ(moved.status, 400u) << moved.body;
  ASSERT_EQ(rotated.status, 200u) << rotated.body;
  const std::string pin = json::parse(rotated.body)["pin"];
  const LanBridgeConfig stored = load_config(service_.state().vault_dir);
  EXPECT_EQ(stored.pin, pin);
  EXPECT_FALSE(stored.enabled);
  EXPECT_EQ(stored.port, taken);
  const json status = json::parse(api("GET", "/api/system/lan-bridge").body);
  EXPECT_EQ(status["pin"], pin);
  EXPECT_EQ(status["running"], false);
}

// The PIN page reads in the browser's language, its messages for the script escaped as text.
TEST_F(LanBridgeServiceTest, ThePinPageAnswersInTheBrowsersLanguage) {
  json status = start_bridge();
  ASSERT_EQ(status["running"], true) << status;
  bridge_port_ = status["port"];
  const struct {
    std::string accept_language;
    std::string lang;
    std::string intro;
    std::string wrong_pin;
  } cases[] = {
      {"en-US,en;q=0.9", "en",
       "Windows 7 / old Mac / browser thin-client sign-in. Enter the 6-digit PIN shown on the "
       "host:",
       "Wrong PIN"},
      {"de-CH,de;q=0.9", "de",
       "Windows 7 / alter Mac / Thin-Client-Anmeldung im Browser. Gib die auf dem Host angezeigte "
       "6-stellige PIN ein:",
       "Falsche PIN"},
      {"hu,en;q=0.5", "hu",
       "Windows 7 / régi Mac / böngészős Thin-Client belépés. Add meg a gazdagépen látható 6 "
       "jegyű PIN kódot:",
       "Hibás PIN"},
      {"", "en",
       "Windows 7 / old Mac / browser thin-client sign-in. Enter the 6-digit PIN shown on the "
       "host:",
       "Wrong PIN"},
  };
  for (const auto& [accept_language, lang, intro, wrong_pin] : cases) {
    SCOPED_TRACE(accept_language);
    std::map<std::string, std::string> headers;
    if (!accept_language.empty()) headers["accept-language"] = accept_language;
    auto page = bridge("GET", "/", headers);
    EXPECT_EQ(page.status, 200u);
    EXPECT_NE(page.body.find("<html lang=\"" + lang + "\">"), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("<p>" + intro + "</p>"), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("data-wrong-pin=\"" + wrong_pin + "\""), std::string::npos);
  }
}

// The thin client a session opens reads in the browser's language too, the texts its script shows
// handed to it as attributes.
TEST_F(LanBridgeServiceTest, TheThinClientAnswersInTheBrowsersLanguage) {
  json status = start_bridge();
  ASSERT_EQ(status["running"], true) << status;
  bridge_port_ = status["port"];
  auto right = login(status["pin"]);
  ASSERT_EQ(right.status, 200u) << right.body;
  const std::string cookie = cookie_of(right);
  const struct {
    std::string accept_language;
    std::string lang;
    std::string send;
    std::string placeholder;
    std::string up;
  } cases[] = {
      {"en-GB,en;q=0.9", "en", "Send", "Send a message...", "⬆ Up"},
      {"hu-HU,hu;q=0.9,en;q=0.5", "hu", "Küldés", "Üzenet küldése...", "⬆ Feljebb"},
      {"de-AT", "de", "Senden", "Nachricht senden...", "⬆ Nach oben"},
      {"fr-FR", "en", "Send", "Send a message...", "⬆ Up"},
      {"", "en", "Send", "Send a message...", "⬆ Up"},
  };
  for (const auto& [accept_language, lang, send, placeholder, up] : cases) {
    SCOPED_TRACE(accept_language);
    std::map<std::string, std::string> headers{{"cookie", cookie}};
    if (!accept_language.empty()) headers["accept-language"] = accept_language;
    auto page = bridge("GET", "/", headers);
    ASSERT_EQ(page.status, 200u);
    EXPECT_NE(page.body.find("Enterprise LAN Thin-Client"), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("<html lang=\"" + lang + "\">"), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("<button id=\"send\">" + send + "</button>"), std::string::npos);
    EXPECT_NE(page.body.find("placeholder=\"" + placeholder + "\""), std::string::npos);
    EXPECT_NE(page.body.find("data-up=\"" + up + "\""), std::string::npos);
    EXPECT_EQ(page.body.find("{send}"), std::string::npos) << "every field is filled";
  }
}

// Every page language has the whole PIN page and thin client: no text of one language's page is
// left as another language writes it, the names aside.
TEST_F(LanBridgeServiceTest, EachLanguagesPagesReadWhollyInThatLanguage) {
  json status = start_bridge();
  ASSERT_EQ(status["running"], true) << status;
  bridge_port_ = status["port"];
  auto right = login(status["pin"]);
  ASSERT_EQ(right.status, 200u) << right.body;
  const std::string cookie = cookie_of(right);
  const struct {
    std::string accept_language;
    std::string lang;
    std::string connect;
    std::string send;
  } cases[] = {
      {"en-US", "en", "Connect", "Send"},
      {"hu-HU", "hu", "Csatlakozás", "Küldés"},
      {"de-DE", "de", "Verbinden", "Senden"},
      {"es-MX,es;q=0.9", "es", "Conectar", "Enviar"},
      {"ro-RO", "ro", "Conectare", "Trimite"},
      {"sk", "sk", "Pripojiť", "Odoslať"},
      {"sr-Latn-RS,sr;q=0.9", "sr", "Poveži se", "Pošalji"},
      {"tr-TR", "tr", "Bağlan", "Gönder"},
  };
  std::map<std::string, std::string> pin_pages;
  std::map<std::string, std::string> thin_clients;
  for (const auto& [accept_language, lang, connect, send] : cases) {
    SCOPED_TRACE(accept_language);
    auto pin_page = bridge("GET", "/", {{"accept-language", accept_language}});
    ASSERT_EQ(pin_page.status, 200u);
    EXPECT_NE(pin_page.body.find("<html lang=\"" + lang + "\">"), std::string::npos);
    EXPECT_NE(pin_page.body.find("<button type=\"submit\">" + connect + "</button>"),
              std::string::npos)
        << pin_page.body;
    pin_pages[lang] = pin_page.body;
    auto thin_client =
        bridge("GET", "/", {{"accept-language", accept_language}, {"cookie", cookie}});
    ASSERT_EQ(thin_client.status, 200u);
    EXPECT_NE(thin_client.body.find("<html lang=\"" + lang + "\">"), std::string::npos);
    EXPECT_NE(thin_client.body.find("<button id=\"send\">" + send + "</button>"), std::string::npos)
        << thin_client.body.substr(0, 4000);
    thin_clients[lang] = thin_client.body;
  }
  for (const auto& problem : base::testing::texts_shared_between_languages(pin_pages))
    ADD_FAILURE() << "PIN page: " << problem;
  for (const auto& problem : base::testing::texts_shared_between_languages(thin_clients))
    ADD_FAILURE() << "thin client: " << problem;
}

TEST_F(LanBridgeServiceTest, PinLoginOpensItsOwnSessionAndOnlyThinClientRoutesPass) {
  json status = start_bridge();
  ASSERT_EQ(status["running"], true) << status;
  bridge_port_ = status["port"];
  const std::string pin = status["pin"];

  auto page = bridge("GET", "/");
  EXPECT_EQ(page.status, 200u);
  EXPECT_NE(page.body.find("6-digit PIN"), std::string::npos);
  EXPECT_EQ(bridge("GET", "/api/vfs/list").status, 401u);
  EXPECT_EQ(bridge("GET", "/api/lan-bridge/auth").status, 405u);
  EXPECT_EQ(bridge("POST", "/").status, 405u);

  auto wrong = login(pin == "000000" ? "111111" : "000000");
  EXPECT_EQ(wrong.status, 401u);
  EXPECT_EQ(json::parse(wrong.body)["error"], kWrongPinText);

  auto right = login(" " + pin + " ");
  ASSERT_EQ(right.status, 200u) << right.body;
  const std::string cookie = cookie_of(right);
  const std::string session = json::parse(right.body)["token"];
  EXPECT_NE(session, service_.token()) << "the API token never leaves the host";
  EXPECT_EQ(cookie, "qv_bridge_session=" + session);
  EXPECT_NE(right.headers["set-cookie"].find("HttpOnly"), std::string::npos);

  auto thin = bridge("GET", "/", {{"cookie", cookie}});
  EXPECT_NE(thin.body.find("Enterprise LAN Thin-Client"), std::string::npos);
  auto listing = bridge("GET", "/api/vfs/list?uri=" + files_.string(), {{"cookie", cookie}});
  ASSERT_EQ(listing.status, 200u) << listing.body;
  EXPECT_NE(listing.body.find("hello.txt"), std::string::npos);
  EXPECT_EQ(listing.headers["x-content-type-options"], "nosniff");
  EXPECT_EQ(listing.headers.count("set-cookie"), 0u);
  // The API token itself opens nothing on the bridge.
  EXPECT_EQ(bridge("GET", "/api/vfs/list", {{"x-varmello-token", service_.token()}}).status, 401u);

  for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
           {"PUT", "/api/system/lan-bridge"},
           {"GET", "/api/system/lan-bridge"},
           {"PUT", "/api/system/lan-bridge/"},
           {"PUT", "/api/system/lan%2Dbridge"},
           {"PUT", "/API/SYSTEM/LAN-BRIDGE"},
           {"PUT", "/api/vfs/../system/lan-bridge"},
       }) {
    SCOPED_TRACE(method + " " + target);
    auto refused =
        bridge(method, target, {{"cookie", cookie}, {"content-type", "application/json"}},
               R"({"enabled":false})");
    EXPECT_EQ(refused.status, 403u) << refused.body;
  }
  EXPECT_EQ(bridge("GET", "/api/vault/status", {{"cookie", cookie}}).status, 403u);
  EXPECT_EQ(json::parse(api("GET", "/api/system/lan-bridge").body)["running"], true);

  // A new PIN ends every session and the old PIN at once.
  auto rotated =
      api("PUT", "/api/system/lan-bridge", {{"rotate_pin", true}, {"port", bridge_port_}});
  ASSERT_EQ(rotated.status, 200u) << rotated.body;
  EXPECT_EQ(bridge("GET", "/api/vfs/list", {{"cookie", cookie}}).status, 401u);
  const std::string new_pin = json::parse(rotated.body)["pin"];
  if (new_pin != pin) {
    EXPECT_EQ(login(pin).status, 401u);
  }
  EXPECT_EQ(login(new_pin).status, 200u);
}

// The page asks the terms status on every load: through the bridge it gets the host's answer, so
// a browser of the LAN is not sent back to the terms gate; accepting stays with the host.
TEST_F(LanBridgeServiceTest, TheTermsStatusIsTheHostsAcceptance) {
  const std::string cookie = start_and_log_in();
  ASSERT_FALSE(cookie.empty());
  auto before = bridge("GET", "/api/terms/status", {{"cookie", cookie}});
  ASSERT_EQ(before.status, 200u) << before.body;
  EXPECT_EQ(json::parse(before.body)["accepted"], false) << before.body;

  auto accepted = api("POST", "/api/terms/accept", {{"locale", "en"}});
  ASSERT_EQ(accepted.status, 200u) << accepted.body;
  auto after = bridge("GET", "/api/terms/status", {{"cookie", cookie}});
  ASSERT_EQ(after.status, 200u) << after.body;
  EXPECT_EQ(json::parse(after.body), json::parse(api("GET", "/api/terms/status").body));
  EXPECT_EQ(json::parse(after.body)["accepted"], true) << after.body;

  EXPECT_EQ(bridge("GET", "/api/terms/status").status, 401u);
  auto accept = bridge("POST", "/api/terms/accept",
                       {{"cookie", cookie}, {"content-type", "application/json"}}, "{}");
  EXPECT_EQ(accept.status, 403u) << accept.body;
}

// The thin client opens files of the host in a tab of its own: one a browser would run as a page
// (an SVG with a script) comes sandboxed, so it cannot use the session to read the host's files.
TEST_F(LanBridgeServiceTest, HostFilesABrowserWouldRunAreSandboxedThroughTheBridge) {
  json status = start_bridge();
  ASSERT_EQ(status["running"], true) << status;
  bridge_port_ = status["port"];
  auto right = login(status["pin"]);
  ASSERT_EQ(right.status, 200u) << right.body;
  const std::string cookie = cookie_of(right);
  ASSERT_TRUE(base::write_file(files_ / "drawing.svg",
                               "<svg xmlns='http://www.w3.org/2000/svg'><script>fetch('/api/vfs/"
                               "list')</script></svg>"));
  const std::pair<std::string, bool> cases[] = {{"drawing.svg", true}, {"hello.txt", false}};
  for (const auto& [name, sandboxed] : cases) {
    SCOPED_TRACE(name);
    auto raw = bridge("GET", "/api/vfs/raw?uri=" + (files_ / name).string(), {{"cookie", cookie}});
    ASSERT_EQ(raw.status, 200u) << raw.body;
    EXPECT_EQ(raw.headers["x-content-type-options"], "nosniff");
    EXPECT_EQ(raw.headers.count("content-security-policy"), sandboxed ? 1u : 0u);
    if (sandboxed) {
      EXPECT_EQ(raw.headers["content-type"], "image/svg+xml");
      EXPECT_EQ(raw.headers["content-security-policy"], "sandbox");
    }
  }
}

// A bridge session reads the user's files in the commander's locations and nothing else: not
// the service's own files (also through a link from the home folder, or a folder link), and not
// a path outside every location. The local page, with the API token, keeps reading them all.
TEST_F(LanBridgeServiceTest, ASessionReadsOnlyTheUsersFilesInsideTheCommandersLocations) {
  const std::string cookie = start_and_log_in();
  ASSERT_FALSE(cookie.empty());
  const fs::path vault = config_dir_ / "vault";
  ASSERT_TRUE(fs::exists(vault / kLanBridgeFileName));
  ASSERT_TRUE(fs::exists(vault / "catalog.db"));
  TempDir outside;
  ASSERT_TRUE(base::write_file(outside.path() / "note.txt", "outside"));
  fs::create_symlink(vault / kLanBridgeFileName, home_ / "bridge-settings.json");
  fs::create_symlink(config_dir_, home_ / "service-config");
  fs::create_symlink("/etc/hostname", home_ / "hostname");
  fs::create_symlink(files_ / "hello.txt", home_ / "hello-link.txt");
  // The crash report lies beside the configuration folder; another folder whose name only
  // begins like the configuration folder's is the user's.
  const fs::path crash = home_ / ".config" / "quendrial-crash";
  fs::create_directories(crash);
  ASSERT_TRUE(base::write_file(crash / "last_crash.log", "payload=token abc\n"));
  const fs::path sibling = home_ / ".config" / "quendrial2";
  fs::create_directories(sibling);
  ASSERT_TRUE(base::write_file(sibling / "hello.txt", "hello"));

  // A folder a disk of this machine holds apart from the system disk is a location of its own;
  // the rows that expect "outside" are judged only where the test's folders are not inside one.
  const std::vector<BridgeLocation> machine = bridge_locations(vfs::list_volumes());
  auto on_a_location = [&](const fs::path& path) {
    for (const auto& location : machine) {
      if (location.folder != fs::weakly_canonical(home_) &&
          path_is_within(fs::weakly_canonical(path), location.folder)) {
        return true;
      }
    }
    return false;
  };

  struct Case {
    std::string route;
    std::string location;
    unsigned status;
    std::string_view error;  // "" for an answer that passes
  };
  const std::string root = "local://";
  const Case cases[] = {
      {"raw", (files_ / "hello.txt").string(), 200, ""},
      {"raw", root + (files_ / "hello.txt").string(), 200, ""},
      {"raw", (home_ / "hello-link.txt").string(), 200, ""},
      {"list", files_.string(), 200, ""},
      {"list", home_.string(), 200, ""},
      {"raw", (vault / kLanBridgeFileName).string(), 403, kServiceFilesRefusedText},
      {"raw", (vault / "catalog.db").string(), 403, kServiceFilesRefusedText},
      {"raw", (home_ / "bridge-settings.json").string(), 403, kServiceFilesRefusedText},
      {"raw", (home_ / "service-config" / "vault" / "catalog.db").string(), 403,
       kServiceFilesRefusedText},
      {"raw", (files_ / ".." / ".config" / "quendrial" / "vault" / kLanBridgeFileName).string(),
       403, kServiceFilesRefusedText},
      {"list", config_dir_.string(), 403, kServiceFilesRefusedText},
      {"raw", (crash / "last_crash.log").string(), 403, kServiceFilesRefusedText},
      {"list", crash.string(), 403, kServiceFilesRefusedText},
      {"raw", (sibling / "hello.txt").string(), 200, ""},
      {"list", sibling.string(), 200, ""},
      {"list", (home_ / "service-config").string(), 403, kServiceFilesRefusedText},
      {"list", (vault / "catalog.db").string(), 403, kServiceFilesRefusedText},
      {"raw", "archive://" + (vault / "catalog.db").string() + "!/x", 403,
       kServiceFilesRefusedText},
      {"raw", "/etc/hostname", 403, kOutsideLocationsText},
      {"raw", (home_ / "hostname").string(), 403, kOutsideLocationsText},
      {"list", "/etc", 403, kOutsideLocationsText},
      {"raw", (outside.path() / "note.txt").string(), 403, kOutsideLocationsText},
      {"list", outside.path().string(), 403, kOutsideLocationsText},
      {"raw", "hello.txt", 403, kOutsideLocationsText},
      {"raw", "/", 403, kOutsideLocationsText},
      {"list", "catalog:///disk/folder", 403, kLocalFilesOnlyText},
  };
  for (const auto& [route, location, status, error] : cases) {
    SCOPED_TRACE(route + " " + location);
    if (error == kOutsideLocationsText && location.starts_with("/") && location != "/" &&
        on_a_location(location)) {
      continue;
    }
    auto reply = bridge("GET", "/api/vfs/" + route + "?uri=" + base::form_urlencode(location),
                        {{"cookie", cookie}});
    EXPECT_EQ(reply.status, status) << reply.body;
    if (!error.empty()) {
      const json answer = json::parse(reply.body, nullptr, false);
      EXPECT_EQ(answer.is_object() ? answer.value("error", "") : "", error);
    } else if (route == "raw") {
      EXPECT_EQ(reply.body, "hello");
    }
  }

  // A link behind a ".." that follows a missing folder is followed before the judgement: the
  // system's files stay out of reach through it.
  fs::create_directory_symlink("/", home_ / "system");
  auto hostname = base::read_file("/etc/hostname");
  ASSERT_TRUE(hostname);
  auto through_missing = bridge(
      "GET",
      "/api/vfs/raw?uri=" +
          base::form_urlencode((home_ / "missing" / ".." / "system" / "etc" / "hostname").string()),
      {{"cookie", cookie}});
  EXPECT_EQ(through_missing.status, 403u) << through_missing.body;
  const json refusal = json::parse(through_missing.body, nullptr, false);
  EXPECT_EQ(refusal.is_object() ? refusal.value("error", "") : "", kOutsideLocationsText);
  if (!hostname->empty()) {
    EXPECT_NE(through_missing.body, *hostname);
  }

  // A second location in the same query is judged too.
  auto twice = bridge("GET",
                      "/api/vfs/raw?uri=" + base::form_urlencode((files_ / "hello.txt").string()) +
                          "&%75ri=" + base::form_urlencode((vault / kLanBridgeFileName).string()),
                      {{"cookie", cookie}});
  EXPECT_EQ(twice.status, 403u) << twice.body;
  EXPECT_EQ(twice.body.find("\"pin\""), std::string::npos);

  // The system root lists the locations, and a location's own folder goes up to that list.
  auto top = bridge("GET", "/api/vfs/list?uri=local%3A%2F%2F%2F", {{"cookie", cookie}});
  ASSERT_EQ(top.status, 200u) << top.body;
  const json places = json::parse(top.body);
  bool home_listed = false;
  for (const auto& entry : places["entries"]) {
    EXPECT_EQ(entry["is_dir"], true);
    EXPECT_NE(entry["path"], "/");
    home_listed = home_listed || entry["path"] == fs::weakly_canonical(home_).string();
  }
  EXPECT_TRUE(home_listed) << top.body;
  auto home_listing =
      json::parse(bridge("GET", "/api/vfs/list?uri=" + base::form_urlencode(home_.string()),
                         {{"cookie", cookie}})
                      .body);
  EXPECT_EQ(home_listing["parent_uri"], "local:///");
  auto documents =
      json::parse(bridge("GET", "/api/vfs/list?uri=" + base::form_urlencode(files_.string()),
                         {{"cookie", cookie}})
                      .body);
  EXPECT_EQ(documents["parent_uri"], core::VfsUri::local(fs::weakly_canonical(home_)).canonical());

  // The local page keeps reading what it could.
  auto local =
      api("GET", "/api/vfs/raw?uri=" + base::form_urlencode((vault / kLanBridgeFileName).string()));
  EXPECT_EQ(local.status, 200u);
  EXPECT_NE(local.body.find("\"pin\""), std::string::npos);
  EXPECT_EQ(
      api("GET", "/api/vfs/raw?uri=" + base::form_urlencode((outside.path() / "note.txt").string()))
          .body,
      "outside");
}

// The bridge's PIN as its settings file holds it.
std::string pin_in(const fs::path& settings) {
  auto text = base::read_file(settings);
  if (!text) return "no settings file";
  const json parsed = json::parse(*text, nullptr, false);
  return parsed.is_object() ? parsed.value("pin", "no pin") : "no pin";
}

// A hard link made in the home folder to the bridge's own settings (which hold the PIN) is that
// file under another name, which no path shows: the bridge refuses it like the file itself, also
// when it is put in the place of a file the session read before, and as an archive.
TEST_F(LanBridgeServiceTest, AHardLinkToThePinFileIsRefused) {
  const std::string cookie = start_and_log_in();
  const fs::path settings = config_dir_ / "vault" / kLanBridgeFileName;
  const std::string pin = pin_in(settings);
  ASSERT_EQ(pin.size(), 6u) << pin;
  fs::create_hard_link(settings, files_ / "pin-copy.json");
  fs::create_hard_link(settings, home_ / "notes.txt");
  fs::create_hard_link(settings, files_ / "backup.zip");
  ASSERT_TRUE(base::write_file(files_ / "report.txt", "report"));
  auto read = [&](const std::string& location) {
    return bridge("GET", "/api/vfs/raw?uri=" + base::form_urlencode(location),
                  {{"cookie", cookie}});
  };
  ASSERT_EQ(read((files_ / "report.txt").string()).body, "report");
  fs::create_hard_link(settings, files_ / ".report.swap");
  fs::rename(files_ / ".report.swap", files_ / "report.txt");

  for (const std::string& location :
       {(files_ / "pin-copy.json").string(), "local://" + (home_ / "notes.txt").string(),
        (files_ / "report.txt").string(),
        "archive://" + (files_ / "backup.zip").string() + "!/x"}) {
    SCOPED_TRACE(location);
    auto reply = read(location);
    EXPECT_EQ(reply.status, 403u) << reply.body;
    const json answer = json::parse(reply.body, nullptr, false);
    EXPECT_EQ(answer.is_object() ? answer.value("error", "") : "", kServiceFilesRefusedText);
    EXPECT_EQ(reply.body.find(pin), std::string::npos);
  }
  // The local page keeps reading its own files by any name.
  auto local =
      api("GET", "/api/vfs/raw?uri=" + base::form_urlencode((files_ / "pin-copy.json").string()));
  EXPECT_NE(local.body.find(pin), std::string::npos) << local.body;
}

// A file the session may read, swapped for a link to the PIN file and back in a tight loop on
// another thread: the file is opened once as the wall judged it, so no read of a thousand hands
// out what the link leads to (before, a few in every hundred did).
TEST_F(LanBridgeServiceTest, AFileSwappedForALinkToThePinFileNeverLeaks) {
  const std::string cookie = start_and_log_in();
  const fs::path settings = config_dir_ / "vault" / kLanBridgeFileName;
  const std::string pin = pin_in(settings);
  ASSERT_EQ(pin.size(), 6u) << pin;
  const fs::path swapped = files_ / "swap.txt";
  base::testing::FileSwapLoop swap(swapped, "public text", settings);
  ASSERT_TRUE(swap.wait_until_swapping());
  const std::string target = "/api/vfs/raw?uri=" + base::form_urlencode(swapped.string());
  base::testing::SwapReadTally tally;
  for (int read = 0; read < 1000; ++read) {
    auto reply = bridge("GET", target, {{"cookie", cookie}});
    tally.count(reply.status, reply.body, pin, "public text");
  }
  tally.print("bridge reads", swap);
  EXPECT_EQ(tally.leaks, 0);
  EXPECT_GT(tally.served, 0);
}

// An interface folder that holds the configuration folder: every browser of the network reaches
// its files before the PIN, so the service's own files (the vault, the bridge's settings with
// its PIN) stay in, and so does the page a session is shown.
TEST_F(LanBridgeHomeInterfaceTest, TheServicesOwnFilesAreNotServed) {
  ASSERT_TRUE(base::write_file(home_ / "app.js", "interface script"));
  json status = start_bridge();
  ASSERT_EQ(status["running"], true) << status;
  bridge_port_ = status["port"];
  ASSERT_TRUE(fs::is_regular_file(config_dir_ / "vault" / "catalog.db"));
  ASSERT_TRUE(fs::is_regular_file(config_dir_ / "vault" / kLanBridgeFileName));

  EXPECT_EQ(bridge("GET", "/app.js").body, "interface script");
  const std::vector<std::string> own_files = {
      "/.config/quendrial/vault/catalog.db",
      "/.config/quendrial/vault/" + std::string(kLanBridgeFileName),
      "/.config/quendrial/service.lock"};
  for (const std::string& target : own_files) {
    SCOPED_TRACE(target);
    auto reply = bridge("GET", target);
    EXPECT_NE(reply.status, 200u) << reply.body;
    EXPECT_EQ(reply.body.find("SQLite format"), std::string::npos);
    EXPECT_EQ(reply.body.find("\"pin\""), std::string::npos) << reply.body;
  }

  // A session's page: an index.html that links into the configuration folder is not shown.
  auto right = login(status["pin"]);
  ASSERT_EQ(right.status, 200u) << right.body;
  fs::create_symlink(config_dir_ / "vault" / kLanBridgeFileName, home_ / "index.html");
  auto page = bridge("GET", "/", {{"cookie", cookie_of(right)}});
  EXPECT_EQ(page.status, 200u);
  EXPECT_EQ(page.body.find("\"pin\""), std::string::npos) << page.body;
}

// The interface folder's files reach every browser of the LAN without the PIN, so only what
// lies in that folder is served: a link in it that leads out (to the user's files, the
// service's own settings, or a sibling folder whose name only begins like the folder's) is no
// file of the interface, neither as a file nor as the page a session opens.
TEST_F(LanBridgeInterfaceFolderTest, OnlyFilesInsideTheInterfaceFolderAreServed) {
  const fs::path sibling = root_.path() / "web2";
  fs::create_directories(sibling);
  fs::create_directories(web_ / "assets");
  ASSERT_TRUE(base::write_file(web_ / "assets" / "app.js", "interface script"));
  ASSERT_TRUE(base::write_file(sibling / "notes.txt", "sibling secret"));
  fs::create_symlink(web_ / "assets" / "app.js", web_ / "same.js");
  fs::create_symlink(files_ / "hello.txt", web_ / "hello.txt");
  fs::create_symlink(config_dir_, web_ / "settings");
  fs::create_symlink(sibling / "notes.txt", web_ / "notes.txt");
  fs::create_symlink(files_, web_ / "documents");
  json status = start_bridge();
  ASSERT_EQ(status["running"], true) << status;
  bridge_port_ = status["port"];
  ASSERT_TRUE(fs::is_regular_file(config_dir_ / "vault" / kLanBridgeFileName));

  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/assets/app.js", "interface script"},
      {"/same.js", "interface script"},
      {"/hello.txt", std::nullopt},
      {"/documents/hello.txt", std::nullopt},
      {"/settings/vault/" + std::string(kLanBridgeFileName), std::nullopt},
      {"/notes.txt", std::nullopt},
  };
  for (const auto& [target, served] : cases) {
    SCOPED_TRACE(target);
    auto reply = bridge("GET", target);
    if (served) {
      EXPECT_EQ(reply.status, 200u) << reply.body;
      EXPECT_EQ(reply.body, *served);
    } else {
      EXPECT_NE(reply.status, 200u) << reply.body;
      EXPECT_EQ(reply.body.find("hello"), std::string::npos) << reply.body;
      EXPECT_EQ(reply.body.find("secret"), std::string::npos) << reply.body;
      EXPECT_EQ(reply.body.find("\"pin\""), std::string::npos) << reply.body;
    }
  }

  // A session's page is the interface folder's own index.html, never a file it links to.
  auto right = login(status["pin"]);
  ASSERT_EQ(right.status, 200u) << right.body;
  const std::string cookie = cookie_of(right);
  fs::create_symlink(sibling / "notes.txt", web_ / "index.html");
  auto linked = bridge("GET", "/", {{"cookie", cookie}});
  EXPECT_EQ(linked.status, 200u);
  EXPECT_EQ(linked.body.find("sibling secret"), std::string::npos);
  fs::remove(web_ / "index.html");
  ASSERT_TRUE(base::write_file(web_ / "index.html", "<p>interface page</p>"));
  EXPECT_EQ(bridge("GET", "/", {{"cookie", cookie}}).body, "<p>interface page</p>");
}

// The interface folder's files reach every browser of the network before the PIN: a hard link
// there to the bridge's settings is refused as the settings themselves are.
TEST_F(LanBridgeInterfaceFolderTest, AHardLinkToThePinFileIsNotServed) {
  json status = start_bridge();
  ASSERT_EQ(status["running"], true) << status;
  bridge_port_ = status["port"];
  const fs::path settings = config_dir_ / "vault" / kLanBridgeFileName;
  const std::string pin = pin_in(settings);
  ASSERT_EQ(pin.size(), 6u) << pin;
  fs::create_hard_link(settings, web_ / "config.json");
  ASSERT_TRUE(base::write_file(web_ / "app.js", "interface script"));
  auto linked = bridge("GET", "/config.json");
  EXPECT_NE(linked.status, 200u) << linked.body;
  EXPECT_EQ(linked.body.find(pin), std::string::npos) << linked.body;
  EXPECT_EQ(bridge("GET", "/app.js").body, "interface script");
}

TEST_F(LanBridgeServiceTest, RepeatedWrongPinsLockTheClientOut) {
  json status = start_bridge();
  ASSERT_EQ(status["running"], true) << status;
  bridge_port_ = status["port"];
  const std::string pin = status["pin"];
  const std::string wrong = pin == "000000" ? "111111" : "000000";
  for (int i = 0; i < kAttemptsPerWindow; ++i) EXPECT_EQ(login(wrong).status, 401u);
  auto locked = login(pin);
  EXPECT_EQ(locked.status, 429u) << "even the right PIN waits out the lock-out";
  EXPECT_EQ(json::parse(locked.body)["error"], kTooManyAttemptsText);
  EXPECT_EQ(locked.headers["retry-after"], "60");

  auto off = api("PUT", "/api/system/lan-bridge", {{"enabled", false}});
  ASSERT_EQ(off.status, 200u);
  EXPECT_EQ(json::parse(off.body)["running"], false);
  EXPECT_EQ(json::parse(off.body)["enabled"], false);
}

// Wrong PINs spread over many loopback addresses, fewer from each than locks one out, spend the
// bridge's budget: then every address waits, the right PIN from a fresh one included.
TEST_F(LanBridgeServiceTest, WrongPinsFromManyAddressesLockOutTheWholeBridge) {
  json status = start_bridge();
  ASSERT_EQ(status["running"], true) << status;
  bridge_port_ = status["port"];
  const std::string pin = status["pin"];
  const std::string wrong = pin == "000000" ? "111111" : "000000";
  auto address = [](int n) { return "127.0.0." + std::to_string(n); };
  int host = 1;
  for (int failures = 0; failures < kBridgeAttemptsPerWindow; ++host) {
    for (int i = 0; i + 1 < kAttemptsPerWindow && failures < kBridgeAttemptsPerWindow;
         ++i, ++failures) {
      auto reply = login_from(address(host), wrong);
      ASSERT_EQ(reply.status, 401u) << address(host) << " " << reply.body;
    }
  }
  const std::string retry =
      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kBridgeLockout).count());
  for (int n : {host, host + 1, 1}) {
    SCOPED_TRACE(address(n));
    auto locked = login_from(address(n), pin);
    EXPECT_EQ(locked.status, 429u) << locked.body;
    EXPECT_EQ(json::parse(locked.body)["error"], kTooManyAttemptsText);
    EXPECT_EQ(locked.headers["retry-after"], retry);
  }

  // A new PIN set at the host lifts the lock-out.
  auto rotated =
      api("PUT", "/api/system/lan-bridge", {{"rotate_pin", true}, {"port", bridge_port_}});
  ASSERT_EQ(rotated.status, 200u) << rotated.body;
  EXPECT_EQ(login_from(address(host + 2), json::parse(rotated.body)["pin"]).status, 200u);
}

// The bridge listens on every interface, but answers only browsers of the local network: a
// sender outside the private networks and off this machine's own subnets (127.0.0.2, as the
// test's gate classifies it) gets not a byte, in either mode: its connection is reset at once,
// its PIN never compared. Private senders are served.
TEST_F(LanBridgeServiceTest, ASenderOutsideTheLocalNetworkGetsNoAnswer) {
  json status = start_bridge();
  ASSERT_EQ(status["running"], true) << status;
  bridge_port_ = status["port"];
  auto gate = std::make_shared<testing::ModeGate>();
  testing::ScopedEgressGate installed(gate);
  for (bool local_only : {false, true}) {
    SCOPED_TRACE(local_only ? "local-only" : "standard");
    gate->set_local_only(local_only);
    auto refused = testing::RawHttpClient("127.0.0.2", bridge_port_).get("/");
    EXPECT_EQ(refused.bytes, "");
    EXPECT_TRUE(refused.ended);
    EXPECT_EQ(login_from("127.0.0.2", status["pin"]).status, 0u) << "not even to a PIN";
    auto served = testing::RawHttpClient("127.0.0.1", bridge_port_).get("/");
    EXPECT_TRUE(served.bytes.starts_with("HTTP/1.1 200")) << served.bytes;
    EXPECT_EQ(login_from("127.0.0.3", status["pin"]).status, 200u);
  }
}

}  // namespace
}  // namespace varmello::daemon
