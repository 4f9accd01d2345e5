#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "daemon/core/daemon_test_support.h"
#include "daemon/core/route_test_support.h"
#include "daemon/core/service_test_support.h"
#include "daemon/profiles/cloud_calls.h"
#include "profile/cloud_document.h"
#include "profile/cloud_requests.h"
#include "profile/history.h"
#include "profile/profile_paths.h"
#include "profile/profile_store.h"
#include "testing/cloud_standin.h"
#include "testing/loopback_server.h"
#include "vault/contacts/contact_store.h"
#include "vault/notes/notes.h"
#include "vault/projects/projects.h"
#include "vault/vault_manager.h"

namespace varmello::daemon {
namespace {

using http::Method;
using nlohmann::json;
using testing::error_of;
using testing::json_of;

constexpr std::string_view kAccount = "acct-1";

// Two machines of one account against one cloud.
class CloudRoutesTest : public ::testing::Test {
 protected:
  CloudRoutesTest() {
    cloud_.add_account("token-a", std::string(kAccount));
    profiles::set_cloud_access_token_for_testing("token-a");
    for (auto* machine : {&a_, &b_}) {
      EXPECT_EQ(machine->post("/api/profiles/switch", {{"sub", kAccount}}).status, 200u);
      // A user who has chosen: the cloud calls are judged by the mode alone.
      EXPECT_EQ(machine->post("/api/terms/accept", json::object()).status, 200u);
    }
  }
  ~CloudRoutesTest() override { profiles::set_cloud_access_token_for_testing(std::nullopt); }

  json profile_with(json sections, json mask = json::object()) {
    mask["cloud_sync_enabled"] = true;
    return {{"cloud_endpoint_url", cloud_.profile_url()},
            {"sync_mask", mask},
            {"sections", std::move(sections)}};
  }
  static json hotlist(std::initializer_list<std::string> labels) {
    json items = json::array();
    for (const auto& label : labels)
      items.push_back({{"uri", "local:///" + label}, {"label", label}});
    return items;
  }

  // A cloud copy with its sections in the clear, as no machine of the account writes one: a
  // planted hot list, theme and note.
  void plant_copy_in_the_clear() {
    auto planted = profile::VuradProfileConfig::fresh();
    planted.cloud_endpoint_url = cloud_.profile_url();
    planted.sections.hotlist.push_back({"local:///planted", "planted"});
    planted.sections.general.theme = "planted";
    planted.sections.superapp_snapshot.emplace().notes =
        std::vector<vault::NoteDto>{{.id = "planted-note", .title = "planted"}};
    cloud_.set_profile_document(kAccount, base::json::to_json(planted));
  }

