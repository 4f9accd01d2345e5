// Two real quendrial-service programs on machines with no route between them, both reaching a
// relay: three network namespaces, the relay's joined to each machine's by a veth pair (and not
// forwarding), coturn running in the relay's. Each machine's network mode ("custom_self_hosted",
// its settings naming the relay, the relay's credential stored beside them) makes its peer node
// keep an allocation there; the machines are introduced to each other by the addresses their
// mesh view lists (the relayed one among them). A chat message sent on A is stored on B once, and
// a peer call from B to A (joining A's share code) answers, all through the relay, shown by where
// the packets go (the interfaces' counters). Needs root, `ip` and coturn; skipped otherwise.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/eventually_test_support.h"
#include "base/process.h"
#include "daemon/core/service_calls_test_support.h"
#include "daemon/core/service_test_support.h"
#include "sync/config/relay_credentials.h"
#include "sync/config/sovereignty.h"
#include "testing/network_namespace.h"
#include "testing/packet_census.h"
#include "testing/turn_server.h"
#include "testing/veth_cable.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::ServiceProcess;
using testing::TempDir;
using varmello::testing::NetworkNamespace;
using varmello::testing::transmitted_bytes;

constexpr const char* kRelayAddress = "10.83.0.1";

// A service in a namespace of its own, and its API reached from inside that namespace.
struct Machine {
  const NetworkNamespace* space = nullptr;
  std::unique_ptr<ServiceProcess> service;

  json call(const std::string& method, const std::string& target, const json& body = nullptr) {
    json answer;
    EXPECT_TRUE(space->run([&] { answer = testing::call(*service, method, target, body); }));
    return answer;
  }
  testing::HttpReply send(const std::string& method, const std::string& target,
                          const json& body = nullptr) {
    testing::HttpReply reply;
    EXPECT_TRUE(space->run([&] { reply = testing::send(*service, method, target, body); }));
    return reply;
  }
  // The addresses the mesh view lists once the relayed one is among them; empty if it never is.
  std::vector<std::string> addresses_with_relay() {
    std::vector<std::string> found;
    (void)base::testing::eventually(
        [&] {
          found.clear();
          bool relayed = false;
          const json mesh = call("GET", "/api/network/mesh");
          for (const auto& address : mesh["direct_addrs"]) {
            found.push_back(address.get<std::string>());
            relayed = relayed || found.back().starts_with(std::string(kRelayAddress) + ":");
          }
          return relayed;
        },
        60s);
    return found;
  }
};

class RelayedPeersNamespaceTest : public ::testing::Test {
 protected:
  Machine start(const NetworkNamespace& space, const std::string& name,
                const varmello::testing::TurnServer& relay) {
    prepare(name, relay);
    Machine machine;
    machine.space = &space;
    // The first start accepts the terms; the machine then runs as it does on every later start,
    // its peer node bound in the network mode from the outset.
    for (int run = 0; run < 2; ++run) {
      machine.service = launch(space, name, run);
      EXPECT_TRUE(machine.service->wait_until_listening()) << machine.service->stderr_text();
      if (run == 1) break;
      EXPECT_TRUE(space.run([&] { testing::accept_terms(*machine.service); }));
      machine.service->send_signal(SIGTERM);
      EXPECT_TRUE(machine.service->wait_exit(60s).has_value());
    }
    return machine;
  }

  // The network mode as the user saves it (in the application's configuration folder), and
  // the relay's credential as a secret of the sync settings.
  void prepare(const std::string& name, const varmello::testing::TurnServer& relay) {
    sync::NetworkSovereigntyProfile profile;
    profile.mode = sync::NetworkSovereigntyMode::CustomSelfHosted;
    profile.relay_url = relay.url();
    profile.pkarr_url = "off";
    profile.dns_origin = "off";
    EXPECT_TRUE(sync::save_network_sovereignty_profile(config_of(name), profile));
    fs::create_directories(settings_of(name));
    EXPECT_TRUE(sync::save_relay_credentials_in(
        settings_of(name), {relay.options().username, relay.options().password}));
  }

