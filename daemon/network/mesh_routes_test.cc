// The mesh peer routes over a real configuration directory, on the inert peer node the service
// runs while sync is off (its tables still take hand-added peers).

#include <gtest/gtest.h>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/machine_label.h"
#include "daemon/core/route_test_support.h"
#include "net/node_id.h"
#include "sync/config/peer_invite.h"
#include "sync/config/static_peers.h"
#include "vault/audit_chain.h"

namespace varmello::daemon {
namespace {

using testing::error_of;
using testing::json_of;

// Each test gets its own temporary directory and a harness built on it, so peers saved by one test
// are not seen by the next. Results are checked through the HTTP answer, the saved peer list and
// the vault's audit chain, because a request can change one and not another.
class MeshRoutesTest : public ::testing::Test {
 protected:
  // The id is the public half of a real key, since the node refuses an id that is no key.
  std::string new_node_id() { return net::SecretKey::generate().public_key().to_string(); }
  // Entries come newest first, at most 100 of them. A failed query gives an empty list, so tests
  // that index the result assert its size first.
  std::vector<vault::AuditChainEntryDto> audit(std::string_view action) {
    auto entries =
        vault::list_audit_chain_filtered(harness_.state().vault, 100, action, std::nullopt);
    return entries ? *entries : std::vector<vault::AuditChainEntryDto>{};
  }
  // Loads from the directory at each call, so it shows what a request wrote to disk, not what the
  // node holds in memory.
  std::vector<sync::StaticVpnPeer> saved() { return sync::load_static_vpn_peers(config_.path()); }

  // Must stay declared before harness_: members are built in order and destroyed in reverse, so
  // the directory exists when the harness takes its path and outlives it.
  varmello::base::testing::TempDir config_;
  testing::RouteHarness harness_{config_.path()};
};

TEST_F(MeshRoutesTest, TheInertNodeShowsAnEmptyInvitation) {
  auto view = harness_.get("/api/network/mesh");
  ASSERT_EQ(view.status, 200u) << view.body;
  // Matched as raw text, because a parsed nlohmann::json sorts its keys and would hide the order
  // in which they were written.
  EXPECT_TRUE(view.body.starts_with(R"({"connected_peers":[],"device_x25519_key_id":null,)"))
      << view.body;
  auto json = json_of(view);
  EXPECT_EQ(json["local_node_id"], "");
  EXPECT_EQ(json["direct_addrs"], nlohmann::json::array());
  // The expected link is built with the machine's own label, so the check does not depend on the
  // host it runs on.
  EXPECT_EQ(json["local_invite_uri"],
            sync::format_qv_peer_uri("", {}, local_machine_label(), sync::MeshHub::no));
  EXPECT_EQ(json["sovereignty_mode"], "eu_veyrholt");
  EXPECT_EQ(json["static_peers"], nlohmann::json::array());
}

TEST_F(MeshRoutesTest, PeersAreAddedMergedListedAndRemoved) {
  std::string id = new_node_id();
  // A blank uri counts as absent, so node_id is used, trimmed of its spaces. The second address is
  // no IP:port and is dropped without failing the request; the third is trimmed, which leaves two.
  auto added = harness_.post("/api/network/mesh/peers",
                             {{"uri", "   "},
                              {"node_id", " " + id + " "},
                              {"addrs", {"10.0.0.5:48201", "no address", " 10.0.0.6:48201 "}}});
  ASSERT_EQ(added.status, 200u) << added.body;
  auto peer = json_of(added)["peer"];
  EXPECT_EQ(peer["node_id"], id);
  EXPECT_EQ(peer["addrs"], nlohmann::json({"10.0.0.5:48201", "10.0.0.6:48201"}));
  // No label was sent, so one is made from the first eight characters of the id.
  EXPECT_EQ(peer["label"], "Mesh Peer " + id.substr(0, 8));
  ASSERT_EQ(saved().size(), 1u);

  auto merged =
      harness_.post("/api/network/mesh/peers", {{"node_id", id},
                                                {"label", "NAS"},
                                                {"addrs", {"10.0.0.6:48201", "10.0.0.7:48201"}},
                                                {"is_hub", true}});
  ASSERT_EQ(merged.status, 200u) << merged.body;
  // The answer lists the addresses of this request, while the saved peer below holds the union.
  EXPECT_EQ(json_of(merged)["peer"]["addrs"], nlohmann::json({"10.0.0.6:48201", "10.0.0.7:48201"}));
  auto list = saved();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].label, "NAS");
  // Saved .5 and .6 merged with posted .6 and .7 give three addresses, the shared one kept once.
  EXPECT_EQ(list[0].addrs,
            (std::vector<std::string>{"10.0.0.5:48201", "10.0.0.6:48201", "10.0.0.7:48201"}));
  // The merge replaces the label but leaves the saved is_hub as it was, although the request sent
  // true.
  EXPECT_FALSE(list[0].is_hub);