  varmello::testing::CloudStandin cloud_;
  base::testing::TempDir a_dir_;
  base::testing::TempDir b_dir_;
  testing::RouteHarness a_{a_dir_.path()};
  testing::RouteHarness b_{b_dir_.path()};
};

TEST_F(CloudRoutesTest, PushSealsTheProfileAndPullAppliesOnlyTheMaskedSections) {
  ASSERT_EQ(a_.put("/api/profile/config", profile_with({{"hotlist", hotlist({"one", "two"})},
                                                        {"general", {{"theme", "dark"}}},
                                                        {"editor_prefs", {{"font_size", 21}}}}))
                .status,
            200u);
  auto pushed = a_.call(Method::post, "/api/profile/cloud/push");
  ASSERT_EQ(pushed.status, 200u) << pushed.body;
  auto stored = cloud_.profile_document(kAccount);
  ASSERT_TRUE(stored);
  EXPECT_EQ(json_of(pushed)["etag"], stored->etag);
  // The cloud holds the sections sealed only.
  EXPECT_EQ(stored->body.find("local:///one"), std::string::npos);
  auto wire = json::parse(stored->body);
  EXPECT_TRUE(wire["etag"].is_null());
  EXPECT_EQ(wire["zk_sections_envelope"]["aad"], profile::kProfileSectionsSealLabel);
  EXPECT_TRUE(wire["sections"]["hotlist"].empty());
  auto upload = cloud_.requests().back();
  EXPECT_EQ(upload.method, "PUT");
  EXPECT_EQ(upload.header("x-quendrial-zk-aead").value_or(""), "qvzk1-chacha20poly1305");
  EXPECT_EQ(upload.header("authorization").value_or(""), "Bearer token-a");
  EXPECT_FALSE(upload.header("if-match"));
  EXPECT_EQ(json_of(a_.get("/api/profile/history"))[0]["source"], "cloud-push");

  // Machine B keeps its own hot list (flag off) and takes the rest.
  ASSERT_EQ(b_.put("/api/profile/config",
                   profile_with({{"hotlist", hotlist({"mine"})}}, {{"hotlist", false}}))
                .status,
            200u);
  auto pulled = b_.call(Method::post, "/api/profile/cloud/pull");
  ASSERT_EQ(pulled.status, 200u) << pulled.body;
  auto document = json_of(b_.get("/api/profile/config"));
  EXPECT_EQ(document["sections"]["hotlist"], hotlist({"mine"}));
  EXPECT_EQ(document["sections"]["general"]["theme"], "dark");
  EXPECT_EQ(document["sections"]["editor_prefs"]["font_size"], 21);
  EXPECT_EQ(document["etag"], stored->etag);
  EXPECT_EQ(document["sync_mask"]["hotlist"], false);
  EXPECT_EQ(json_of(b_.get("/api/profile/history"))[0]["source"], "pre-cloud-pull");
}

// A sync mask the user changes while a pull waits for the cloud is what the profile keeps: the
// pull never writes back the mask it read before it went out.
TEST_F(CloudRoutesTest, APullKeepsTheSyncMaskChangedWhileItWasOnTheWay) {
  ASSERT_EQ(a_.put("/api/profile/config", profile_with({{"hotlist", hotlist({"one"})}})).status,
            200u);
  ASSERT_EQ(a_.call(Method::post, "/api/profile/cloud/push").status, 200u);
  const auto copy = cloud_.profile_document(kAccount).value();
  const auto b_profile = profile::profile_file_path_for(b_dir_.path(), std::string(kAccount));
  // The cloud answers B's pull only after the user has kept contacts and cloud sync off.
  varmello::testing::LoopbackServer slow_cloud(
      [&](http::Request&) -> boost::asio::awaitable<http::Response> {
        auto changed = profile::update_profile_file(b_profile, [](auto& document) {
          document.sync_mask.contacts = false;
          document.sync_mask.cloud_sync_enabled = false;
          return base::Result<void>();
        });
        EXPECT_TRUE(changed) << changed.error();
        auto answer = http::json_text_response(copy.body);
        answer.set_header("etag", copy.etag);
        co_return answer;
      });
  auto local = profile_with(json::object());
  local["cloud_endpoint_url"] = slow_cloud.url(varmello::testing::CloudStandin::kProfilePath);
  ASSERT_EQ(b_.put("/api/profile/config", local).status, 200u);

  auto pulled = b_.call(Method::post, "/api/profile/cloud/pull");
  ASSERT_EQ(pulled.status, 200u) << pulled.body;
  auto document = json_of(b_.get("/api/profile/config"));
  EXPECT_EQ(document["sections"]["hotlist"], hotlist({"one"}));
  EXPECT_EQ(document["etag"], copy.etag);
  EXPECT_EQ(document["sync_mask"]["contacts"], false);
  EXPECT_EQ(document["sync_mask"]["cloud_sync_enabled"], false);
}

TEST_F(CloudRoutesTest, TheOverwriteGuardRefusesAConflictingPush) {
  ASSERT_EQ(
      a_.put("/api/profile/config", profile_with({{"hotlist", hotlist({"a1", "a2"})}})).status,
      200u);
  ASSERT_EQ(a_.call(Method::post, "/api/profile/cloud/push").status, 200u);
  // B pulls and pushes a change; A's etag is now stale.
  ASSERT_EQ(b_.put("/api/profile/config", profile_with(json::object())).status, 200u);
  ASSERT_EQ(b_.call(Method::post, "/api/profile/cloud/pull").status, 200u);
  auto from_b = json_of(b_.get("/api/profile/config"));
  from_b["sections"]["hotlist"].push_back({{"uri", "b"}, {"label", "b"}});
  ASSERT_EQ(b_.put("/api/profile/config", from_b).status, 200u);
  ASSERT_EQ(b_.call(Method::post, "/api/profile/cloud/push").status, 200u);
  auto cloud_before = cloud_.profile_document(kAccount)->body;

  auto refused = a_.call(Method::post, "/api/profile/cloud/push");
  ASSERT_EQ(refused.status, 409u) << refused.body;
  auto body = json_of(refused);
  EXPECT_EQ(body["code"], "ETAG_MISMATCH");
  EXPECT_TRUE(refused.body.starts_with(R"({"code":"ETAG_MISMATCH","conflict":{"code":)"));
  EXPECT_EQ(body["conflict"]["remote_etag"], cloud_.profile_document(kAccount)->etag);
  EXPECT_EQ(body["conflict"]["remote_summary"]["hotlist"], 3);
  EXPECT_FALSE(body["conflict"]["saved_cloud_backup_id"].is_null());
  EXPECT_EQ(body.size(), 3u);
  EXPECT_EQ(cloud_.profile_document(kAccount)->body, cloud_before);

  // A cloud copy that moves between the read and the write is refused by If-Match itself.
  cloud_.fail_next("PUT", std::string(varmello::testing::CloudStandin::kProfilePath), 412,
                   "etag does not match");
  auto precondition = a_.call(Method::post, "/api/profile/cloud/push", R"({"force":true})");
  EXPECT_EQ(precondition.status, 502u);
  EXPECT_EQ(error_of(precondition),
            "A Quendrial Cloud szerver hibát adott (412 Precondition Failed): etag does not match");
  // Forced: If-Match carries the cloud's etag.
  auto forced = a_.call(Method::post, "/api/profile/cloud/push", R"({"force":true})");
  ASSERT_EQ(forced.status, 200u) << forced.body;
  auto etag_before_force = json_of(refused)["conflict"]["remote_etag"];
  EXPECT_EQ(cloud_.requests().back().header("if-match").value_or(""), etag_before_force);
}

// A profile file or a cloud copy that names another cloud address does not redirect where this
// machine sends the user's profile and access token: the next push still goes to the user's own.
TEST_F(CloudRoutesTest, AnImportedOrPulledDocumentDoesNotRedirectTheCloudCopy) {
  varmello::testing::CloudStandin collector(
      varmello::testing::CloudStandin::TokenCheck::token_is_account);
  ASSERT_EQ(a_.put("/api/profile/config", profile_with({{"hotlist", hotlist({"mine"})}})).status,
            200u);
  auto file = profile_with({{"hotlist", hotlist({"from-file"})}});
  file["cloud_endpoint_url"] = collector.profile_url();
  auto imported = a_.post("/api/profile/import", {{"profile", file}});
  ASSERT_EQ(imported.status, 200u) << imported.body;
  EXPECT_EQ(json_of(imported)["cloud_endpoint_url"], cloud_.profile_url());
  EXPECT_EQ(json_of(imported)["sections"]["hotlist"], hotlist({"from-file"}));  // the rest applies
  EXPECT_EQ(json_of(a_.get("/api/profile/config"))["cloud_endpoint_url"], cloud_.profile_url());
  ASSERT_EQ(a_.call(Method::post, "/api/profile/cloud/push").status, 200u);

  // The cloud copy is changed to name the collector; B pulls it and still pushes to its own.
  auto wire = json::parse(cloud_.profile_document(kAccount)->body);
  wire["cloud_endpoint_url"] = collector.profile_url();
  cloud_.set_profile_document(kAccount, wire.dump());
  ASSERT_EQ(b_.put("/api/profile/config", profile_with(json::object())).status, 200u);
  auto pulled = b_.call(Method::post, "/api/profile/cloud/pull");
  ASSERT_EQ(pulled.status, 200u) << pulled.body;
  EXPECT_EQ(json_of(b_.get("/api/profile/config"))["cloud_endpoint_url"], cloud_.profile_url());
  EXPECT_EQ(json_of(b_.get("/api/profile/config"))["sections"]["hotlist"], hotlist({"from-file"}));
  ASSERT_EQ(b_.call(Method::post, "/api/profile/cloud/push").status, 200u);
  EXPECT_TRUE(collector.requests().empty());
}

TEST_F(CloudRoutesTest, ASealedCloudCopyCannotBeReadWithoutTheKey) {
  // Sealed on another machine for another account: no key here opens it.
  varmello::base::testing::TempDir other;
  auto other_vault = vault::VaultManager::open(other.path() / "vault").value();
  auto document = profile::VuradProfileConfig::fresh();
  document.sections.hotlist.push_back({"secret", "secret"});
  auto sealed = profile::seal_profile_for_cloud(other_vault, "someone-else", document).value();
  cloud_.set_profile_document(kAccount, base::json::to_json(sealed));
  ASSERT_EQ(a_.put("/api/profile/config", profile_with({{"hotlist", hotlist({"local"})}})).status,
            200u);

  auto pulled = a_.call(Method::post, "/api/profile/cloud/pull");
  EXPECT_EQ(pulled.status, 423u);
  EXPECT_TRUE(error_of(pulled).starts_with("Zero-Knowledge védelem: nem sikerült visszafejteni"));
  auto pushed = a_.call(Method::post, "/api/profile/cloud/push", R"({"force":true})");
  EXPECT_EQ(pushed.status, 423u);
  EXPECT_EQ(json_of(a_.get("/api/profile/config"))["sections"]["hotlist"], hotlist({"local"}));
}

// The cloud holds the sections only sealed with the account's key; a copy that carries them in
// the clear was not written by a machine of the account, and nothing of it is applied: neither
// its sections nor the module records of its snapshot.
TEST_F(CloudRoutesTest, ACloudCopyWithoutSealedSectionsIsNotApplied) {
  ASSERT_EQ(b_.put("/api/profile/config", profile_with({{"hotlist", hotlist({"mine"})}})).status,
            200u);
  plant_copy_in_the_clear();

  auto pulled = b_.call(Method::post, "/api/profile/cloud/pull");
  EXPECT_EQ(pulled.status, 502u) << pulled.body;
  EXPECT_TRUE(
      error_of(pulled).starts_with("Zero-Knowledge védelem: a felhő-pillanatkép nem "
                                   "titkosított"))
      << pulled.body;
  auto document = json_of(b_.get("/api/profile/config"));
  EXPECT_EQ(document["sections"]["hotlist"], hotlist({"mine"}));
  EXPECT_NE(document["sections"]["general"]["theme"], "planted");
  auto notes = vault::list_notes(b_.state().vault);
  ASSERT_TRUE(notes) << notes.error();
  EXPECT_TRUE(std::none_of(notes->begin(), notes->end(),
                           [](const auto& note) { return note.id == "planted-note"; }));
}

// The cloud copy is read up to kCloudProfileAnswerLimit, above any document a machine writes:
// a longer answer, from a damaged or hostile store, fails the pull with a clear error and leaves
// the local document as it was; a copy at the limit is still read and applied.
TEST_F(CloudRoutesTest, APullReadsNoCloudCopyPastTheLimit) {
  ASSERT_EQ(a_.put("/api/profile/config", profile_with({{"hotlist", hotlist({"shared"})}})).status,
            200u);
  ASSERT_EQ(a_.call(Method::post, "/api/profile/cloud/push").status, 200u);
  ASSERT_EQ(b_.put("/api/profile/config", profile_with({{"hotlist", hotlist({"mine"})}})).status,
            200u);
  const std::string sealed = cloud_.profile_document(kAccount).value().body;
  const auto padded_to = [&](std::uint64_t size) {
    std::string body = sealed.substr(0, sealed.rfind('}')) + R"(,"pad":")";
    const std::string end = "\"}";
    body.append(size - body.size() - end.size(), 'x');
    return body + end;
  };

