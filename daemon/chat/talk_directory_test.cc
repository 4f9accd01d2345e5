// The chat directory: the merge rules of machines and people, the liveness of agents against a
// loopback model server (and one that never answers), and the route over a temporary store.

#include <gtest/gtest.h>

#include "base/sandbox_test_support.h"
#include "chat/attachment_store.h"
#include "chat/talk_mesh.h"
#include "daemon/chat/talk_agent_probe.h"
#include "daemon/chat/talk_directory.h"
#include "daemon/core/route_test_support.h"
#include "daemon/profiles/cloud_calls.h"
#include "net/node_id.h"
#include "sync/remote/remote_p2p_node.h"
#include "testing/agent_model_server.h"
#include "testing/cloud_standin.h"
#include "testing/silent_server.h"
#include "vault/devices/device_directory.h"
#include "vault/quendrial_auth.h"

namespace varmello::daemon {
namespace {

using nlohmann::json;

// The one string serves as both id and name, so it is copied into each and not moved. Left at
// their defaults, the other values describe a machine with no node id that is offline and was
// never seen.
TalkMachineEntryDto machine(std::string name, std::string transport, std::string node_id = "",
                            std::string os = "", bool online = false, std::uint64_t last_seen = 0) {
  return TalkMachineEntryDto{.id = name,
                             .node_id = std::move(node_id),
                             .name = name,
                             .os = std::move(os),
                             .online = online,
                             .transport = std::move(transport),
                             .last_seen_ms = last_seen};
}

// merge_machine_entry answers true when it added a row and false when it folded the entry into an
// existing one. The expectations on rows[0] therefore show what is left after three sightings of
// one machine.
TEST(TalkDirectoryMerge, MachinesFoldByKeyAndKeepTheBetterValues) {
  std::vector<TalkMachineEntryDto> rows;
  EXPECT_TRUE(
      merge_machine_entry(rows, machine("Studio.local", "sync_mesh", "", "sync-peer", true, 50)));
  // Blanks around the name, its case and a ".local" or ".lan" ending do not count in the match.
  // The better value wins field by field: "lan" beats "sync_mesh" and "Linux" replaces
  // "sync-peer", while the row stays online and keeps the later time, 50 over 10.
  EXPECT_FALSE(merge_machine_entry(rows, machine("  studio ", "lan", "", "Linux", false, 10)));
  // A weaker source may fill gaps but not overwrite: ND1 lands in the empty node id, while
  // "offline" and "macOS" leave "lan" and "Linux" as they are.
  EXPECT_FALSE(merge_machine_entry(rows, machine("STUDIO.lan", "offline", "ND1", "macOS")));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "Studio.local");
  EXPECT_EQ(rows[0].transport, "lan");
  EXPECT_EQ(rows[0].os, "Linux");
  EXPECT_EQ(rows[0].node_id, "ND1");
  EXPECT_TRUE(rows[0].online);
  EXPECT_EQ(rows[0].last_seen_ms, 50u);
  // The names differ here, so the fold rests on the node id alone, compared without blanks and
  // case. "quic_p2p" ranks below "lan" and changes nothing.
  EXPECT_FALSE(merge_machine_entry(rows, machine("other", "quic_p2p", " nd1 ")));
  EXPECT_EQ(rows[0].transport, "lan");
  // An entry with neither a usable name nor a node id has nothing to match by. Two such entries
  // must not fold into each other, so one row becomes three.
  EXPECT_TRUE(merge_machine_entry(rows, machine(" ", "x")));
  EXPECT_TRUE(merge_machine_entry(rows, machine("", "y")));
  EXPECT_EQ(rows.size(), 3u);
  // The transport is compared exactly, unlike machine names: "local" ranks 5, but "Local" gets
  // only 1, below "vpn_static" with 2.
  EXPECT_EQ(transport_rank("local"), 5);
  EXPECT_EQ(transport_rank("Local"), 1);
  EXPECT_EQ(transport_rank("vpn_static"), 2);
}

// All steps work on one list, so each expected count builds on the merges before it, and users[0]
// stays Anna to the end.
TEST(TalkDirectoryMerge, PeopleFoldByAccountAddressNameAndVerifiedLocalPart) {
  std::vector<TalkUserEntryDto> users;
  merge_talk_user_entry(users, {.email = "anna@example.com", .source = "contact"});
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].display_name, "anna@example.com");
  // The address matches without regard to case. A real name replaces the address that stood in for
  // it, but a later, different name does not replace a real one.
  merge_talk_user_entry(users, {.display_name = "Anna Kiss", .email = "ANNA@example.com"});
  merge_talk_user_entry(users, {.display_name = "Other Name", .email = "anna@example.com"});
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].display_name, "Anna Kiss");
  EXPECT_EQ(users[0].id, "anna@example.com");

  // The addresses differ, so only the equal name can join these two: Anna and one Béla make 2.
  merge_talk_user_entry(users, {.display_name = "Béla", .email = "bela@a.hu", .source = "contact"});
  merge_talk_user_entry(users, {.display_name = "Béla", .email = "bela@b.hu", .source = "contact"});
  EXPECT_EQ(users.size(), 2u);  // same name: rule 3

  // Both addresses have the local part "cili" on different hosts, and the names differ as well.
  // Two rows are added, from 2 to 4.
  merge_talk_user_entry(users, {.display_name = "Cili", .email = "cili@a.hu"});
  merge_talk_user_entry(users, {.display_name = "C", .email = "cili@b.hu"});
  EXPECT_EQ(users.size(), 4u);  // neither verified: not merged by the local part
  // One verified side is enough for the local part to count: D folds into an existing "cili" row
  // and the total stays 4.
  merge_talk_user_entry(users, {.display_name = "D", .email = "cili@c.hu", .verified = true});
  EXPECT_EQ(users.size(), 4u);

  // An entry without account, address and name identifies nobody and is dropped rather than added
  // as an empty row.
  merge_talk_user_entry(users, {});
  EXPECT_EQ(users.size(), 4u);
  // With no address given, the name leads to Anna's row. Device names are matched like machine
  // names, so "LAPTOP.local" is the "laptop" already listed and the first spelling stays.
  merge_talk_user_entry(users, {.display_name = "Anna Kiss", .device = std::string("laptop")});
  merge_talk_user_entry(users,
                        {.display_name = "Anna Kiss", .device = std::string("LAPTOP.local")});
  EXPECT_EQ(users[0].active_devices, std::vector<std::string>{"laptop"});
}