  // By invitation: the body's other fields have no effect.
  std::string other = new_node_id();
  std::string invite =
      sync::format_qv_peer_uri(other, {"100.64.0.12:48201"}, "Laptop", sync::MeshHub::yes);
  auto by_uri = harness_.post("/api/network/mesh/peers",
                              {{"uri", invite}, {"node_id", id}, {"label", "ignored"}});
  ASSERT_EQ(by_uri.status, 200u) << by_uri.body;
  EXPECT_EQ(json_of(by_uri)["peer"]["label"], "Laptop");
  EXPECT_EQ(json_of(by_uri)["peer"]["is_hub"], true);
  // The first add, the merge and the invitation make three entries: a merge is audited as an
  // addition too.
  EXPECT_EQ(audit("mesh_peer_added").size(), 3u);

  auto view = json_of(harness_.get("/api/network/mesh"));
  // Three posts named two ids, hence two peers.
  EXPECT_EQ(view["static_peers"].size(), 2u);
  EXPECT_EQ(view["connected_peers"].size(), 2u);

  auto removed = json_of(harness_.del("/api/network/mesh/peers/" + id));
  EXPECT_EQ(removed["removed"], true);
  EXPECT_EQ(removed["static_peers"].size(), 1u);
  EXPECT_EQ(json_of(harness_.get("/api/network/mesh"))["connected_peers"].size(), 1u);
  auto again = json_of(harness_.del("/api/network/mesh/peers/" + id));
  EXPECT_EQ(again["removed"], false);
  auto entries = audit("mesh_peer_removed");
  // Removing an absent id is no error, but it is audited like the first removal. The newest entry,
  // at index 0, is the one that removed nothing.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].detail_json, R"({"removed":false})");
  EXPECT_EQ(entries[0].actor, "user");
}

TEST_F(MeshRoutesTest, RefusalsCarryTheirTexts) {
  EXPECT_EQ(error_of(harness_.post("/api/network/mesh/peers", nlohmann::json::object())),
            "Adj meg egy qv-peer:// meghívó linket vagy Node ID-t.");
  // The id is good, but dropping the unusable address leaves none, and a peer needs at least one.
  EXPECT_EQ(error_of(harness_.post("/api/network/mesh/peers",
                                   {{"node_id", new_node_id()}, {"addrs", {"nope"}}})),
            "Legalább egy érvényes IP:port végpont szükséges (pl. 100.64.0.12:48201).");
  auto bad_uri = harness_.post("/api/network/mesh/peers", {{"uri", "http://x"}});
  EXPECT_EQ(bad_uri.status, 400u);
  EXPECT_TRUE(error_of(bad_uri).starts_with("Érvénytelen qv-peer:// formátum")) << bad_uri.body;
  // These three refusals come before the save, unlike the next one.
  EXPECT_TRUE(saved().empty());

  // An id that is no key is saved, refused by the node, listed, and not audited.
  auto not_a_key =
      harness_.post("/api/network/mesh/peers", {{"node_id", "abc"}, {"addrs", {"10.0.0.5:1"}}});
  EXPECT_EQ(not_a_key.status, 400u);
  EXPECT_NE(error_of(not_a_key).find("'abc'"), std::string::npos) << not_a_key.body;
  EXPECT_EQ(saved().size(), 1u);
  EXPECT_EQ(json_of(harness_.get("/api/network/mesh"))["static_peers"][0]["node_id"], "abc");
  EXPECT_TRUE(audit("mesh_peer_added").empty());
}

TEST_F(MeshRoutesTest, GossipOnTheInertNodeCountsAttemptsOnly) {
  auto none = json_of(harness_.call(http::Method::post, "/api/network/mesh/gossip"));
  EXPECT_EQ(none["attempted"], 0);
  EXPECT_EQ(none["succeeded"], 0);
  EXPECT_EQ(none["discovered_count"], 0);
  // The id is a real key, so the node takes the peer and the next gossip has one to attempt.
  ASSERT_EQ(
      harness_
          .post("/api/network/mesh/peers", {{"node_id", new_node_id()}, {"addrs", {"10.0.0.5:1"}}})
          .status,
      200u);
  auto one = json_of(harness_.call(http::Method::post, "/api/network/mesh/gossip"));
  // ok stays true with no peer reached: it tells that the round ran, and succeeded tells how many
  // contacts worked.
  EXPECT_EQ(one["ok"], true);
  EXPECT_EQ(one["attempted"], 1);
  EXPECT_EQ(one["succeeded"], 0);
  EXPECT_EQ(one["connected_peers"].size(), 1u);
}

}  // namespace
}  // namespace varmello::daemon
