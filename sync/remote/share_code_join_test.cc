// Joining by share code between real nodes over loopback QUIC.

#include <gtest/gtest.h>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "net/net_test_support.h"
#include "sync/lan/discovery_view.h"
#include "sync/lan/identity_tags.h"
#include "sync/lan/lan_identity.h"
#include "sync/remote/node_test_support.h"
#include "sync/remote/remote_p2p_node.h"
#include "sync/remote/rpc_auth.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
using net::testing::run_coroutine;
using testing::start_peer;

constexpr std::string_view kCode = "4321-8765-2109";
constexpr std::string_view kDigits = "432187652109";

// The transport of a machine merged from a mesh peer's list.
constexpr std::string_view kMeshTransport = "vpn_static";

// `peer` as `joiner` knows it (heard on the LAN unless `transport` says otherwise), announcing
// the code's hint or not.
void hear(RemoteP2pNode& joiner, const testing::TestPeer& peer, std::string name, bool announces,
          std::string_view transport = kLanTransport) {
  DiscoveredRemotePeer record{.node_id = peer.id(),
                              .short_id = discovery_short_id(peer.id()),
                              .device_name = std::move(name),
                              .os = "linux x86_64",
                              .display_count = 1,
                              .transport = std::string(transport),
                              .last_seen_ms = now_unix_ms_remote()};
  if (announces) record.share_code_hashes = {share_code_discovery_hint(peer.id(), kDigits)};
  joiner.lan_peer_table().upsert(std::move(record));
  joiner.address_book().upsert(*peer.node->endpoint_addr(), AddressTrust::configured);
}

TEST(ShareCodeJoinTest, OwnCodeFormatAndNobodyToAsk) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto inert = RemoteP2pNode::disabled();
    co_await inert->register_share_grant(std::string(kCode), false, 1);
    // Its own code, whatever its state, answers "self" without a call, even on the inert node.
    auto self = co_await inert->resolve_and_join_share_code("4321 8765 2109");
    CO_ASSERT_OK(self);
    EXPECT_EQ(self->node_id, "self");
    EXPECT_TRUE(self->response.ok);
    for (const std::string code : {"4321-8765-210", "12345", ""}) {
      auto joined = co_await inert->resolve_and_join_share_code(code);
      CO_ASSERT_TRUE(!joined);
      EXPECT_EQ(joined.error().message(), kJoinCodeFormatText) << code;
    }
    auto nobody = co_await inert->resolve_and_join_share_code("1111-2222-3333");
    CO_ASSERT_TRUE(!nobody);
    EXPECT_EQ(nobody.error().message(), kJoinNotFoundText);
  });
}

TEST(ShareCodeJoinTest, BothPassesAndAWaitingCode) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto joiner = co_await start_peer("joiner");
    auto announcer = co_await start_peer("anna");
    auto quiet = co_await start_peer("zoltan");
    CO_ASSERT_OK(joiner);
    CO_ASSERT_OK(announcer);
    CO_ASSERT_OK(quiet);
    RemoteP2pNode& a = *joiner->node;
    hear(a, *announcer, "anna", true);
    hear(a, *quiet, "zoltan", false, kMeshTransport);
    const std::uint64_t later = now_unix_ms_remote() + 600'000;

    // The announcing machine holds the code and approved it: the first pass joins it.
    co_await announcer->node->register_share_grant(std::string(kCode), false, later);
    co_await announcer->node->update_share_grant(std::string(kCode), true, std::nullopt);
    auto first = co_await a.resolve_and_join_share_code("432187652109");
    CO_ASSERT_OK(first);
    EXPECT_EQ(first->node_id, announcer->id());
    EXPECT_EQ(first->response.device_name, "anna");
    EXPECT_FALSE(first->response.allow_control);

    // It denied the code since; the quiet machine, known through the mesh (which carries no
    // hints), holds it: the second pass finds it.
    co_await announcer->node->update_share_grant(std::string(kCode), false, std::nullopt);
    co_await quiet->node->register_share_grant(std::string(kCode), true, later);
    co_await quiet->node->update_share_grant(std::string(kCode), true, std::nullopt);
    auto second = co_await a.resolve_and_join_share_code("4321 8765 2109");
    CO_ASSERT_OK(second);
    EXPECT_EQ(second->node_id, quiet->id());
    EXPECT_TRUE(second->response.allow_control);

    // A code its owner has not approved yet is not joined; the joiner is told it waits.
    co_await quiet->node->register_share_grant(std::string(kCode), true, later);
    auto waiting = co_await a.resolve_and_join_share_code(std::string(kCode));
    CO_ASSERT_TRUE(!waiting);
    EXPECT_EQ(waiting.error().message(), kShareWaitingText);
    auto grants = co_await quiet->node->list_share_grants();
    CO_ASSERT_TRUE(grants.size() == 1);
    EXPECT_EQ(grants[0].viewer_name, "joiner");

    co_await testing::stop_peer(*quiet);
    co_await testing::stop_peer(*announcer);
    co_await testing::stop_peer(*joiner);
  });
}