  std::unique_ptr<ServiceProcess> launch(const NetworkNamespace& space, const std::string& name,
                                         int run) {
    std::map<std::string, std::string> environment{
        {"HOME", (dir_.path() / name / "home").string()},
        {"VARMELLO_CONFIG_DIR", settings_of(name).string()},
        {"VARMELLO_SYNC_DIR", (dir_.path() / name / "sync-folder").string()},
        {"VARMELLO_KEY", "VL-2f4b-9c1d-7e3a-5b60"},
        {"VARMELLO_DEVICE_NAME", name},
        {"HOSTNAME", name},
        {"QUENDRIAL_CONFIG_DIR", ""}};
    auto ip = base::find_program("ip");
    EXPECT_TRUE(ip.has_value());
    return std::make_unique<ServiceProcess>(
        ip ? *ip : fs::path("ip"),
        std::vector<std::string>{"netns", "exec", space.name(), testing::service_program().string(),
                                 "--config-dir", config_of(name).string(), "--bind", "127.0.0.1:0",
                                 "--isolated", "--sync"},
        dir_.path() / (name + "-stderr-" + std::to_string(run) + ".txt"), environment);
  }

  fs::path settings_of(const std::string& name) const {
    return dir_.path() / name / "sync-settings";
  }
  fs::path config_of(const std::string& name) const { return dir_.path() / name / "config"; }

  TempDir dir_;
};

std::size_t count_of(const json& list, const std::string& id) {
  std::size_t count = 0;
  for (const auto& message : list) count += message["id"] == id ? 1 : 0;
  return count;
}

TEST_F(RelayedPeersNamespaceTest, ChatAndPeerCallsCrossThroughTheRelay) {
  if (auto why = varmello::testing::network_namespace_unavailable()) GTEST_SKIP() << *why;
  auto relay_space = NetworkNamespace::create({std::string(kRelayAddress) + "/32"});
  auto space_a = NetworkNamespace::create({});
  auto space_b = NetworkNamespace::create({});
  ASSERT_TRUE(relay_space && space_a && space_b);
  using varmello::testing::lay_veth_cable;
  ASSERT_TRUE(lay_veth_cable(**relay_space, "veth_ra", "10.83.1.1/24", **space_a, "veth_ar",
                             "10.83.1.2/24"));
  ASSERT_TRUE(lay_veth_cable(**relay_space, "veth_rb", "10.83.2.1/24", **space_b, "veth_br",
                             "10.83.2.2/24"));
  ASSERT_TRUE((*space_a)->ip({"route", "add", "10.83.0.0/24", "via", "10.83.1.1"}));
  ASSERT_TRUE((*space_b)->ip({"route", "add", "10.83.0.0/24", "via", "10.83.2.1"}));

  varmello::testing::TurnServerOptions options;
  options.address = kRelayAddress;
  options.network_namespace = relay_space->get();
  std::string why;
  auto relay = varmello::testing::TurnServer::start(options, why);
  if (!relay) GTEST_SKIP() << why;

  Machine a = start(**space_a, "alpha", *relay);
  Machine b = start(**space_b, "beta", *relay);
  ASSERT_TRUE(a.service && b.service);
  const auto addresses_a = a.addresses_with_relay();
  const auto addresses_b = b.addresses_with_relay();
  ASSERT_FALSE(addresses_a.empty()) << a.call("GET", "/api/network/mesh").dump() << "\n"
                                    << a.service->stderr_text();
  ASSERT_FALSE(addresses_b.empty()) << b.service->stderr_text();
  const std::string node_a = a.call("GET", "/api/network/mesh")["local_node_id"];
  const std::string node_b = b.call("GET", "/api/network/mesh")["local_node_id"];
  a.call("GET", "/api/talk/channels");
  b.call("GET", "/api/talk/channels");
  a.call("POST", "/api/network/mesh/peers",
         json{{"node_id", node_b}, {"addrs", addresses_b}, {"label", "beta"}});
  b.call("POST", "/api/network/mesh/peers",
         json{{"node_id", node_a}, {"addrs", addresses_a}, {"label", "alpha"}});
  const std::uint64_t relay_link_before = transmitted_bytes(**space_a, "veth_ar");

  // A chat message, delivered to B's machine at once and stored there once.
  json sent = a.call("POST", "/api/talk/channels/chn_general/messages",
                     json{{"sender", "alpha"}, {"kind", "text"}, {"body", "through the relay"}});
  EXPECT_EQ(sent["delivery_status"], "p2p_delivered") << sent.dump() << "\n"
                                                      << a.service->stderr_text();
  const std::string id = sent["id"];
  EXPECT_TRUE(base::testing::eventually(
      [&] { return count_of(b.call("GET", "/api/talk/channels/chn_general/messages"), id) == 1; },
      60s));
  b.call("POST", "/api/talk/sync");
  EXPECT_EQ(count_of(b.call("GET", "/api/talk/channels/chn_general/messages"), id), 1u);

  // A peer call: B joins A's share code, which asks A's peer node and answers.
  json share = a.call("POST", "/api/remote/share-code/create", json{{"allow_control", false}});
  const std::string code = share["code"];
  a.call("POST", "/api/remote/share-code/" + code + "/approve", json{{"approve", true}});
  auto joined =
      b.send("POST", "/api/remote/share-code/join", json{{"code", code}, {"viewer_name", "beta"}});
  ASSERT_EQ(joined.status, 200u) << joined.body << "\n" << b.service->stderr_text();
  json answer = json::parse(joined.body);
  EXPECT_EQ(answer["mode"], "quic_p2p") << answer.dump();
  EXPECT_EQ(answer["peer_node_id"], node_a);

  // All of it went through A's link to the relay: there is no other road.
  EXPECT_GT(transmitted_bytes(**space_a, "veth_ar"), relay_link_before);
}

