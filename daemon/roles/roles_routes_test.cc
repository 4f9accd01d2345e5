// The roles, history, compatibility and partner routes through the service's route table on a
// temporary configuration: answers, statuses and the audit events each change writes.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <regex>
#include <string>

#include "base/encoding.h"
#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "crypto/ed25519.h"
#include "daemon/core/route_test_support.h"
#include "daemon/roles/host_compatibility.h"
#include "sync/config/partners.h"
#include "sync/lan/discovered_peer.h"
#include "sync/remote/remote_p2p_node.h"

namespace varmello::daemon::testing {
namespace {

using varmello::base::testing::TempDir;

class RolesRoutesTest : public ::testing::Test {
 protected:
  // The role history, newest first, as (what, target, how).
  std::vector<std::tuple<std::string, std::string, std::string>> history(std::string query = "") {
    auto answer = api_.get("/api/roles/history" + query);
    EXPECT_EQ(answer.status, 200u) << answer.body;
    std::vector<std::tuple<std::string, std::string, std::string>> out;
    for (const auto& entry : json_of(answer)) {
      out.emplace_back(entry["what"], entry["target"], entry["how"]);
    }
    return out;
  }

  TempDir config_;
  RouteHarness api_{config_.path()};
};

TEST_F(RolesRoutesTest, RoleLifecycleAndItsAuditEvents) {
  auto listed = json_of(api_.get("/api/roles"));
  ASSERT_EQ(listed.size(), 5u);
  EXPECT_EQ(listed[0]["id"], "role_ai_agent");
  EXPECT_TRUE(history().empty()) << "seeding writes no event";

  auto blank = api_.post("/api/roles", {{"name", "  "}});
  EXPECT_EQ(blank.status, 400u);
  EXPECT_EQ(error_of(blank), "Role name cannot be empty");
  EXPECT_EQ(api_.post("/api/roles", {{"description", "x"}}).status, 422u);

  auto created = json_of(api_.post("/api/roles", {{"name", "Ops"}, {"id", "mine"}}));
  ASSERT_EQ(created["ok"], true);
  const std::string id = created["role"]["id"];
  EXPECT_TRUE(std::regex_match(id, std::regex("role_[0-9a-f]{32}")));

  auto updated = json_of(api_.put("/api/roles/%20fresh", {{"name", "Fresh"}}));
  EXPECT_EQ(updated["role"]["id"], "fresh");
  auto spaced = json_of(api_.put("/api/roles/%20", {{"name", "Blank id"}}));
  EXPECT_TRUE(spaced["role"]["id"].get<std::string>().starts_with("role_"));

  // Deletion uses the path id untrimmed.
  EXPECT_EQ(json_of(api_.del("/api/roles/%20fresh"))["ok"], false);
  EXPECT_EQ(json_of(api_.del("/api/roles/fresh"))["ok"], true);

  auto assigned =
      json_of(api_.post("/api/roles/assignments",
                        {{"role_id", id}, {"subject_id", "anna"}, {"subject_label", "Anna"}}));
  ASSERT_EQ(assigned["ok"], true);
  const std::string assignment = assigned["assignment"]["id"];
  EXPECT_EQ(json_of(api_.get("/api/roles/assignments")).size(), 1u);
  auto evaluated = json_of(
      api_.post("/api/roles/evaluate", {{"subject_id", "ANNA"}, {"action", "machine_read"}}));
  EXPECT_EQ(evaluated["allowed"], true);
  EXPECT_EQ(evaluated["role_id"], id);
  auto nobody = api_.post("/api/roles/evaluate", {{"subject_id", "zed"}, {"action", "x"}});
  EXPECT_EQ(nobody.status, 200u);
  EXPECT_EQ(json_of(nobody)["allowed"], false);

  EXPECT_EQ(json_of(api_.del("/api/roles/assignments/" + assignment))["ok"], true);
  EXPECT_EQ(json_of(api_.del("/api/roles/assignments/" + assignment))["ok"], false);

  using Event = std::tuple<std::string, std::string, std::string>;
  const std::vector<Event> expected = {
      {"role_assignment_revoked", assignment, "Gantrell Assignment"},
      {"role_assigned", "anna", "Gantrell Assignment"},
      {"role_deleted", "fresh", "Gantrell Matrix"},
      {"role_updated", spaced["role"]["id"], "Gantrell Matrix"},
      {"role_updated", "fresh", "Gantrell Matrix"},
      {"role_created", id, "Gantrell UI"},
  };
  EXPECT_EQ(history(), expected);
  EXPECT_EQ(history("?limit=0").size(), 1u);
  EXPECT_EQ(history("?q=%20GANTRELL%20UI%20"), std::vector<Event>{expected.back()});
  EXPECT_EQ(api_.get("/api/roles/history?limit=-1").status, 400u);
  EXPECT_EQ(api_.get("/api/roles/history?limit=1&limit=2").status, 400u);
  auto first = json_of(api_.get("/api/roles/history?limit=1"))[0];
  EXPECT_FALSE(first["where_host"].get<std::string>().empty()) << "the machine detail";
}

// "/api/roles/assignments", "/api/roles/evaluate" and "/api/roles/history" are routes of their
// own: a method they do not serve is refused, never taken as an update or removal of a role.
TEST_F(RolesRoutesTest, FixedPathsAreNeverARoleId) {
  ASSERT_EQ(json_of(api_.get("/api/roles")).size(), 5u);
  for (const std::string fixed : {"assignments", "evaluate", "history"}) {
    SCOPED_TRACE(fixed);
    EXPECT_EQ(api_.put("/api/roles/" + fixed, {{"name", "Taken"}}).status, 405u);
    EXPECT_EQ(api_.del("/api/roles/" + fixed).status, 405u);
  }
  EXPECT_EQ(json_of(api_.get("/api/roles")).size(), 5u);
  EXPECT_TRUE(history().empty());
}

TEST(HostCompatibilityTest, OtherAccountsAndTheMatrix) {
  const std::string ps =
      "me quendrial\nbob Quendrial-Service\r\nbob quendrial\n\nann varmello-commander\n"
      "Me quendrial\nzed bash\n";
  EXPECT_EQ(other_program_users(ps, "me"), (std::vector<std::string>{"bob", "ann", "Me"}));
  EXPECT_EQ(other_program_users(ps, "").front(), "me");
  EXPECT_EQ(os_release_version("NAME=\"Debian\"\nVERSION=\"12 (bookworm)\"\nVERSION_ID=\"12\"\n"),
            "12");
  const auto matrix = build_enterprise_matrix();
  ASSERT_EQ(matrix.size(), 10u);
  EXPECT_EQ(matrix[2].tier, "tier3_web_lan");
  EXPECT_EQ(matrix[3].delivery, "—");
}

TEST_F(RolesRoutesTest, CompatibilityAnswers) {
  auto report = json_of(api_.get("/api/system/compatibility"));
  EXPECT_EQ(report["host_os"], "linux");
  EXPECT_EQ(report["features"].size(), 5u);
  EXPECT_EQ(report["matrix"].size(), 10u);
}

class PartnerRoutesTest : public ::testing::Test {
 protected:
  TempDir host_config_;
  TempDir partner_config_;
  RouteHarness host_{host_config_.path()};
  RouteHarness partner_{partner_config_.path()};
};

TEST_F(PartnerRoutesTest, GrantJoinRevokeDeleteRoundTrip) {
  auto empty = json_of(host_.get("/api/partners/grants"));
  EXPECT_TRUE(empty["grants"].empty());
  EXPECT_TRUE(empty["incoming"].empty());

  EXPECT_EQ(error_of(host_.post(
                "/api/partners/grants",
                {{"partner_name", "Acme"}, {"shared_folder", "x"}, {"access_mode", "admin"}})),
            "Érvénytelen partner jogosultsági mód: 'admin'");
  EXPECT_EQ(error_of(host_.post("/api/partners/grants",
                                {{"partner_name", "Acme"}, {"shared_folder", "a/../b"}})),
            "Érvényes megosztott mappa megadása kötelező.");

  auto created = json_of(host_.post("/api/partners/grants", {{"partner_name", " Acme "},
                                                             {"shared_folder", "\\Projects\\Q1\\"},
                                                             {"access_mode", " RW "}}));
  ASSERT_EQ(created["ok"], true) << created;
  const auto grant = created["grant"];
  EXPECT_EQ(grant["partner_name"], "Acme");
  EXPECT_EQ(grant["shared_folder"], "Projects/Q1");
  EXPECT_EQ(grant["access_mode"], "read_write");
  EXPECT_EQ(
      grant["expires_at_ms"].get<std::uint64_t>() - grant["created_at_ms"].get<std::uint64_t>(),
      30u * 86'400'000u);
  // The grant opened its partner chat channel, with the guard's notice in it.
  const std::string channel = grant["talk_channel_id"];
  ASSERT_FALSE(channel.empty());
  auto notices = json_of(host_.get("/api/talk/channels/" + channel + "/messages"));
  ASSERT_EQ(notices.size(), 1u) << notices;
  EXPECT_EQ(notices[0]["sender"], "Quendrial Guard");
  EXPECT_EQ(notices[0]["body"],
            "Titkosított külső partner csatorna létrehozva (Acme · read_write). Belső céges kulcs "
            "nem került megosztásra.");
  const std::string uri = created["invite_uri"];
  ASSERT_TRUE(uri.starts_with("qv-partner://")) << uri;
  EXPECT_EQ(uri.find(grant["token_hash"].get<std::string>()), std::string::npos);

  // The inert node of this harness has no node id, so make the invitation a joinable one.
  const auto key = crypto::ed25519_public_key(crypto::ed25519_generate_seed());
  const std::string node = base::hex_encode(key);
  const std::string joinable =
      "qv-partner://" + node + "@127.0.0.1:4000" + uri.substr(uri.find('?'));
  auto joined = json_of(partner_.post("/api/partners/join", {{"uri", joinable}}));
  ASSERT_EQ(joined["ok"], true) << joined;
  EXPECT_EQ(joined["tunnel"]["id"], "ptun_" + grant["id"].get<std::string>());
  EXPECT_EQ(joined["tunnel"]["access_mode"], "read_write");
  EXPECT_EQ(json_of(partner_.post("/api/partners/join", {{"uri", joinable}}))["incoming"].size(),
            1u);
  EXPECT_EQ(error_of(partner_.post("/api/partners/join", {{"uri", "http://x"}})),
            "Partner meghívó URI-nak `qv-partner://` előtaggal kell kezdődnie");

  const std::string id = grant["id"];
  EXPECT_EQ(host_.post("/api/partners/grants/nope/revoke", nlohmann::json::object()).status, 404u);
  auto revoked =
      json_of(host_.post("/api/partners/grants/" + id + "/revoke", nlohmann::json::object()));
  EXPECT_EQ(revoked["grants"][0]["revoked"], true);

  auto stored = base::json::read_json<sync::PartnerStateFile>(
      base::read_file(host_config_.path() / "partners.json").value());
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->grants.at(0).revoked);

