// The quota, call-server and remote-command routes against a loopback stand-in of the cloud,
// signed in at the real OpenID Connect provider; the remote-command ledger on its own.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>

#include "auth/http_client.h"
#include "base/file_io.h"
#include "daemon/account/account_test_support.h"
#include "daemon/account/remote_command_ledger.h"
#include "daemon/account/remote_command_poller.h"
#include "daemon/account/remote_commands.h"
#include "daemon/network/egress.h"
#include "testing/loopback_server.h"
#include "vault/audit_chain.h"

namespace varmello::daemon {
namespace {

using nlohmann::json;
using testing::AccountRoutesTest;

// The cloud's answers by path, and every request it saw.
struct CloudAnswers {
  std::mutex mutex;
  std::map<std::string, std::pair<unsigned, std::string>> by_path;
  std::vector<std::tuple<std::string, std::string, std::string, std::string>> seen;

  void set(std::string path, unsigned status, std::string body) {
    std::lock_guard lock(mutex);
    by_path[std::move(path)] = {status, std::move(body)};
  }
  // The bodies of the status updates, in order.
  std::vector<json> patches() {
    std::lock_guard lock(mutex);
    std::vector<json> out;
    for (auto& [method, target, authorization, body] : seen) {
      if (method == "PATCH") out.push_back(json::parse(body));
    }
    return out;
  }
  int count(std::string_view method, std::string_view target) {
    std::lock_guard lock(mutex);
    return static_cast<int>(std::count_if(seen.begin(), seen.end(), [&](const auto& row) {
      return std::get<0>(row) == method && std::get<1>(row) == target;
    }));
  }
};

http::HandlerResult serve(std::shared_ptr<CloudAnswers> answers, http::Request& request) {
  auto body = co_await request.body();
  std::string text = body ? std::string(*body) : std::string();
  std::lock_guard lock(answers->mutex);
  answers->seen.emplace_back(std::string(http::method_text(request.method())),
                             std::string(request.target()),
                             std::string(request.header("authorization").value_or("")), text);
  if (request.method() == http::Method::patch) co_return http::json_text_response("{}");
  auto found = answers->by_path.find(std::string(request.target()));
  if (found == answers->by_path.end()) co_return http::text_response(404, "none");
  co_return http::json_text_response(found->second.second, found->second.first);
}

class CloudAccountTest : public AccountRoutesTest {
 protected:
  void SetUp() override {
    AccountRoutesTest::SetUp();
    if (IsSkipped()) return;
    api_.state().cloud_base_url = cloud_.url("");
  }

