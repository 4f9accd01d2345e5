// Two quendrial-service programs on loopback with the same sync key and their own configuration
// folders: a message posted on A is stored on B once and marked "p2p_delivered"; with B stopped
// it goes through the sync folder ("mesh_synced") and B takes it in when it starts; a room
// change reaches B; repeated pull rounds change nothing.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/eventually_test_support.h"
#include "daemon/core/service_test_support.h"
#include "profile/profile_document.h"

namespace varmello::daemon {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::http_request;
using testing::ServiceProcess;
using testing::TempDir;

class TwoServicesTest : public ::testing::Test {
 protected:
  std::map<std::string, std::string> environment(const std::string& name) {
    return {{"HOME", (dir_.path() / name / "home").string()},
            {"VARMELLO_CONFIG_DIR", (dir_.path() / name / "sync-settings").string()},
            {"VARMELLO_SYNC_DIR", (dir_.path() / "shared-folder").string()},
            {"VARMELLO_KEY", "VL-2f4b-9c1d-7e3a-5b60"},
            {"VARMELLO_DEVICE_NAME", name},
            {"HOSTNAME", name},
            {"VARMELLO_NETWORK_MODE", "local_only"},
            {"QUENDRIAL_CONFIG_DIR", ""}};
  }
  std::unique_ptr<ServiceProcess> start(const std::string& name) {
    auto service = std::make_unique<ServiceProcess>(
        std::vector<std::string>{"--config-dir", (dir_.path() / name / "config").string(), "--bind",
                                 "127.0.0.1:0", "--isolated", "--sync"},
        dir_.path() / (name + "-stderr.txt"), environment(name));
    EXPECT_TRUE(service->wait_until_listening()) << service->stderr_text();
    call(*service, "POST", "/api/terms/accept",
         json{{"terms_version", std::string(profile::kCurrentTermsVersion)}, {"locale", "hu"}});
    return service;
  }
  static json call(ServiceProcess& service, const std::string& method, const std::string& target,
                   const json& body = nullptr) {
    auto reply =
        http_request(service.port(), method, target,
                     {{"x-varmello-token", service.token()}, {"content-type", "application/json"}},
                     body.is_null() ? std::string() : body.dump());
    EXPECT_EQ(reply.status, 200u) << method << " " << target << ": " << reply.body;
    return json::parse(reply.body, nullptr, false);
  }
  // Lets `from` dial `to` on loopback.
  static void introduce(ServiceProcess& from, ServiceProcess& to) {
    json mesh = call(to, "GET", "/api/network/mesh");
    std::vector<std::string> addrs;
    for (const auto& address : mesh["direct_addrs"]) {
      std::string text = address.get<std::string>();
      addrs.push_back("127.0.0.1:" + text.substr(text.rfind(':') + 1));
    }
    call(from, "POST", "/api/network/mesh/peers",
         json{{"node_id", mesh["local_node_id"]}, {"addrs", addrs}, {"label", "peer"}});
  }
  static json messages(ServiceProcess& service) {
    return call(service, "GET", "/api/talk/channels/chn_general/messages");
  }
  static std::size_t count_of(const json& list, const std::string& id) {
    std::size_t count = 0;
    for (const auto& message : list) count += message["id"] == id ? 1 : 0;
    return count;
  }

  TempDir dir_;
};

TEST_F(TwoServicesTest, MessagesReachTheOtherMachineByEveryRoadOnce) {
  auto a = start("alpha");
  auto b = start("beta");
  call(*a, "GET", "/api/talk/channels");
  call(*b, "GET", "/api/talk/channels");
  introduce(*a, *b);
  introduce(*b, *a);

  json sent = call(*a, "POST", "/api/talk/channels/chn_general/messages",
                   json{{"sender", "alpha"}, {"kind", "text"}, {"body", "hello beta"}});
  EXPECT_EQ(sent["delivery_status"], "p2p_delivered") << sent.dump();
  const std::string first = sent["id"];
  EXPECT_EQ(count_of(messages(*b), first), 1u);

  // A room change reaches B.
  json room = call(*a, "POST", "/api/talk/channels", json{{"name", "Planning"}});
  EXPECT_TRUE(varmello::base::testing::eventually(
      [&] {
        for (const auto& channel : call(*b, "GET", "/api/talk/channels")) {
          if (channel["id"] == room["id"]) return true;
        }
        return false;
      },
      20s));

  // A small attachment: B fetches it from A, its SHA-256 checked, and serves the same bytes.
  const std::string content = "quarterly figures, small enough to fetch at once";
  json staged = call(
      *a, "POST", "/api/talk/channels/chn_general/attachments",
      json{
          {"uploaded_files",
           json::array({{{"name", "figures.txt"},
                         {"data_base64",
                          "cXVhcnRlcmx5IGZpZ3VyZXMsIHNtYWxsIGVub3VnaCB0byBmZXRjaCBhdCBvbmNl"}}})}});
  ASSERT_EQ(staged.size(), 1u);
  json with_file = call(*a, "POST", "/api/talk/channels/chn_general/messages",
                        json{{"sender", "alpha"}, {"body", ""}, {"attachments", staged}});
  EXPECT_EQ(with_file["delivery_status"], "p2p_delivered");
  auto fetched =
      http_request(b->port(), "GET", "/api/talk/attachments/" + staged[0]["id"].get<std::string>(),
                   {{"x-varmello-token", b->token()}});
  EXPECT_EQ(fetched.status, 200u) << fetched.body << b->stderr_text();
  EXPECT_EQ(fetched.body, content);

  // Pull rounds on both sides change nothing.
  call(*a, "POST", "/api/talk/sync");
  json round = call(*b, "POST", "/api/talk/sync");
  EXPECT_EQ(round["pulled_messages"], 0) << round.dump();
  EXPECT_EQ(count_of(messages(*b), first), 1u);

  // B is off: the sync folder carries the message, and B takes it in when it is back.
  b->send_signal(SIGTERM);
  ASSERT_TRUE(b->wait_exit(60s).has_value());
  b.reset();
  json later = call(*a, "POST", "/api/talk/channels/chn_general/messages",
                    json{{"sender", "alpha"}, {"kind", "text"}, {"body", "while away"}});
  EXPECT_EQ(later["delivery_status"], "mesh_synced") << later.dump();
  b = start("beta");
  call(*b, "POST", "/api/talk/sync");
  json on_b = messages(*b);
  EXPECT_EQ(count_of(on_b, later["id"]), 1u);
  EXPECT_EQ(count_of(on_b, first), 1u);
  call(*b, "POST", "/api/talk/sync");
  EXPECT_EQ(count_of(messages(*b), later["id"]), 1u);
}

}  // namespace
}  // namespace varmello::daemon