  auto gone = json_of(partner_.del("/api/partners/grants/" + id));
  EXPECT_EQ(gone["removed"], true);
  EXPECT_TRUE(gone["incoming"].empty());
  EXPECT_EQ(json_of(host_.del("/api/partners/grants/" + id))["removed"], true);
  EXPECT_EQ(json_of(host_.del("/api/partners/grants/" + id))["removed"], false);
}

// A joined folder's access token is the host's secret: the join gives it back once, in the
// record just made, and no list shows it again (the store keeps it for the host's check).
TEST_F(PartnerRoutesTest, JoinedFoldersAreListedWithoutTheirToken) {
  auto created = json_of(host_.post("/api/partners/grants",
                                    {{"partner_name", "Acme"}, {"shared_folder", "Projects"}}));
  ASSERT_EQ(created["ok"], true) << created;
  const std::string uri = created["invite_uri"];
  const auto key = crypto::ed25519_public_key(crypto::ed25519_generate_seed());
  const std::string joinable =
      "qv-partner://" + base::hex_encode(key) + "@127.0.0.1:4000" + uri.substr(uri.find('?'));
  auto invite = sync::parse_qv_partner_uri(joinable);
  ASSERT_TRUE(invite);
  const std::string token = invite->token;
  ASSERT_FALSE(token.empty());

  auto joined = partner_.post("/api/partners/join", {{"uri", joinable}});
  ASSERT_EQ(joined.status, 200u) << joined.body;
  EXPECT_EQ(json_of(joined)["tunnel"]["token"], token);
  const auto listed_once = json_of(joined)["incoming"];
  ASSERT_EQ(listed_once.size(), 1u);
  EXPECT_EQ(listed_once[0]["token"], "");

  auto listed = partner_.get("/api/partners/grants");
  ASSERT_EQ(listed.status, 200u);
  EXPECT_EQ(listed.body.find(token), std::string::npos) << listed.body;
  EXPECT_EQ(json_of(listed)["incoming"].at(0)["token"], "");
  EXPECT_EQ(json_of(listed)["incoming"].at(0)["grant_id"], created["grant"]["id"]);

  auto stored = base::json::read_json<sync::PartnerStateFile>(
      base::read_file(partner_config_.path() / "partners.json").value());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->incoming.at(0).token, token) << "the store keeps what the host checks";