// The defaults describe an agent that is merely configured, so it counts as live only if its model
// server vouches for it. Tests of agents judged by their record pass kind and status themselves.
vault::AgentDto agent(std::string id, std::string provider, std::string endpoint,
                      std::string model = "", std::string kind = "cli",
                      std::string status = "configured",
                      std::vector<std::string> capabilities = {}) {
  return vault::AgentDto{.id = id,
                         .name = id,
                         .provider = std::move(provider),
                         .kind = std::move(kind),
                         .endpoint_url = std::move(endpoint),
                         .model_name = std::move(model),
                         .status = std::move(status),
                         .capabilities = std::move(capabilities)};
}

// Liveness is decided in two steps: probe_live_talk_agents asks each distinct address once, then
// evaluate_talk_agent_live judges one agent at a time from those results without waiting on the
// network again.
TEST(TalkAgentProbe, LiveAgentsAreTheOnesTheirServerOrRecordVouchesFor) {
  agents::testing::FakeModelServer server;
  varmello::testing::SilentServer silent;
  // Blank endpoints fall back to these addresses, so the test servers take the place of whatever
  // model servers run on the developer's machine.
  LocalModelServerDefaults defaults{.ollama = server.url(), .lmstudio = silent.url(), .mlx = ""};
  // The provider is matched without blanks and case. An explicit endpoint wins even for an unknown
  // provider, and it loses its blanks and trailing slashes, so two spellings of one address share
  // a probe.
  EXPECT_EQ(default_endpoint_for_provider(" Ollama ", "", defaults), server.url());
  EXPECT_EQ(default_endpoint_for_provider("vllm", ""), "");
  EXPECT_EQ(default_endpoint_for_provider("x", " http://h:1/// "), "http://h:1");
  EXPECT_TRUE(is_local_llm_provider(" LMStudio"));
  EXPECT_FALSE(is_local_llm_provider(""));

  // The first three agents lead to the same server: "tagged" through the default, "wrong_model"
  // through a trailing slash that is cut off, "compat" directly. The last four are judged by their
  // record: kind, status, endpoint and capabilities.
  std::vector<vault::AgentDto> agents{
      agent("tagged", "OLLAMA", "", "llama3.2"),  // base name matches a tag
      agent("wrong_model", " ollama ", server.url() + "/", "mistral"),
      agent("compat", "openai_compat", server.url(), "mlx-community/qwen2.5-7b"),
      agent("silent", "lmstudio", ""),  // never answers in time
      agent("vllm", "vllm", ""),        // no default address
      agent("hook", "custom", "https://x.example", "", "WebHook", " ACTIVE "),
      agent("hook_blank", "custom", " ", "", "webhook", "active"),
      agent("custom", "custom", "/bin/a", "", "custom", "online"),
      agent("custom_chat", "custom", "/bin/a", "", "custom", "online", {"chat"}),
  };
  auto results = agents::testing::run(probe_live_talk_agents(agents, defaults));
  // The two are the model server and the silent one. The webhook's address would have made a
  // third, so the count also shows that custom agents are not probed.
  EXPECT_EQ(results.size(), 2u);  // one probe per distinct address
  // Checked before the lookups below, because operator[] would insert a missing address instead of
  // failing.
  ASSERT_TRUE(results.contains(server.url()));
  EXPECT_TRUE(results[server.url()].first);
  EXPECT_FALSE(results[silent.url()].first);

  std::vector<std::string> live;
  for (const auto& each : agents) {
    // An agent that is not live yields no entry at all. The entry's status is always "online"
    // here, even for the hook whose record says " ACTIVE ".
    if (auto entry = evaluate_talk_agent_live(each, results, "gep", defaults)) {
      EXPECT_EQ(entry->status, "online");
      EXPECT_EQ(entry->machine_name, "gep");
      live.push_back(entry->id);
    }
  }
  // A reachable server is not enough, as "wrong_model" shows. "hook_blank" fails on its blank
  // endpoint, and "custom" differs from "custom_chat" only in lacking the "chat" capability. The
  // order is that of the input.
  EXPECT_EQ(live, (std::vector<std::string>{"tagged", "hook", "custom_chat"}));
}