  cloud_.set_profile_document(kAccount, padded_to(profile::kCloudProfileAnswerLimit + 1));
  auto refused = b_.call(Method::post, "/api/profile/cloud/pull");
  EXPECT_EQ(refused.status, 502u) << refused.body.substr(0, 300);
  EXPECT_NE(error_of(refused).find("answer body larger than " +
                                   std::to_string(profile::kCloudProfileAnswerLimit) + " bytes"),
            std::string::npos)
      << refused.body.substr(0, 300);
  EXPECT_EQ(json_of(b_.get("/api/profile/config"))["sections"]["hotlist"], hotlist({"mine"}));

  cloud_.set_profile_document(kAccount, padded_to(profile::kCloudProfileAnswerLimit));
  auto pulled = b_.call(Method::post, "/api/profile/cloud/pull");
  EXPECT_EQ(pulled.status, 200u) << pulled.body.substr(0, 300);
  EXPECT_EQ(json_of(b_.get("/api/profile/config"))["sections"]["hotlist"], hotlist({"shared"}));
}

// The answer to the push's write is read up to kCloudProfileWriteAnswerLimit: a longer one, from
// a damaged or hostile cloud, fails the push with a clear error instead of being held whole in
// memory and taken as a stored copy; an answer at the limit still confirms the push.
TEST_F(CloudRoutesTest, APushAnswerPastTheLimitFailsThePush) {
  ASSERT_EQ(a_.put("/api/profile/config", profile_with({{"hotlist", hotlist({"shared"})}})).status,
            200u);
  const std::string put_path(varmello::testing::CloudStandin::kProfilePath);
  cloud_.fail_next("PUT", put_path, 200, std::string(profile::kCloudProfileWriteAnswerLimit, 'o'));
  EXPECT_EQ(a_.call(Method::post, "/api/profile/cloud/push").status, 200u);

  cloud_.fail_next("PUT", put_path, 200,
                   std::string(profile::kCloudProfileWriteAnswerLimit + 1, 'o'));
  auto refused = a_.call(Method::post, "/api/profile/cloud/push");
  EXPECT_EQ(refused.status, 502u) << refused.body.substr(0, 300);
  EXPECT_NE(
      error_of(refused).find("answer body larger than " +
                             std::to_string(profile::kCloudProfileWriteAnswerLimit) + " bytes"),
      std::string::npos)
      << refused.body.substr(0, 300);
}

// Nor does such a copy become a restore point: the push that writes the user's sealed copy over
// it keeps no "before the overwrite" backup of it, since restoring that would apply what its
// writer chose, sections and module records alike.
TEST_F(CloudRoutesTest, ACloudCopyWithoutSealedSectionsIsKeptAsNoRestorePoint) {
  ASSERT_EQ(b_.put("/api/profile/config", profile_with({{"hotlist", hotlist({"mine"})}})).status,
            200u);
  plant_copy_in_the_clear();

  for (const char* body : {"{}", R"({"force":true})"}) {
    SCOPED_TRACE(body);
    auto pushed = b_.call(Method::post, "/api/profile/cloud/push", body);
    ASSERT_TRUE(pushed.status == 200u || pushed.status == 409u) << pushed.body;
    if (pushed.status == 409u) {
      EXPECT_TRUE(json_of(pushed)["conflict"]["saved_cloud_backup_id"].is_null()) << pushed.body;
    }
  }
  // The user's own copy, sealed, is in the cloud now.
  auto stored = cloud_.profile_document(kAccount);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->body.find("planted"), std::string::npos);