  auto other = partner_.del("/api/partners/grants/none");
  ASSERT_EQ(other.status, 200u);
  EXPECT_EQ(other.body.find(token), std::string::npos) << other.body;
}

TEST_F(PartnerRoutesTest, ARefusedGrantLeavesNoChatChannelBehind) {
  const auto channels_before = json_of(host_.get("/api/talk/channels")).size();
  const std::vector<nlohmann::json> refused = {
      {{"partner_name", "Acme"}, {"shared_folder", "a/../b"}},
      {{"partner_name", "  "}, {"shared_folder", "docs"}},
      {{"partner_name", "Acme"}, {"shared_folder", "docs"}, {"partner_node_id", "not-a-node"}},
  };
  for (const auto& body : refused) {
    EXPECT_EQ(host_.post("/api/partners/grants", body).status, 400u) << body;
  }
  auto channels = json_of(host_.get("/api/talk/channels"));
  EXPECT_EQ(channels.size(), channels_before) << channels;
  for (const auto& channel : channels) {
    EXPECT_FALSE(channel.value("name", "").starts_with("Partner")) << channel;
  }
  EXPECT_TRUE(json_of(host_.get("/api/partners/grants"))["grants"].empty());
}

// A grant the store could not keep (a damaged store set aside, a store that cannot be read) takes
// its partner chat channel with it: trying again makes no second channel.
TEST_F(PartnerRoutesTest, AGrantTheStoreCannotKeepLeavesNoChatChannelBehind) {
  const auto file = host_config_.path() / "partners.json";
  const auto partner_channels = [&] {
    std::size_t count = 0;
    for (const auto& channel : json_of(host_.get("/api/talk/channels"))) {
      if (channel.value("name", "").starts_with("Partner")) ++count;
    }
    return count;
  };
  const nlohmann::json body = {{"partner_name", "Acme"}, {"shared_folder", "docs"}};
  ASSERT_TRUE(base::write_file(file, "{\"grants\": [oops"));
  EXPECT_EQ(host_.post("/api/partners/grants", body).status, 500u);
  EXPECT_EQ(partner_channels(), 0u);
  std::filesystem::create_directory(file);
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(host_.post("/api/partners/grants", body).status, 500u);
  }
  EXPECT_EQ(partner_channels(), 0u);
  std::filesystem::remove(file);
  auto kept = json_of(host_.post("/api/partners/grants", body));
  ASSERT_EQ(kept["ok"], true) << kept;
  EXPECT_EQ(partner_channels(), 1u);
  EXPECT_FALSE(kept["grant"]["talk_channel_id"].get<std::string>().empty());
}