// The route is read twice, before and after the store is filled, so the first reply shows which
// rows this machine supplies by itself.
TEST(TalkDirectoryRoute, ListsThisMachineDevicesContactsAndLiveAgents) {
  varmello::base::testing::TempDir config;
  testing::RouteHarness api{config.path()};
  auto empty = testing::json_of(api.get("/api/talk/directory"));
  // The size is asserted, not just expected, because the lines below index into the array. The
  // dump puts the whole reply into the failure message.
  ASSERT_EQ(empty["machines"].size(), 1u) << empty.dump();
  EXPECT_EQ(empty["machines"][0]["transport"], "local");
  EXPECT_TRUE(empty["machines"][0]["is_self"]);
  EXPECT_TRUE(empty["machines"][0]["authorized"]);
  ASSERT_EQ(empty["users"].size(), 1u);
  EXPECT_EQ(empty["users"][0]["role_tag"], "Te");
  EXPECT_EQ(empty["agents"], json::array());
  // The name depends on the host that runs the test, so it is taken from the reply and reused
  // below.
  const std::string self_name = empty["machines"][0]["name"];

  agents::testing::FakeModelServer server;
  ASSERT_EQ(api.post("/api/agents",
                     {{"name", "Helper"}, {"provider", "ollama"}, {"endpoint_url", server.url()}})
                .status,
            200u);
  ASSERT_EQ(api.post("/api/contacts", {{"name", "Dóra"}, {"email", "dora@example.com"}}).status,
            200u);
  // This device names two people: its owner Dóra, who is also a contact, and Ede, who is logged in
  // on it. That gives three users with the local one, since the owner folds into the contact.
  vault::DeviceDirectoryDto device{.id = "dev_1", .device_name = "Műhely"};
  device.owner_name = "Dóra";
  device.last_seen_ms = 77;
  device.logged_in_users.push_back({.user_sub = "sub-1", .user_name = "Ede", .user_email = "e@x"});
  ASSERT_TRUE(vault::upsert_device(api.state().vault, device));
  // Stored under another id but named like this machine with ".local" added. It must fold into the
  // machine's own row, so the reply holds 2 machines, not 3.
  vault::DeviceDirectoryDto self_copy{.id = "dev_3", .device_name = self_name + ".local"};
  self_copy.last_seen_ms = 5;
  ASSERT_TRUE(vault::upsert_device(api.state().vault, self_copy));

  auto full = testing::json_of(api.get("/api/talk/directory"));
  ASSERT_EQ(full["machines"].size(), 2u) << full.dump();
  EXPECT_EQ(full["machines"][1]["name"], "Műhely");
  // Only the stored device record speaks for this machine, so it is listed as offline. Its user
  // name is the owner's, not that of the logged-in Ede.
  EXPECT_EQ(full["machines"][1]["transport"], "offline");
  EXPECT_EQ(full["machines"][1]["id"], "dev_1");
  EXPECT_EQ(full["machines"][1]["logged_in_user_name"], "Dóra");
  ASSERT_EQ(full["users"].size(), 3u) << full.dump();
  EXPECT_EQ(full["users"][0]["role_tag"], "Te");
  EXPECT_EQ(full["users"][1]["display_name"], "Ede");  // verified before unverified
  EXPECT_EQ(full["users"][1]["role_tag"], "Csapattárs");
  EXPECT_EQ(full["users"][2]["source"], "contact");
  ASSERT_EQ(full["agents"].size(), 1u);
  EXPECT_EQ(full["agents"][0]["name"], "Helper");
  EXPECT_EQ(full["agents"][0]["machine_name"], self_name);
  EXPECT_EQ(full["sync_status"]["online_peers"], 0);

  // The quick places list the same two machines. This one offers its own volumes as drives, and
  // the offline one gets an estimated speed of 0.
  auto places = testing::json_of(api.get("/api/browse/quick-places"));
  ASSERT_EQ(places["machines"].size(), 2u) << places.dump();
  EXPECT_EQ(places["machines"][0]["browse_uri"], "local:///");
  EXPECT_EQ(places["machines"][0]["estimated_mbps"], 350.0);
  EXPECT_EQ(places["machines"][0]["drives"].size(), places["volumes"].size());
  EXPECT_EQ(places["machines"][1]["name"], "Műhely");
  EXPECT_EQ(places["machines"][1]["estimated_mbps"], 0.0);
}