// Anyone on the network can be heard by a beacon. A machine heard only so gets the code only
// when its beacon announces the code's hint, which a holder's beacon does every few seconds.
TEST(ShareCodeJoinTest, AMachineHeardByBeaconGetsTheCodeOnlyWhenItAnnouncesIt) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto joiner = co_await start_peer("joiner");
    auto stranger = co_await start_peer("stranger");
    CO_ASSERT_OK(joiner);
    CO_ASSERT_OK(stranger);
    RemoteP2pNode& a = *joiner->node;
    hear(a, *stranger, "stranger", false);
    // The stranger holds the code (it would record who used it), yet announces nothing.
    co_await stranger->node->register_share_grant(std::string(kCode), true,
                                                  now_unix_ms_remote() + 600'000);
    co_await stranger->node->update_share_grant(std::string(kCode), true, std::nullopt);
    auto joined = co_await a.resolve_and_join_share_code(std::string(kCode));
    CO_ASSERT_TRUE(!joined);
    EXPECT_EQ(joined.error().message(), kJoinNotFoundText);
    auto grants = co_await stranger->node->list_share_grants();
    CO_ASSERT_TRUE(grants.size() == 1);
    EXPECT_EQ(grants[0].viewer_name, "");

    // Announcing the hint, it is asked (and joined) in the first pass.
    hear(a, *stranger, "stranger", true);
    auto announced = co_await a.resolve_and_join_share_code(std::string(kCode));
    CO_ASSERT_OK(announced);
    EXPECT_EQ(announced->node_id, stranger->id());
    co_await testing::stop_peer(*stranger);
    co_await testing::stop_peer(*joiner);
  });
}

// A partner's host is known from the invitation its owner wrote, not as one of the user's
// machines: a code the user joins goes to it only when it announces the code's hint.
TEST(ShareCodeJoinTest, APartnersHostGetsTheCodeOnlyWhenItAnnouncesIt) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto joiner = co_await start_peer("joiner");
    auto partner = co_await start_peer("partner");
    CO_ASSERT_OK(joiner);
    CO_ASSERT_OK(partner);
    RemoteP2pNode& a = *joiner->node;
    // The address is kept in a variable: a range-for over a member of the returned temporary
    // would read the addresses after that temporary was destroyed.
    const std::optional<net::EndpointAddress> partner_address = partner->node->endpoint_addr();
    CO_ASSERT_TRUE(partner_address.has_value());
    std::vector<std::string> addrs;
    for (const auto& socket : partner_address->direct_addresses) {
      addrs.push_back(socket.to_string());
    }
    // The invitation may write the host's id in base32; it is the same machine.
    auto key = net::NodeId::parse(partner->id());
    CO_ASSERT_OK(key);
    StaticVpnPeer host{.node_id = key->to_base32(),
                       .addrs = addrs,
                       .label = "Partner · partner",
                       .is_hub = false,
                       .added_at_ms = now_unix_ms_remote()};
    CO_ASSERT_OK(co_await a.register_static_vpn_peer(host, PeerOwner::outside));
    a.address_book().upsert(*partner->node->endpoint_addr(), AddressTrust::configured);
    // The partner's host holds the code (it would record who used it), yet announces nothing.
    co_await partner->node->register_share_grant(std::string(kCode), true,
                                                 now_unix_ms_remote() + 600'000);
    co_await partner->node->update_share_grant(std::string(kCode), true, std::nullopt);
    auto joined = co_await a.resolve_and_join_share_code(std::string(kCode));
    CO_ASSERT_TRUE(!joined);
    EXPECT_EQ(joined.error().message(), kJoinNotFoundText);
    auto grants = co_await partner->node->list_share_grants();
    CO_ASSERT_TRUE(grants.size() == 1);
    EXPECT_EQ(grants[0].viewer_name, "");
    EXPECT_EQ(grants[0].viewer_node_id, "");

    // Registered again as one of the user's own machines, it is asked in the second pass.
    CO_ASSERT_OK(co_await a.register_static_vpn_peer(host, PeerOwner::this_user));
    a.address_book().upsert(*partner->node->endpoint_addr(), AddressTrust::configured);
    auto own = co_await a.resolve_and_join_share_code(std::string(kCode));
    CO_ASSERT_OK(own);
    EXPECT_EQ(own->node_id, key->to_base32());
    grants = co_await partner->node->list_share_grants();
    CO_ASSERT_TRUE(grants.size() == 1);
    EXPECT_EQ(grants[0].viewer_node_id, a.node_id());
    co_await testing::stop_peer(*partner);
    co_await testing::stop_peer(*joiner);
  });
}