TEST_F(PartnerRoutesTest, DamagedStoreIsSetAsideAndReportedNotOverwritten) {
  const auto file = host_config_.path() / "partners.json";
  ASSERT_TRUE(base::write_file(file, "{\"grants\": [oops"));
  auto refused =
      host_.post("/api/partners/grants", {{"partner_name", "Acme"}, {"shared_folder", "docs"}});
  EXPECT_EQ(refused.status, 500u);
  EXPECT_NE(error_of(refused).find("félretéve"), std::string::npos) << refused.body;
  bool copy_kept = false;
  for (const auto& entry : std::filesystem::directory_iterator(host_config_.path())) {
    if (entry.path().filename().string().starts_with("partners.json.corrupt-")) {
      copy_kept = base::read_file(entry.path()).value() == "{\"grants\": [oops";
    }
  }
  EXPECT_TRUE(copy_kept);
  EXPECT_FALSE(std::filesystem::exists(file)) << "nothing was written over it";
  // The next change starts from the empty store; the damaged text stays in its copy.
  EXPECT_EQ(
      host_.post("/api/partners/grants", {{"partner_name", "Acme"}, {"shared_folder", "docs"}})
          .status,
      200u);
}

// An access mode outside the three makes the whole store unreadable, as any other damage does:
// it is set aside byte for byte, and the store then reads as empty.
TEST_F(PartnerRoutesTest, AStoreWithAnUnknownAccessModeIsSetAsideAsDamaged) {
  const auto file = host_config_.path() / "partners.json";
  const std::string unknown =
      R"({"grants": [{"id": "prt_0123456789abcdef", "partner_name": "Acme", )"
      R"("shared_folder": "docs", "access_mode": "ro", "token_hash": "h", )"
      R"("created_at_ms": 1}], "incoming": []})";
  ASSERT_TRUE(base::write_file(file, unknown));
  const nlohmann::json body = {{"partner_name", "Bolt"}, {"shared_folder", "docs"}};
  auto reported = host_.post("/api/partners/grants", body);
  EXPECT_EQ(reported.status, 500u) << reported.body;
  EXPECT_NE(error_of(reported).find("félretéve"), std::string::npos) << reported.body;
  bool copy_kept = false;
  for (const auto& entry : std::filesystem::directory_iterator(host_config_.path())) {
    if (entry.path().filename().string().starts_with("partners.json.corrupt-")) {
      copy_kept = base::read_file(entry.path()).value() == unknown;
    }
  }
  EXPECT_TRUE(copy_kept);
  auto listed = host_.get("/api/partners/grants");
  EXPECT_EQ(listed.status, 200u) << listed.body;
  EXPECT_EQ(host_.post("/api/partners/grants", body).status, 200u);
}