// A beacon, which anyone on the network can send, may carry the name of one of the user's proven
// machines and an id that sorts before it. The machine's row keeps the proven machine's id: the
// name match folds the stranger into it rather than the machine into the stranger's row.
TEST(TalkDirectoryRoute, AStrangerNamedLikeAProvenMachineDoesNotTakeItsRow) {
  varmello::base::testing::TempDir config;
  testing::RouteHarness api{config.path()};
  std::vector<std::string> ids = {net::SecretKey::generate().public_key().to_string(),
                                  net::SecretKey::generate().public_key().to_string()};
  // Random keys come in either order. Sorting them puts the stranger's id first on every run,
  // which is the order that could cost the proven machine its row.
  std::sort(ids.begin(), ids.end());
  const std::string stranger = ids[0];
  const std::string proven = ids[1];
  AppState& state = api.state();
  ASSERT_TRUE(state.remote_p2p);
  // The two beacons differ only in their ids, so the name is the one thing that can fold them.
  for (const std::string& id : ids) {
    state.remote_p2p->lan_peer_table().upsert(
        sync::DiscoveredRemotePeer{.node_id = id,
                                   .short_id = sync::discovery_short_id(id),
                                   .device_name = "Laptop",
                                   .os = "linux",
                                   .display_count = 1,
                                   .transport = std::string(sync::kLanTransport),
                                   .last_seen_ms = vault::VaultManager::current_unix_ms()});
  }
  // A mesh with empty hooks is enough here, as the directory only needs it to hold the proofs.
  if (!state.talk_mesh) state.talk_mesh = chat::TalkMesh::create(chat::TalkMeshHooks{}, {});
  // The false means proven without the account, by the sync key alone. That is enough for the row
  // to be authorized.
  state.talk_mesh->mark_proven(proven, false);

  auto directory = testing::json_of(api.get("/api/talk/directory"));
  std::size_t laptops = 0;
  for (const auto& row : directory["machines"]) {
    // The directory lists this machine too, so rows are picked by name. Exactly one "Laptop" must
    // remain: the stranger gets no row of its own, and authorized_peers counts only the proven
    // machine.
    if (row["name"] != "Laptop") continue;
    ++laptops;
    EXPECT_EQ(row["node_id"], proven) << directory.dump();
    EXPECT_TRUE(row["authorized"]);
  }
  EXPECT_EQ(laptops, 1u) << directory.dump();
  EXPECT_EQ(directory["sync_status"]["authorized_peers"], 1);
}