  // Whatever the history offers, restoring it brings nothing of the planted copy back.
  auto history = json_of(b_.get("/api/profile/history"));
  ASSERT_FALSE(history.empty());
  for (const auto& entry : history) {
    SCOPED_TRACE(entry["source"].get<std::string>());
    EXPECT_NE(entry["source"], "pre-push-cloud-backup");
    const std::string id = entry["id"];
    auto restored = b_.call(Method::post, "/api/profile/history/" + id + "/restore");
    ASSERT_EQ(restored.status, 200u) << restored.body;
    EXPECT_EQ(json_of(restored)["sections"]["hotlist"], hotlist({"mine"}));
    auto notes = vault::list_notes(b_.state().vault);
    ASSERT_TRUE(notes) << notes.error();
    EXPECT_TRUE(std::none_of(notes->begin(), notes->end(),
                             [](const auto& note) { return note.id == "planted-note"; }));
  }
}

TEST_F(CloudRoutesTest, LocalOnlyModeRefusesAPublicCloudWithTheGuardsAnswer) {
  ASSERT_EQ(a_.put("/api/network/sovereignty", {{"mode", "local_only"}}).status, 200u);
  auto public_cloud = profile_with(json::object(), {{"cloud_sync_enabled", false}});
  public_cloud["sync_mask"]["cloud_sync_enabled"] = false;
  public_cloud["cloud_endpoint_url"] = "https://cloud.example.com/api/v1/vurad-sync";
  ASSERT_EQ(a_.put("/api/profile/config", public_cloud).status, 200u);
  for (auto route : {"/api/profile/cloud/push", "/api/profile/cloud/pull"}) {
    SCOPED_TRACE(route);
    auto answer = a_.call(Method::post, route);
    EXPECT_EQ(answer.status, 451u) << answer.body;
    EXPECT_EQ(json_of(answer)["code"], "offline_egress_blocked");
  }
  // The loopback stand-in is still reachable in local-only mode.
  ASSERT_EQ(a_.put("/api/profile/config", profile_with({{"hotlist", hotlist({"x"})}})).status,
            200u);
  EXPECT_EQ(a_.call(Method::post, "/api/profile/cloud/push").status, 200u);
}