TEST_F(PartnerRoutesTest, AStoreThatCannotBeReadIsAnErrorAndIsNotSetAside) {
  const auto file = host_config_.path() / "partners.json";
  // A folder in its place: the read fails (EISDIR) as EIO or EMFILE would, and is no damage.
  std::filesystem::create_directory(file);
  auto refused =
      host_.post("/api/partners/grants", {{"partner_name", "Acme"}, {"shared_folder", "docs"}});
  EXPECT_EQ(refused.status, 500u) << refused.body;
  EXPECT_TRUE(std::filesystem::is_directory(file));
  for (const auto& entry : std::filesystem::directory_iterator(host_config_.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("partners.json.corrupt-"));
  }
}

// The host of a joined partner folder is another owner's machine: the node can dial it, but it
// carries none of this user's tags, so nothing counts it among the user's own machines.
TEST_F(PartnerRoutesTest, AJoinedPartnersHostIsDialableButNeverCountedAsOurs) {
  auto node = partner_.state().remote_p2p;
  ASSERT_TRUE(node);
  boost::asio::io_context io;
  auto identify = boost::asio::co_spawn(
      io, node->update_identity(sync::IdentityUpdate{.sync_key = std::string("our-key")}),
      boost::asio::use_future);
  io.run();
  identify.get();
  const std::string host =
      base::hex_encode(crypto::ed25519_public_key(crypto::ed25519_generate_seed()));
  const std::string uri =
      "qv-partner://" + host + "@10.6.6.6:4000?gid=g1&tok=t1&dir=Share&label=Acme";
  ASSERT_EQ(json_of(partner_.post("/api/partners/join", {{"uri", uri}}))["ok"], true);

  EXPECT_TRUE(node->address_book().find(host).has_value());
  auto record = node->lan_peer_table().find(host);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->device_name, "Partner · Acme");
  io.restart();
  auto reading = boost::asio::co_spawn(io, node->identity(), boost::asio::use_future);
  io.run();
  const sync::RemoteIdentityState identity = reading.get();
  ASSERT_FALSE(identity.sync_key_hash.empty());
  EXPECT_FALSE(sync::peer_matches_identity(*record, "", identity.sync_key_hash));
}

}  // namespace
}  // namespace varmello::daemon::testing