// A beacon's verified flag is the sender's own say: a machine that has not answered with its
// details is shown as verified only when the chat mesh holds its account proof, never for a
// stranger nor for a machine that proved only the sync key.
TEST(TalkDirectoryRoute, ABeaconsVerifiedFlagCountsOnlyWithTheAccountProof) {
  varmello::base::testing::TempDir config;
  testing::RouteHarness api{config.path()};
  AppState& state = api.state();
  ASSERT_TRUE(state.remote_p2p);
  if (!state.talk_mesh) state.talk_mesh = chat::TalkMesh::create(chat::TalkMeshHooks{}, {});
  // The optional carries three states: no proof, proof of the sync key only (false), and proof of
  // the account (true).
  struct Case {
    std::string name;
    std::optional<bool> proven_account;  // none: not proven at all
    bool verified;
  };
  const std::vector<Case> cases = {
      {"Idegen", std::nullopt, false}, {"Kulcsos", false, false}, {"Fiokos", true, true}};
  for (const Case& c : cases) {
    const std::string id = net::SecretKey::generate().public_key().to_string();
    // Each beacon claims to be verified, so any difference between the rows can come only from the
    // proofs held by the mesh.
    state.remote_p2p->lan_peer_table().upsert(
        sync::DiscoveredRemotePeer{.node_id = id,
                                   .short_id = sync::discovery_short_id(id),
                                   .device_name = c.name,
                                   .os = "linux",
                                   .display_count = 1,
                                   .user_name = "Anna",
                                   .quendrial_verified = true,
                                   .transport = std::string(sync::kLanTransport),
                                   .last_seen_ms = vault::VaultManager::current_unix_ms()});
    // This tests whether a value is present, not whether it is true: "Kulcsos" holds false and is
    // still marked as proven.
    if (c.proven_account) state.talk_mesh->mark_proven(id, *c.proven_account);
  }
  auto directory = testing::json_of(api.get("/api/talk/directory"));
  for (const Case& c : cases) {
    // Without this flag a machine missing from the directory would pass, as the loop would then
    // check nothing.
    bool found = false;
    for (const auto& row : directory["machines"]) {
      if (row["name"] != c.name) continue;
      found = true;
      EXPECT_EQ(row["logged_in_verified"], c.verified) << c.name;
    }
    EXPECT_TRUE(found) << c.name << " " << directory.dump();
  }
}