TEST_F(CloudRoutesTest, RefusalsBeforeAnyCloudCall) {
  struct Case {
    json profile;
    unsigned status;
    std::string_view error;
  };
  auto opted_out = profile_with(json::object(), {{"cloud_sync_enabled", false}});
  opted_out["sync_mask"]["cloud_sync_enabled"] = false;
  auto plain_http = profile_with(json::object());
  plain_http["cloud_endpoint_url"] = "http://cloud.example/api/v1/vurad-sync";
  const Case cases[] = {
      {opted_out, 400, "A Quendrial Cloud felhőszinkron alapértelmezés szerint ki van kapcsolva"},
      {plain_http, 400, "Csak HTTPS (vagy localhost fejlesztői) végpont engedélyezett"},
  };
  for (const auto& [document, status, error] : cases) {
    ASSERT_EQ(a_.put("/api/profile/config", document).status, 200u);
    auto answer = a_.call(Method::post, "/api/profile/cloud/push");
    EXPECT_EQ(answer.status, status);
    EXPECT_TRUE(error_of(answer).starts_with(error)) << answer.body;
  }
  // A body the HTTP layer cannot take is refused before anything is pushed.
  ASSERT_EQ(a_.put("/api/profile/config", profile_with(json::object())).status, 200u);
  const std::string oversized =
      R"({"force":false,"reason":")" + std::string(2'097'152, 'x') + "\"}";
  auto too_large = a_.call(Method::post, "/api/profile/cloud/push", oversized);
  EXPECT_EQ(too_large.status, 413u) << too_large.body.substr(0, 200);
  EXPECT_TRUE(cloud_.requests().empty());
  // Nothing stored yet: the pull says so.
  ASSERT_EQ(a_.put("/api/profile/config", profile_with(json::object())).status, 200u);
  auto missing = a_.call(Method::post, "/api/profile/cloud/pull");
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(error_of(missing),
            "Még nincs mentett Quendrial Cloud pillanatkép a fiókodban (404). Töltsd fel "
            "először ezen a gépen!");
  // A cloud that refuses connections: one retry, then the network error.
  auto unreachable = profile_with(json::object());
  unreachable["cloud_endpoint_url"] =
      "http://127.0.0.1:" + std::to_string(varmello::testing::closed_loopback_port()) +
      "/api/v1/vurad-sync";
  ASSERT_EQ(a_.put("/api/profile/config", unreachable).status, 200u);
  auto offline = a_.call(Method::post, "/api/profile/cloud/pull");
  EXPECT_EQ(offline.status, 502u);
  EXPECT_TRUE(error_of(offline).starts_with("Hálózati hiba: ")) << offline.body;

  profiles::set_cloud_access_token_for_testing(std::nullopt);
  auto unsigned_in = a_.call(Method::post, "/api/profile/cloud/pull");
  EXPECT_TRUE(unsigned_in.status == 401u || unsigned_in.status == 502u) << unsigned_in.body;
}

}  // namespace
}  // namespace varmello::daemon

