// The relay of the network mode on a real quendrial-service over loopback: the relay address
// forms the sovereignty routes take, a relay that does not answer told on the sync dashboard and
// the network view while the service and the direct paths go on, and the relay's credential
// saved as a secret that no answer, file or log of the service repeats.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/eventually_test_support.h"
#include "daemon/core/service_calls_test_support.h"
#include "daemon/core/service_test_support.h"
#include "testing/turn_server.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::accept_terms;
using testing::call;
using testing::send;
using testing::ServiceProcess;
using testing::TempDir;

json body_of(const testing::HttpReply& reply) { return json::parse(reply.body, nullptr, false); }

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A UDP socket on 127.0.0.1 that hears what is sent to it and never answers: a relay that is
// down (its port stays taken, so nothing else answers there either).
class SilentUdpPort {
 public:
  SilentUdpPort() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentUdpPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  SilentUdpPort(const SilentUdpPort&) = delete;
  SilentUdpPort& operator=(const SilentUdpPort&) = delete;

  std::uint16_t port() const { return port_; }
  // Whether a datagram has arrived since the last call.
  bool heard() {
    char buffer[2048];
    return ::recv(fd_, buffer, sizeof buffer, 0) > 0;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

class RelayRoutesTest : public ::testing::Test {
 protected:
  fs::path sync_settings() const { return dir_.path() / "sync-settings"; }

  std::unique_ptr<ServiceProcess> start(std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments = {"--config-dir", (dir_.path() / "config").string(),
                                          "--bind", "127.0.0.1:0", "--isolated"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const std::map<std::string, std::string> environment = {
        {"HOME", (dir_.path() / "home").string()},
        {"VARMELLO_CONFIG_DIR", sync_settings().string()},
        {"VARMELLO_SYNC_DIR", (dir_.path() / "sync-folder").string()},
        {"VARMELLO_KEY", "VL-3c5e-81d2-4f7a-0b96"},
        {"VARMELLO_DEVICE_NAME", "relay-test"},
        {"QUENDRIAL_CONFIG_DIR", ""}};
    auto service =
        std::make_unique<ServiceProcess>(arguments, dir_.path() / "stderr.txt", environment);
    EXPECT_TRUE(service->wait_until_listening()) << service->stderr_text();
    accept_terms(*service);
    return service;
  }

  TempDir dir_;
};

TEST_F(RelayRoutesTest, TheSovereigntyRoutesTakeTheRelayAddressFormsTheEndpointsRead) {
  auto service = start();
  // Accepted: the TURN URI forms and the relay host's https URL (http on a private host), with
  // blanks around and slashes after as the custom mode trims them; "off" and blank switch off.
  const std::pair<std::string, std::string> accepted[] = {
      {"turn:relay.example.org", "turn:relay.example.org"},
      {"turn:192.0.2.7:3478", "turn:192.0.2.7:3478"},
      {"turn:[2001:db8::7]:3478?transport=udp", "turn:[2001:db8::7]:3478?transport=udp"},
      {"  turn:relay.example.org:3479/ ", "turn:relay.example.org:3479"},
      {"https://relay.example.org:3478/", "https://relay.example.org:3478"},
      {"http://192.168.1.10:3340", "http://192.168.1.10:3340"},
      {"OFF", ""},
  };
  for (const auto& [relay, effective] : accepted) {
    SCOPED_TRACE(relay);
    auto saved = send(*service, "PUT", "/api/network/sovereignty",
                      {{"mode", "custom_self_hosted"},
                       {"relay_url", relay},
                       {"pkarr_url", "off"},
                       {"dns_origin", "off"}});
    ASSERT_EQ(saved.status, 200u) << saved.body;
    EXPECT_EQ(body_of(saved)["profile"]["relay_url"], relay);  // saved as sent
    auto read = call(*service, "GET", "/api/network/sovereignty");
    EXPECT_EQ(read["effective"]["relay_url"], effective);
  }

  // Refused: what the endpoints cannot read, with the reason; a public http URL stays refused.
  const std::pair<std::string, std::string> refused[] = {
      {"turn:relay.example.org?transport=tcp",
       "Invalid sovereign relay URL 'turn:relay.example.org?transport=tcp': only UDP relays are "
       "supported (transport=udp)"},
      {"turn:alice:secret@relay.example.org",
       "Invalid sovereign relay URL 'turn:alice:secret@relay.example.org': relay credentials "
       "belong in the settings, not in the URL"},
      {"https://alice:secret@relay.example.org",
       "Invalid sovereign relay URL 'https://alice:secret@relay.example.org': relay credentials "
       "belong in the settings, not in the URL"},
      {"turn:relay.example.org:0",
       "Invalid sovereign relay URL 'turn:relay.example.org:0': invalid relay port '0'"},
      {"turn:", "Invalid sovereign relay URL 'turn:': the relay URL names no host"},
      {"turns:relay.example.org",
       "Invalid sovereign relay URL 'turns:relay.example.org': expected a turn: URI or an http or "
       "https URL with a host"},
      {"http://relay.example.com", "relay_url must use an encrypted https:// scheme"},
  };
  for (const auto& [relay, message] : refused) {
    SCOPED_TRACE(relay);
    auto answer = send(*service, "PUT", "/api/network/sovereignty",
                       {{"mode", "custom_self_hosted"}, {"relay_url", relay}});
    EXPECT_EQ(answer.status, 400u);
    EXPECT_EQ(answer.body, json({{"error", message}}).dump());
  }
  auto bare = send(*service, "PUT", "/api/network/sovereignty", {{"relay_url", "relay.example"}});
  EXPECT_EQ(bare.status, 400u);
  EXPECT_TRUE(body_of(bare)["error"].get<std::string>().starts_with(
      "Invalid sovereign relay URL 'relay.example': "))
      << bare.body;
  // The last accepted profile stands.
  EXPECT_EQ(call(*service, "GET", "/api/network/sovereignty")["profile"]["relay_url"], "OFF");
}

TEST_F(RelayRoutesTest, ARelayThatDoesNotAnswerIsToldWhileTheServiceAndDirectPathsGoOn) {
  SilentUdpPort relay;
  ASSERT_NE(relay.port(), 0);
  auto service = start({"--sync"});
  const std::string url = "turn:127.0.0.1:" + std::to_string(relay.port());
  call(*service, "PUT", "/api/network/sovereignty",
       {{"mode", "custom_self_hosted"},
        {"relay_url", url},
        {"pkarr_url", "off"},
        {"dns_origin", "off"}});

  // The engine binds again in the new mode and asks the relay, which stays silent.
  json dashboard;
  ASSERT_TRUE(base::testing::eventually(
      [&] {
        dashboard = call(*service, "GET", "/api/sync/dashboard");
        return dashboard["relay"].is_object() && dashboard["relay"]["state"] == "unreachable";
      },
      60s))
      << dashboard.dump();
  EXPECT_TRUE(relay.heard());
  const json& told = dashboard["relay"];
  EXPECT_EQ(told["url"], url);
  EXPECT_EQ(told["relayed_address"], nullptr);
  EXPECT_EQ(told["error"],
            "A közvetítő szerver (relay) nem érhető el, a közvetlen kapcsolatok működnek tovább.");
  EXPECT_EQ(told["reason"],
            "the TURN server 127.0.0.1:" + std::to_string(relay.port()) + " did not answer");

  // The network view reads the same from the sovereignty route.
  json network = call(*service, "GET", "/api/network/sovereignty");
  ASSERT_TRUE(network["relay"].is_object()) << network.dump();
  EXPECT_EQ(network["relay"]["state"], "unreachable");
  EXPECT_EQ(network["relay"]["url"], url);

  // The service answers, and the engine's endpoint is online on its direct addresses.
  EXPECT_EQ(send(*service, "GET", "/api/health").status, 200u);
  EXPECT_TRUE(dashboard["status"]["state_label"].get<std::string>().starts_with("Online"))
      << dashboard["status"].dump();
  json mesh = call(*service, "GET", "/api/network/mesh");
  EXPECT_FALSE(mesh["direct_addrs"].empty()) << mesh.dump();
}

// A real relay (coturn) that the engine first cannot use (no credential saved: refused), then
// reaches once the credential is saved through the route: the running engine binds again with it.
TEST_F(RelayRoutesTest, ACredentialSavedWhileTheEngineRunsGetsItTheRelay) {
  varmello::testing::TurnServerOptions options;
  options.relay_address = "127.0.0.2";
  std::string why;
  auto relay = varmello::testing::TurnServer::start(options, why);
  if (!relay) GTEST_SKIP() << why;
  auto service = start({"--sync"});
  call(*service, "PUT", "/api/network/sovereignty",
       {{"mode", "custom_self_hosted"},
        {"relay_url", relay->url()},
        {"pkarr_url", "off"},
        {"dns_origin", "off"}});
  const auto relay_state = [&](const std::string& wanted, json& dashboard) {
    return base::testing::eventually(
        [&] {
          dashboard = call(*service, "GET", "/api/sync/dashboard");
          return dashboard["relay"].is_object() && dashboard["relay"]["state"] == wanted;
        },
        60s);
  };
  json dashboard;
  ASSERT_TRUE(relay_state("unreachable", dashboard)) << dashboard.dump();
  EXPECT_TRUE(dashboard["relay"]["reason"].get<std::string>().starts_with(
      "the TURN server refused Allocate: 401"))
      << dashboard["relay"].dump();

  call(*service, "PUT", "/api/network/relay-credentials",
       {{"username", options.username}, {"password", options.password}});
  ASSERT_TRUE(relay_state("connected", dashboard)) << dashboard.dump();
  const std::string relayed = dashboard["relay"]["relayed_address"].get<std::string>();
  EXPECT_TRUE(relayed.starts_with("127.0.0.2:")) << relayed;
  EXPECT_EQ(dashboard["relay"]["error"], nullptr);
  EXPECT_EQ(call(*service, "GET", "/api/network/sovereignty")["relay"]["state"], "connected");
}

TEST_F(RelayRoutesTest, TheCredentialIsStoredAsASecretAndNeverRepeated) {
  auto service = start();
  const std::string password = "Rel4y-pass-0f9e2c";
  EXPECT_EQ(call(*service, "GET", "/api/network/relay-credentials")["set"], false);

  auto saved = send(*service, "PUT", "/api/network/relay-credentials",
                    {{"username", "alice"}, {"password", password}});
  ASSERT_EQ(saved.status, 200u) << saved.body;
  EXPECT_EQ(
      body_of(saved),
      json({{"ok", true}, {"set", true}, {"kind", "password"}, {"restart_recommended", false}}));
  const fs::path file = sync_settings() / "relay_credentials.json";
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(json::parse(file_text(file)), json({{"username", "alice"}, {"password", password}}));
  auto read = send(*service, "GET", "/api/network/relay-credentials");
  EXPECT_EQ(read.status, 200u);
  EXPECT_EQ(
      body_of(read),
      json({{"ok", true}, {"set", true}, {"kind", "password"}, {"restart_recommended", false}}));

  // Values the relay could not take, or that would break a line of a log, are refused with the
  // reason, and the stored credential stays.
  const std::pair<json, std::string> refused[] = {
      {{{"password", password}}, "Add meg a közvetítő szerver (relay) felhasználónevét."},
      {{{"username", "alice"}, {"password", ""}}, "Add meg a közvetítő szerver (relay) jelszavát."},
      {{{"username", "alice\nbob"}, {"password", password}},
       "A felhasználónév nem tartalmazhat vezérlőkaraktert (például sortörést)."},
      {{{"username", "alice"}, {"password", "pass\u0085word"}},
       "A jelszó nem tartalmazhat vezérlőkaraktert (például sortörést)."},
      {{{"username", "alice"}, {"password", "pass\x7fword"}},
       "A jelszó nem tartalmazhat vezérlőkaraktert (például sortörést)."},
      {{{"username", std::string(513, 'a')}, {"password", password}},
       "A felhasználónév legfeljebb 512 bájt lehet."},
      {{{"username", "alice"}, {"password", std::string(513, 'p')}},
       "A jelszó legfeljebb 512 bájt lehet."},
      {{{"username", "alice"}, {"password", password}, {"token", "t0ken"}},
       "Adj meg vagy felhasználónevet és jelszót, vagy tokent, a kettőt együtt nem."},
      {{{"token", "to\tken"}}, "A token nem tartalmazhat vezérlőkaraktert (például sortörést)."},
      {{{"token", std::string(513, 't')}}, "A token legfeljebb 512 bájt lehet."},
  };
  for (const auto& [body, message] : refused) {
    SCOPED_TRACE(message);
    auto answer = send(*service, "PUT", "/api/network/relay-credentials", body);
    EXPECT_EQ(answer.status, 400u);
    EXPECT_EQ(body_of(answer)["error"], message);
  }
  auto longest = send(*service, "PUT", "/api/network/relay-credentials",
                      {{"username", std::string(512, 'a')}, {"password", password}});
  EXPECT_EQ(longest.status, 200u) << longest.body;
  ASSERT_TRUE(send(*service, "PUT", "/api/network/relay-credentials",
                   {{"username", "alice"}, {"password", password}})
                  .status == 200u);
  EXPECT_EQ(json::parse(file_text(file))["username"], "alice");

  // No answer, log, state file or database of the service holds the password; only the
  // credential's own file does.
  auto stopped = service->wait_exit(0ms);
  EXPECT_FALSE(stopped.has_value());
  service->send_signal(SIGTERM);
  ASSERT_TRUE(service->wait_exit().has_value());
  EXPECT_EQ(service->stderr_text().find(password), std::string::npos);
  EXPECT_EQ(service->stdout_text().find(password), std::string::npos);
  std::size_t looked_into = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
    if (!entry.is_regular_file() || entry.path() == file) continue;
    ++looked_into;
    EXPECT_EQ(file_text(entry.path()).find(password), std::string::npos) << entry.path();
  }
  EXPECT_GT(looked_into, 3u);

  // A token takes the place of the username and password, and is not repeated either.
  auto again = start();
  const std::string token = "Sh4red-relay-secret-77a1";
  auto tokened = send(*again, "PUT", "/api/network/relay-credentials", {{"token", token}});
  ASSERT_EQ(tokened.status, 200u) << tokened.body;
  EXPECT_EQ(tokened.body.find(token), std::string::npos);
  EXPECT_EQ(json::parse(file_text(file)), json({{"token", token}}));
  EXPECT_EQ(call(*again, "GET", "/api/network/relay-credentials")["kind"], "token");

  // Removed: the file goes, and the route says none is set.
  auto removed = send(*again, "DELETE", "/api/network/relay-credentials");
  EXPECT_EQ(removed.status, 200u) << removed.body;
  EXPECT_EQ(body_of(removed)["set"], false);
  EXPECT_FALSE(fs::exists(file));
  auto none = call(*again, "GET", "/api/network/relay-credentials");
  EXPECT_EQ(none["set"], false);
  EXPECT_EQ(none["kind"], nullptr);
}

}  // namespace
}  // namespace varmello::daemon