  std::shared_ptr<CloudAnswers> answers_ = std::make_shared<CloudAnswers>();
  varmello::testing::LoopbackServer cloud_{
      [answers = answers_](http::Request& request) { return serve(answers, request); }};
};

TEST_F(CloudAccountTest, QuotaAnswersTheCloudsObjectAsConnected) {
  // Signed out: no call.
  EXPECT_EQ(body_of(api_.get("/api/vurad/quota")),
            json({{"connected", false}, {"quota", nullptr}}));
  EXPECT_EQ(answers_->count("GET", "/api/v1/storage/quota"), 0);

  sign_in();
  answers_->set("/api/v1/storage/quota", 200, R"({"used":5,"connected":false})");
  EXPECT_EQ(body_of(api_.get("/api/vurad/quota")), json({{"connected", true}, {"used", 5}}));
  answers_->set("/api/v1/storage/quota", 401, "{}");
  EXPECT_EQ(body_of(api_.get("/api/vurad/quota")),
            json({{"connected", false}, {"error", "HTTP 401 Unauthorized"}}));
  answers_->set("/api/v1/storage/quota", 200, "not json");
  const json broken = body_of(api_.get("/api/vurad/quota"));
  EXPECT_FALSE(broken["connected"]);
  EXPECT_TRUE(std::string(broken["error"]).starts_with("JSON parse error: ")) << broken;
  answers_->set("/api/v1/storage/quota", 200, "[1,2]");
  EXPECT_EQ(body_of(api_.get("/api/vurad/quota")), json({1, 2}));
}

TEST_F(CloudAccountTest, IceServersFallBackByNetworkMode) {
  set_network_mode("standard");
  // Signed out: the standard fallback.
  const json fallback = body_of(api_.get("/api/talk/ice-servers"));
  EXPECT_EQ(fallback["source"], "google_stun");
  ASSERT_EQ(fallback["iceServers"].size(), 2u);
  EXPECT_TRUE(std::string(fallback["iceServers"][0]["urls"]).ends_with(":19302"));

  sign_in();
  answers_->set("/api/v1/ice-servers", 200, R"({"iceServers":[{"urls":"turn:t"}],"ttl":60})");
  const json listed = body_of(api_.get("/api/talk/ice-servers"));
  EXPECT_EQ(listed, json({{"iceServers", {{{"urls", "turn:t"}}}},
                          {"mode", "standard"},
                          {"source", "veyrholt_turn"},
                          {"ttl", 60}}));
  answers_->set("/api/v1/ice-servers", 200, R"({"servers":[]})");
  EXPECT_EQ(body_of(api_.get("/api/talk/ice-servers"))["source"], "google_stun");

  set_network_mode("local_only");
  EXPECT_EQ(
      body_of(api_.get("/api/talk/ice-servers")),
      json({{"iceServers", json::array()}, {"mode", "local_only"}, {"source", "local_only"}}));
}

// The cloud's answers are read up to 8 MiB: a server answering without end (a self-hosted one in
// the custom mode, or anything posing as the cloud) never has the whole stream held in memory.
TEST_F(CloudAccountTest, CloudAnswersPastEightMebibytesAreNotRead) {
  set_network_mode("standard");
  sign_in();
  const auto list_padded_to = [](std::size_t size) {
    std::string body = R"({"iceServers":[{"urls":"turn:t"}],"pad":")";
    const std::string end = "\"}";
    body.append(size - body.size() - end.size(), 'x');
    return body + end;
  };
  answers_->set("/api/v1/ice-servers", 200, list_padded_to(std::size_t{8} << 20));
  EXPECT_EQ(body_of(api_.get("/api/talk/ice-servers"))["source"], "veyrholt_turn");
  answers_->set("/api/v1/ice-servers", 200, list_padded_to((std::size_t{8} << 20) + 1));
  EXPECT_EQ(body_of(api_.get("/api/talk/ice-servers"))["source"], "google_stun");
}

// Before the terms are accepted the page is handed no server outside the machine, in any mode:
// the call it would make with them would leave before the user has chosen.
TEST(IceServersBeforeTheTermsTest, NoOutsideServerIsHandedOutUntilTheTermsAreAccepted) {
  varmello::base::testing::TempDir dir;
  testing::ServiceApi api{dir.path() / "config"};
  ASSERT_TRUE(api.started());
  auto body_of = [](const testing::HttpReply& reply) { return json::parse(reply.body); };
  for (std::string mode : {"standard", "eu_veyrholt"}) {
    SCOPED_TRACE(mode);
    auto saved = api.put("/api/network/sovereignty", {{"mode", mode}});
    ASSERT_EQ(saved.status, 200u) << saved.body;
    EXPECT_EQ(
        body_of(api.get("/api/talk/ice-servers")),
        json({{"iceServers", json::array()}, {"mode", "local_only"}, {"source", "local_only"}}));
  }
  ASSERT_EQ(api.post("/api/terms/accept", json::object()).status, 200u);
  const json after = body_of(api.get("/api/talk/ice-servers"));
  EXPECT_EQ(after["mode"], "eu_veyrholt");
  EXPECT_FALSE(after["iceServers"].empty()) << after;
}

TEST_F(CloudAccountTest, RemoteCommandsRunOncePerIdAndEachRunIsAudited) {
  sign_in();
  answers_->set("/api/v1/remote-commands?status=pending", 200, R"({"commands":[
                  {"id":"c1","kind":"reboot","driveId":"d1"},
                  {"id":"c2","kind":"rescan_drive","driveId":"missing","driveName":" "}]})");
  auto first = api_.call(http::Method::post, "/api/vurad/remote-commands/poll");
  ASSERT_EQ(first.status, 200u) << first.body;
  const json run = body_of(first);
  EXPECT_EQ(run["processed"], 2);
  EXPECT_EQ(run["completed"], 0);
  EXPECT_EQ(run["failed"], 2);
  EXPECT_EQ(run["commands"][0]["driveId"], "d1");
  EXPECT_TRUE(run["commands"][0]["relPath"].is_null());
  const std::vector<json> expected = {
      {{"id", "c1"}, {"status", "acked"}},
      {{"id", "c1"}, {"note", "Ismeretlen parancs: reboot"}, {"status", "failed"}},
      {{"id", "c2"}, {"status", "acked"}},
      {{"id", "c2"}, {"note", "Meghajtó szkennelés sikertelen"}, {"status", "failed"}},
  };
  EXPECT_EQ(answers_->patches(), expected);

  // The cloud hands both out again (their updates were lost): nothing runs twice, the
  // outcomes are reported again.
  auto second = api_.call(http::Method::post, "/api/vurad/remote-commands/poll");
  ASSERT_EQ(second.status, 200u) << second.body;
  std::vector<json> patches = answers_->patches();
  ASSERT_EQ(patches.size(), 6u);
  EXPECT_EQ(patches[4], expected[1]);
  EXPECT_EQ(patches[5], expected[3]);

  auto audited = vault::list_audit_chain_filtered(
      api_.state().vault, 100, std::string_view("cloud_remote_command"), std::nullopt);
  ASSERT_TRUE(audited) << audited.error();
  ASSERT_EQ(audited->size(), 2u);
  EXPECT_EQ((*audited)[1].target, "c1");
  EXPECT_EQ((*audited)[0].target, "c2");
}