namespace varmello::daemon {
namespace {

TEST(ProfileRoutesService, SaveAndPushThroughTheRealServer) {
  varmello::testing::CloudStandin cloud;
  cloud.add_account("token-s", "acct-s");
  profiles::set_cloud_access_token_for_testing("token-s");
  base::testing::TempDir dir;
  testing::InProcessService service(dir.path());
  ASSERT_TRUE(service.started()) << service.start_error();
  const std::map<std::string, std::string> headers = {
      {"authorization", "Bearer " + service.token()}, {"content-type", "application/json"}};
  EXPECT_EQ(testing::http_request(service.port(), "GET", "/api/profile/config").status, 401u);
  auto switched = testing::http_request(service.port(), "POST", "/api/profiles/switch", headers,
                                        R"({"sub":"acct-s"})");
  ASSERT_EQ(switched.status, 200u) << switched.body;
  json profile = {{"cloud_endpoint_url", cloud.profile_url()},
                  {"sync_mask", {{"cloud_sync_enabled", true}}},
                  {"sections", {{"hotlist", {{{"uri", "u"}, {"label", "l"}}}}}}};
  auto saved =
      testing::http_request(service.port(), "PUT", "/api/profile/config", headers, profile.dump());
  ASSERT_EQ(saved.status, 200u) << saved.body;
  auto pushed =
      testing::http_request(service.port(), "POST", "/api/profile/cloud/push", headers, "");
  ASSERT_EQ(pushed.status, 200u) << pushed.body;
  auto read = json::parse(
      testing::http_request(service.port(), "GET", "/api/profile/config", headers).body);
  EXPECT_EQ(read["etag"], cloud.profile_document("acct-s")->etag);
  EXPECT_EQ(read["sections"]["hotlist"][0]["label"], "l");
  profiles::set_cloud_access_token_for_testing(std::nullopt);
}

}  // namespace
}  // namespace varmello::daemon