// How many lines of `log` hold `marker`.
std::size_t lines_with(const std::string& log, const std::string& marker) {
  std::size_t count = 0;
  for (std::size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
    ++count;
  }
  return count;
}

// One machine whose service starts before the terms are accepted, its network mode naming the
// relay. Its peer node keeps off the relay until the terms are accepted through the route, then
// takes it without a restart; a credential saved through the route is taken at once (a wrong one
// refused by the relay, the right one granted again); a switch to local_only releases every
// allocation, and from then on no packet goes to the relay (a census of the machine's link).
TEST_F(RelayedPeersNamespaceTest, ThePeerNodeTakesItsRelayWhileTheServiceRuns) {
  if (auto why = varmello::testing::network_namespace_unavailable()) GTEST_SKIP() << *why;
  auto relay_space = NetworkNamespace::create({std::string(kRelayAddress) + "/32"});
  auto space = NetworkNamespace::create({});
  ASSERT_TRUE(relay_space && space);
  ASSERT_TRUE(varmello::testing::lay_veth_cable(**relay_space, "veth_rc", "10.83.3.1/24", **space,
                                                "veth_cr", "10.83.3.2/24"));
  ASSERT_TRUE((*space)->ip({"route", "add", "10.83.0.0/24", "via", "10.83.3.1"}));
  varmello::testing::TurnServerOptions options;
  options.address = kRelayAddress;
  options.network_namespace = relay_space->get();
  std::string why;
  auto relay = varmello::testing::TurnServer::start(options, why);
  if (!relay) GTEST_SKIP() << why;
  std::unique_ptr<varmello::testing::PacketCensus> census;
  ASSERT_TRUE((*space)->run(
      [&] { census = std::make_unique<varmello::testing::PacketCensus>("veth_cr"); }));
  const auto to_relay = [&] {
    return census->outside([](const std::string& to) { return to != kRelayAddress; });
  };

  prepare("gamma", *relay);
  Machine machine;
  machine.space = space->get();
  machine.service = launch(**space, "gamma", 0);
  ASSERT_TRUE(machine.service->wait_until_listening()) << machine.service->stderr_text();
  const auto relay_state = [&] {
    const json relay_view = machine.call("GET", "/api/network/sovereignty")["relay"];
    return relay_view.is_object() ? relay_view["state"].get<std::string>() : std::string("none");
  };
  const auto relayed_listed = [&] {
    const json mesh = machine.call("GET", "/api/network/mesh");
    for (const auto& address : mesh["direct_addrs"]) {
      if (address.get<std::string>().starts_with(std::string(kRelayAddress) + ":")) return true;
    }
    return false;
  };

  // Before the terms: local-only, the relay neither asked nor listed.
  EXPECT_EQ(relay_state(), "none");
  EXPECT_FALSE(relayed_listed());
  EXPECT_TRUE(to_relay().empty());

  // Accepted through the route: the running peer node takes the relay.
  ASSERT_TRUE(space->get()->run([&] { testing::accept_terms(*machine.service); }));
  ASSERT_TRUE(base::testing::eventually([&] { return relay_state() == "connected"; }, 90s))
      << machine.service->stderr_text();
  ASSERT_TRUE(base::testing::eventually(relayed_listed, 60s))
      << machine.call("GET", "/api/network/mesh").dump() << "\n"
      << machine.service->stderr_text();
  EXPECT_FALSE(to_relay().empty());

  // A credential the relay refuses, saved through the route: taken at once, no restart asked.
  auto wrong = machine.send("PUT", "/api/network/relay-credentials",
                            {{"username", relay->options().username}, {"password", "n0t-it"}});
  ASSERT_EQ(wrong.status, 200u) << wrong.body;
  EXPECT_EQ(json::parse(wrong.body)["restart_recommended"], false);
  EXPECT_TRUE(base::testing::eventually([&] { return !relayed_listed(); }, 60s));
  json refused;
  EXPECT_TRUE(base::testing::eventually(
      [&] {
        refused = machine.call("GET", "/api/network/sovereignty")["relay"];
        return refused.is_object() && refused["state"] == "unreachable";
      },
      60s))
      << refused.dump();
  EXPECT_TRUE(
      refused["reason"].get<std::string>().starts_with("the TURN server refused Allocate: 401"))
      << refused.dump();

  // The right one again: granted again.
  auto right = machine.send(
      "PUT", "/api/network/relay-credentials",
      {{"username", relay->options().username}, {"password", relay->options().password}});
  ASSERT_EQ(right.status, 200u) << right.body;
  EXPECT_EQ(json::parse(right.body)["restart_recommended"], false);
  EXPECT_TRUE(base::testing::eventually([&] { return relay_state() == "connected"; }, 90s));
  EXPECT_TRUE(base::testing::eventually(relayed_listed, 60s));

  // Local-only: every allocation made is released (the relay deletes each), and after that no
  // packet goes to the relay while the service goes on in the new mode.
  auto local = machine.send("PUT", "/api/network/sovereignty", {{"mode", "local_only"}});
  ASSERT_EQ(local.status, 200u) << local.body;
  EXPECT_EQ(relay_state(), "none");
  EXPECT_FALSE(relayed_listed());
  ASSERT_TRUE(base::testing::eventually(
      [&] {
        const std::string log = relay->log();
        return lines_with(log, ": delete: ") == lines_with(log, ": new, ");
      },
      60s))
      << relay->log();
  census->forget();
  EXPECT_TRUE(base::testing::eventually(
      [&] {
        const json dashboard = machine.call("GET", "/api/sync/dashboard");
        return dashboard["status"]["state_label"].get<std::string>().starts_with("Online");
      },
      60s));
  EXPECT_EQ(relay_state(), "none");
  EXPECT_FALSE(relayed_listed());
  EXPECT_EQ(to_relay(), std::vector<std::string>{}) << relay->log();
}

}  // namespace
}  // namespace varmello::daemon