TEST_F(CloudAccountTest, AnUnreadableEnvelopeTouchesNoCommand) {
  sign_in();
  answers_->set("/api/v1/remote-commands?status=pending", 200,
                R"({"commands":[{"id":"c1","kind":"reboot"}]})");
  auto poll = api_.call(http::Method::post, "/api/vurad/remote-commands/poll");
  EXPECT_EQ(poll.status, 502u);
  EXPECT_NE(body_of(poll)["error"].get<std::string>().find("missing field `driveId`"),
            std::string::npos)
      << poll.body;
  EXPECT_TRUE(answers_->patches().empty());
  // The list route answers an empty list instead.
  answers_->set("/api/v1/remote-commands", 200, R"({"commands":[{"id":"c1","kind":"reboot"}]})");
  EXPECT_EQ(body_of(api_.get("/api/vurad/remote-commands")),
            json({{"commands", json::array()}, {"connected", true}}));
  // A run-ending error leaves the command acknowledged and the later ones untouched.
  answers_->set("/api/v1/remote-commands?status=pending", 200,
                R"({"commands":[{"id":"b1","kind":"trigger_backup","driveId":"nowhere"},
                                {"id":"b2","kind":"reboot","driveId":"x"}]})");
  auto ended = api_.call(http::Method::post, "/api/vurad/remote-commands/poll");
  EXPECT_EQ(ended.status, 502u);
  EXPECT_EQ(answers_->patches(), std::vector<json>({{{"id", "b1"}, {"status", "acked"}}}));
}

TEST_F(CloudAccountTest, LocalOnlyModeRefusesBothRoutes) {
  set_network_mode("local_only");
  answers_->set("/api/v1/remote-commands", 200, R"({"commands":[]})");
  api_.state().cloud_base_url = "https://cloud.example.com";
  for (const auto& [method, path] : std::vector<std::pair<http::Method, std::string>>{
           {http::Method::get, "/api/vurad/remote-commands"},
           {http::Method::post, "/api/vurad/remote-commands/poll"},
           {http::Method::get, "/api/vurad/quota"}}) {
    SCOPED_TRACE(path);
    auto answer = api_.call(method, path);
    EXPECT_EQ(answer.status, 451u);
    EXPECT_EQ(body_of(answer)["code"], "offline_egress_blocked");
  }
}