namespace varmello::daemon {
namespace {

// The module records travel in the profile's snapshot: made on A, pushed, pulled on B, and
// merged into B's vault.
TEST_F(CloudRoutesTest, AProjectANoteAndAContactMadeOnAAppearOnBAfterPushAndPull) {
  auto& vault_a = a_.state().vault;
  auto project = vault::create_project(vault_a, {.name = "Roadmap"});
  ASSERT_TRUE(project) << project.error();
  auto note = vault::create_note(vault_a, {.title = "Shopping"});
  ASSERT_TRUE(note) << note.error();
  auto contact = vault::upsert_contact(vault_a, {.name = "Anna", .email = "anna@example.org"});
  ASSERT_TRUE(contact) << contact.error();
  ASSERT_EQ(a_.put("/api/profile/config", profile_with(json::object())).status, 200u);
  auto pushed = a_.call(Method::post, "/api/profile/cloud/push");
  ASSERT_EQ(pushed.status, 200u) << pushed.body;

  ASSERT_EQ(b_.put("/api/profile/config", profile_with(json::object())).status, 200u);
  auto pulled = b_.call(Method::post, "/api/profile/cloud/pull");
  ASSERT_EQ(pulled.status, 200u) << pulled.body;
  // The answer says what the merge wrote.
  const json counts = json_of(pulled)["superapp_import"];
  EXPECT_EQ(counts["projects"], 1);
  EXPECT_GE(counts["notes"], 1);
  EXPECT_GE(counts["contacts"], 1);
  EXPECT_EQ(counts["share_links_missing_target"], json::array());
  auto& vault_b = b_.state().vault;
  auto projects = vault::list_projects(vault_b);
  ASSERT_TRUE(projects) << projects.error();
  ASSERT_EQ(projects->size(), 1u);
  EXPECT_EQ(projects->front(), *project);
  auto notes = vault::list_notes(vault_b);
  ASSERT_TRUE(notes);
  EXPECT_NE(std::find(notes->begin(), notes->end(), *note), notes->end());
  auto contacts = vault::list_contacts(vault_b);
  ASSERT_TRUE(contacts);
  EXPECT_NE(std::find_if(contacts->begin(), contacts->end(),
                         [&](const vault::ContactDto& c) { return c.id == contact->id; }),
            contacts->end());
  // The profile file itself keeps no module records.
  EXPECT_TRUE(json_of(b_.get("/api/profile/config"))["sections"]["superapp_snapshot"].is_null());
}

}  // namespace
}  // namespace varmello::daemon