TEST(TalkLocalIdentity, CarriesTheHashesAndHandsTheNameToTheNode) {
  varmello::base::testing::TempDir config;
  testing::RouteHarness api{config.path()};
  auto bare = testing::json_of(api.get("/api/talk/directory"))["self_identity"];
  // With nobody signed in the hash is left empty; it is not the hash of an empty address.
  EXPECT_EQ(bare["account_hash"], "");
  ASSERT_TRUE(api.state().remote_p2p);
  // The node is asked after the directory request, because resolving the local identity for that
  // reply is what hands it the display name.
  auto node = agents::testing::run(api.state().remote_p2p->identity());
  EXPECT_EQ(bare["sync_key_hash"], node.sync_key_hash);
  EXPECT_EQ(node.user_name, bare["display_name"].get<std::string>());

  vault::QuendrialAuthConfig login;
  // Mixed case on purpose: the hash is taken over the lowercased address, so spelling does not
  // change it, while the display name keeps the address as written.
  login.account_email = "Anna@Example.com";
  ASSERT_TRUE(vault::set_quendrial_auth(api.state().vault, login));
  auto signed_in = testing::json_of(api.get("/api/talk/directory"))["self_identity"];
  EXPECT_EQ(signed_in["account_hash"], chat::sha256_hex("anna@example.com"));
  EXPECT_EQ(signed_in["display_name"], "Anna@Example.com");
  // Asked again, since the earlier copy still holds the name from before the login.
  node = agents::testing::run(api.state().remote_p2p->identity());
  EXPECT_EQ(node.user_name, "Anna@Example.com");
}

// The two cloud flags of the directory's status: off without cloud sync; on and reachable with
// an endpoint and an access token from the login; on but not synced without a token.
TEST(TalkDirectoryRoute, TheCloudFlagsFollowTheProfileAndTheLoginsToken) {
  varmello::base::testing::TempDir config;
  testing::RouteHarness api{config.path()};
  varmello::testing::CloudStandin cloud;
  cloud.add_account("token-d", "acct-d");
  // The active profile has to belong to the account that the cloud knows under "token-d".
  ASSERT_EQ(api.post("/api/profiles/switch", {{"sub", "acct-d"}}).status, 200u);
  // Each call requests the directory anew, so it sees the latest profile, token and mode. The pair
  // is enabled first, synced second.
  const auto flags = [&] {
    auto status = testing::json_of(api.get("/api/talk/directory"))["sync_status"];
    return std::pair{status["cloud_sync_enabled"].get<bool>(), status["cloud_synced"].get<bool>()};
  };
  EXPECT_EQ(flags(), std::pair(false, false));

  // The same object is changed and sent again in the steps below, so each step differs from the
  // one before in a single setting.
  json profile = {{"cloud_endpoint_url", cloud.profile_url()},
                  {"sync_mask", {{"cloud_sync_enabled", true}}}};
  ASSERT_EQ(api.put("/api/profile/config", profile).status, 200u);
  EXPECT_EQ(flags(), std::pair(true, false));  // nobody signed in: no token

  profiles::set_cloud_access_token_for_testing("token-d");
  EXPECT_EQ(flags(), std::pair(true, true));
  // In the local-only mode a public endpoint is out of reach, though a token would be there.
  profile["cloud_endpoint_url"] = "https://sync.example.com/v1/profile";
  ASSERT_EQ(api.put("/api/profile/config", profile).status, 200u);
  ASSERT_EQ(api.put("/api/network/sovereignty", {{"mode", "local_only"}}).status, 200u);
  EXPECT_EQ(flags(), std::pair(true, false));
  profile["cloud_endpoint_url"] = cloud.profile_url();  // loopback stays reachable
  ASSERT_EQ(api.put("/api/profile/config", profile).status, 200u);
  EXPECT_EQ(flags(), std::pair(true, true));
  // The token and the reachable endpoint are still there, so the switch alone turns both flags
  // off.
  profile["sync_mask"]["cloud_sync_enabled"] = false;
  ASSERT_EQ(api.put("/api/profile/config", profile).status, 200u);
  EXPECT_EQ(flags(), std::pair(false, false));
  // The token is set outside the harness, so it would outlive this test if it were not cleared.
  profiles::set_cloud_access_token_for_testing(std::nullopt);
  // Reading the flags never wrote to the cloud.
  for (const auto& request : cloud.requests()) EXPECT_NE(request.method, "PUT");
}

}  // namespace
}  // namespace varmello::daemon