// The poller asks nobody while the mode in force is local-only: the saved mode, or any mode
// before the terms are accepted (here after the accepted version is replaced by another), even
// with a cloud on this machine.
TEST_F(CloudAccountTest, ThePollerAsksNothingUntilTheTermsAreAccepted) {
  sign_in();
  auto enabled = api_.put("/api/profile/config", {{"sync_mask", {{"cloud_sync_enabled", true}}}});
  ASSERT_EQ(enabled.status, 200u) << enabled.body;
  answers_->set("/api/v1/remote-commands?status=pending", 200, R"({"commands":[]})");
  const std::string pending = "/api/v1/remote-commands?status=pending";
  const auth::HttpClient client = auth::build_http_client("test", std::chrono::seconds(25));
  api_.run(poll_remote_commands_once(api_.state(), client));
  ASSERT_EQ(answers_->count("GET", pending), 1);  // a tick that may go out polls

  const auto terms_file = network_config_dir(api_.state()) / "terms_acceptance.json";
  ASSERT_TRUE(base::write_file_atomic(
      terms_file, R"({"terms_version": "2025.01", "accepted_at_ms": 1, "locale": "hu",)"
                  R"( "app_version": "2.32.0"})"));
  const json audit_before = body_of(api_.get("/api/network/egress-audit"));
  api_.run(poll_remote_commands_once(api_.state(), client));
  EXPECT_EQ(answers_->count("GET", pending), 1);
  const json audit_after = body_of(api_.get("/api/network/egress-audit"));
  EXPECT_EQ(audit_after["blocked_count"], audit_before["blocked_count"]) << audit_after;
  EXPECT_EQ(audit_after["allowed_count"], audit_before["allowed_count"]) << audit_after;

  ASSERT_EQ(api_.post("/api/terms/accept", json::object()).status, 200u);
  set_network_mode("local_only");
  api_.run(poll_remote_commands_once(api_.state(), client));
  EXPECT_EQ(answers_->count("GET", pending), 1);
}

TEST(RemoteCommandLedgerTest, AClaimHoldsAcrossRunsAndRestarts) {
  base::testing::TempDir dir;
  {
    RemoteCommandLedger ledger(dir.path() / "seen.json");
    EXPECT_EQ(ledger.claim("a", "reboot", 1).outcome, ClaimOutcome::claimed);
    // An overlapping run leaves it alone while it runs.
    EXPECT_EQ(ledger.claim("a", "reboot", 2).outcome, ClaimOutcome::running);
    EXPECT_EQ(ledger.claim("b", "reboot", 2).outcome, ClaimOutcome::claimed);
    ledger.finish("a", "completed", "done", 3);
    const Claim settled = ledger.claim("a", "reboot", 4);
    EXPECT_EQ(settled.outcome, ClaimOutcome::settled);
    EXPECT_EQ(settled.previous.status, "completed");
    EXPECT_EQ(settled.previous.note, "done");
  }
  // After a restart: "a" stays done; "b" was interrupted and is reported failed, not rerun.
  RemoteCommandLedger reopened(dir.path() / "seen.json");
  EXPECT_EQ(reopened.claim("a", "reboot", 5).previous.status, "completed");
  const Claim interrupted = reopened.claim("b", "reboot", 5);
  EXPECT_EQ(interrupted.outcome, ClaimOutcome::settled);
  EXPECT_EQ(interrupted.previous.status, "failed");
  EXPECT_EQ(interrupted.previous.note, kRemoteCommandInterrupted);
}

TEST(RemoteCommandTierTest, TheTierIsTrimmedAndOnlyHetznerGetsThreeCopies) {
  const std::vector<std::pair<std::optional<std::string>, std::pair<std::string, std::string>>>
      cases = {{" hetzner_3x ", {"backup_3x", "hetzner_3x"}},
               {"backup_3x", {"backup", "cloud_2x"}},
               {std::nullopt, {"backup", "cloud_2x"}},
               {"", {"backup", "cloud_2x"}}};
  for (const auto& [given, expected] : cases) {
    const UploadTier tier = upload_tier_for(given);
    EXPECT_EQ(tier.tier, expected.first);
    EXPECT_EQ(tier.label, expected.second);
  }
}

}  // namespace
}  // namespace varmello::daemon