TEST(ShareCodeJoinTest, MarkerFilesInTheSyncFolderLeadToTheHolder) {
  ::varmello::base::testing::TempDir folder;
  run_coroutine([&folder]() -> asio::awaitable<void> {
    auto joiner = co_await start_peer("joiner");
    auto holder = co_await start_peer("holder");
    CO_ASSERT_OK(joiner);
    CO_ASSERT_OK(holder);
    const std::optional<std::filesystem::path> sync_dir = folder.path();
    co_await holder->node->register_share_grant(std::string(kCode), true,
                                                now_unix_ms_remote() + 600'000);
    co_await holder->node->update_share_grant(std::string(kCode), true, std::nullopt);
    // The holder's marker (written by the service's identity refresher and carried by the
    // folder sync in real use) names it and its code's hint.
    auto announced = co_await holder->node->lan_identity();
    CO_ASSERT_TRUE(announced.has_value());
    DiscoveredRemotePeer marker{.node_id = holder->id(),
                                .short_id = holder->id().substr(0, 12),
                                .device_name = "holder",
                                .share_code_hashes = all_share_hints(*announced),
                                .transport = std::string(kEndpointTransport),
                                .last_seen_ms = now_unix_ms_remote()};
    std::filesystem::create_directories(folder.path() / kRemoteNodesFolder);
    CO_ASSERT_OK(
        base::write_file_atomic(folder.path() / kRemoteNodesFolder / (marker.short_id + ".json"),
                                base::json::to_json_pretty(marker)));
    EXPECT_FALSE((co_await RemoteP2pNode::disabled()->lan_identity()).has_value());

    auto seen = co_await joiner->node->discover_peers(sync_dir);
    CO_ASSERT_TRUE(seen.size() == 1);
    EXPECT_EQ(seen[0].node_id, holder->id());
    EXPECT_EQ(seen[0].transport, kEndpointTransport);
    EXPECT_EQ(seen[0].share_code_hashes.size(), 1u);
    // The holder's own view leaves itself out.
    auto own_view = co_await holder->node->discover_peers(sync_dir);
    EXPECT_TRUE(own_view.empty());

    joiner->node->address_book().upsert(*holder->node->endpoint_addr(), AddressTrust::configured);
    auto joined = co_await joiner->node->resolve_and_join_share_code(std::string(kCode), sync_dir);
    CO_ASSERT_OK(joined);
    EXPECT_EQ(joined->node_id, holder->id());
    EXPECT_EQ(joined->response.device_name, "holder");
    co_await testing::stop_peer(*holder);
    co_await testing::stop_peer(*joiner);
  });
}

}  // namespace
}  // namespace varmello::sync
