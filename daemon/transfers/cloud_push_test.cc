// The transfer state push against the loopback stand-in of the cloud service, signed in at a
// real OpenID Connect provider: the local merge, the read of the cloud's sealed copy, the merge
// of only the new entries into it, and the write with "If-Match" that never overwrites a newer
// cloud copy.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "auth/egress_guard.h"
#include "auth/service.h"
#include "base/json.h"
#include "daemon/transfers/cloud_push.h"
#include "daemon/transfers/transfers_test_support.h"
#include "profile/cloud_document.h"
#include "profile/cloud_requests.h"
#include "profile/profile_paths.h"
#include "profile/profile_store.h"
#include "testing/cloud_standin.h"
#include "testing/oidc_provider.h"
#include "testing/test_browser.h"
#include "vault/superapp/snapshot_records.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using varmello::testing::CloudStandin;
using varmello::testing::OidcProvider;

constexpr std::string_view kAccount = "user-1";  // the provider's first user

class CloudPushTest : public testing::TransfersServiceTest {
 protected:
  // The route's own push only: the backup watcher pushes as well when a restored job settles,
  // at a moment of its own, which would put writes of its own among the ones counted here.
  CloudPushTest() { loops_ = std::vector<BackgroundLoop>{}; }

  static void SetUpTestSuite() { provider_ = OidcProvider::start(skip_reason_).release(); }
  static void TearDownTestSuite() {
    delete provider_;
    provider_ = nullptr;
  }

  // Signs the service in as "user-1"; the stand-in knows the account by its access token.
  // Without a provider it marks the test skipped, which ends only this function: callers
  // return when IsSkipped() (SIGN_IN_OR_RETURN).
  void sign_in() {
    if (!provider_) GTEST_SKIP() << "no OpenID Connect provider: " << skip_reason_;
    vault::QuendrialAuthConfig config;
    config.issuer_url = provider_->issuer();
    config.client_id = OidcProvider::kClientId;
    config.allow_insecure_http_issuer = true;
    auto saved = service_->run(state().auth->update_config(config));
    ASSERT_TRUE(saved) << saved.error();
    auto started = service_->run(
        state().auth->start_login_with_options(std::nullopt, std::string("copy_only")));
    ASSERT_TRUE(started) << started.error();
    varmello::testing::TestBrowser browser;
    auto visit = browser.visit(started->auth_url);
    ASSERT_EQ(visit.status, 200) << visit.failure << visit.body;
    auto token = service_->run(state().auth->access_token());
    ASSERT_TRUE(token) << token.error();
    cloud_account_ = token->reveal();
  }

  fs::path profile_path() const {
    return profile::profile_file_path_for(config_dir(), std::string(kAccount));
  }
  void store_profile(std::string endpoint, bool sync_enabled) {
    profile::VuradProfileConfig document = profile::VuradProfileConfig::fresh();
    document.cloud_endpoint_url = std::move(endpoint);
    document.sync_mask.cloud_sync_enabled = sync_enabled;
    auto saved = profile::save_profile_file(profile_path(), document);
    ASSERT_TRUE(saved) << saved.error();
  }
  profile::VuradProfileConfig local_profile() {
    return profile::read_profile_file(profile_path()).value_or(profile::VuradProfileConfig{});
  }

  // Another machine's write of the cloud copy, sealed for `sealed_for`, holding `state_ids`.
  std::string write_cloud_copy(const std::vector<std::string>& state_ids,
                               std::string_view sealed_for = kAccount,
                               std::uint64_t stamped_ms = 5) {
    profile::VuradProfileConfig document = profile::VuradProfileConfig::fresh();
    for (const std::string& id : state_ids) {
      document.sections.transfer_states.push_back(
          core::TransferJobCloudSnapshot{.id = id, .updated_at_ms = stamped_ms});
    }
    auto sealed = profile::seal_profile_for_cloud(state().vault, sealed_for, document);
    EXPECT_TRUE(sealed) << sealed.error();
    return cloud_.set_profile_document(cloud_account_, base::json::to_json(*sealed));
  }
  // The snapshot ids of the cloud copy, opened with the account's key.
  std::set<std::string> cloud_state_ids() {
    auto stored = cloud_.profile_document(cloud_account_);
    if (!stored) return {};
    auto parsed = profile::parse_profile_document(stored->body);
    EXPECT_TRUE(parsed) << parsed.error();
    EXPECT_TRUE(parsed->zk_sections_envelope.has_value()) << "the cloud copy is sealed";
    EXPECT_TRUE(parsed->sections.transfer_states.empty()) << "nothing travels in the clear";
    auto opened = profile::open_profile_from_cloud(state().vault, kAccount, std::move(*parsed));
    EXPECT_TRUE(opened) << opened.error();
    std::set<std::string> ids;
    for (const auto& s : opened->sections.transfer_states) ids.insert(s.id);
    return ids;
  }
  json backup(const std::string& id) {
    return call_json("POST", "/api/transfers/" + id + "/cloud-backup");
  }
  std::vector<CloudStandin::RecordedRequest> profile_requests(std::string_view method) {
    std::vector<CloudStandin::RecordedRequest> matching;
    for (auto& request : cloud_.requests()) {
      if (request.method == method && request.path == CloudStandin::kProfilePath) {
        matching.push_back(request);
      }
    }
    return matching;
  }
  std::string restore_paused(std::string id) {
    return restore_job(core::TransferJobCloudSnapshot{.id = std::move(id), .dest_dir = "/d"});
  }

  static OidcProvider* provider_;
  static std::string skip_reason_;
  CloudStandin cloud_{CloudStandin::TokenCheck::token_is_account};
  std::string cloud_account_;
};

OidcProvider* CloudPushTest::provider_ = nullptr;
std::string CloudPushTest::skip_reason_;

// A skip or fatal failure inside sign_in() leaves only the helper; the test body ends here too.
#define SIGN_IN_OR_RETURN()                       \
  do {                                            \
    sign_in();                                    \
    if (IsSkipped() || HasFatalFailure()) return; \
  } while (false)

TEST_F(CloudPushTest, StateIsMergedIntoTheSealedCloudCopyAndANewerCopyIsNeverOverwritten) {
  SIGN_IN_OR_RETURN();
  store_profile(cloud_.profile_url(), true);
  const std::string first = restore_paused("job-1");

  // No cloud copy yet: the local document becomes it, written without If-Match.
  json answer = backup(first);
  EXPECT_EQ(answer["synced_to_cloud"], true) << answer;
  EXPECT_EQ(answer["note"], kPushSynced);
  auto puts = profile_requests("PUT");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_FALSE(puts[0].header("if-match"));
  EXPECT_EQ(puts[0].header("x-quendrial-zk-aead"), "qvzk1-chacha20poly1305");
  EXPECT_EQ(puts[0].header("content-type"), "application/json");
  EXPECT_EQ(puts[0].header("authorization"), "Bearer " + cloud_account_);
  EXPECT_EQ(cloud_state_ids(), (std::set<std::string>{"job-1"}));
  EXPECT_EQ(local_profile().etag, cloud_.profile_document(cloud_account_)->etag);

  // Another machine writes its copy; the next push reads it, merges only the new entry and
  // writes with the tag it read.
  const std::string theirs = write_cloud_copy({"other-job"});
  const std::string second = restore_paused("job-2");
  answer = backup(second);
  EXPECT_EQ(answer["synced_to_cloud"], true) << answer;
  puts = profile_requests("PUT");
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[1].header("if-match"), theirs);
  EXPECT_EQ(cloud_state_ids(), (std::set<std::string>{"other-job", "job-2"}));
  std::set<std::string> local_ids;
  for (const auto& s : local_profile().sections.transfer_states) local_ids.insert(s.id);
  EXPECT_EQ(local_ids, (std::set<std::string>{"job-1", "job-2"}))
      << "the cloud's entries are not copied into the local file";

  // A newer copy lands while the read fails: the write carries the local tag, the cloud
  // refuses it, and its copy stays as it is.
  write_cloud_copy({"newest-elsewhere"});
  const std::string newest_body = cloud_.profile_document(cloud_account_)->body;
  cloud_.fail_next("GET", std::string(CloudStandin::kProfilePath), 503);
  answer = backup(second);
  EXPECT_EQ(answer["synced_to_cloud"], false);
  EXPECT_EQ(answer["note"], "Helyileg mentve, felh\u0151 v\u00e1lasz: 412 Precondition Failed");
  puts = profile_requests("PUT");
  ASSERT_EQ(puts.size(), 3u);
  EXPECT_EQ(puts[2].header("if-match"), local_profile().etag);
  EXPECT_EQ(cloud_.profile_document(cloud_account_)->body, newest_body);
  EXPECT_EQ(local_profile().sections.transfer_states.size(), 2u) << "still saved locally";
}

// A cloud copy written by a machine whose clock ran years ahead (or that stamps the largest
// value) holds this job's record with that time: the record this machine pushes of the job
// replaces it all the same, instead of losing to it at every push for good. The other
// machine's records of other jobs stay as they are.
TEST_F(CloudPushTest, AJobRecordDatedFarAheadInTheCloudCopyGivesWayToThisMachinesRecord) {
  SIGN_IN_OR_RETURN();
  store_profile(cloud_.profile_url(), true);
  int round = 0;
  for (std::uint64_t stamp : {std::uint64_t{4'102'444'800'000}, ~std::uint64_t{0}}) {
    SCOPED_TRACE(stamp);
    const std::string job = "job-" + std::to_string(++round);
    write_cloud_copy({job, "other-job"}, kAccount, stamp);
    restore_paused(job);
    json answer = backup(job);
    EXPECT_EQ(answer["synced_to_cloud"], true) << answer;

    auto stored = cloud_.profile_document(cloud_account_);
    ASSERT_TRUE(stored);
    auto opened = profile::open_profile_from_cloud(
        state().vault, kAccount, profile::parse_profile_document(stored->body).value());
    ASSERT_TRUE(opened) << opened.error();
    std::map<std::string, std::uint64_t> stamps;
    for (const auto& s : opened->sections.transfer_states) stamps[s.id] = s.updated_at_ms;
    ASSERT_EQ(stamps.size(), 2u);
    EXPECT_EQ(stamps[job], answer["snapshot"]["updated_at_ms"].get<std::uint64_t>());
    EXPECT_EQ(stamps["other-job"], stamp);
  }
}

// With no cloud copy to merge into, the local document is the base of the first copy: it
// carries only what the sync mask lets leave the machine, never the masked sections nor the
// snapshot tables the stored document keeps for every module.
TEST_F(CloudPushTest, TheFirstCopyCarriesOnlyWhatTheMaskLetsLeave) {
  SIGN_IN_OR_RETURN();
  profile::VuradProfileConfig document = profile::VuradProfileConfig::fresh();
  document.cloud_endpoint_url = cloud_.profile_url();
  document.sync_mask.cloud_sync_enabled = true;
  document.sync_mask.hotlist = false;
  document.sync_mask.general = false;
  document.sync_mask.notes = false;
  document.sections.general.theme = "private-theme";
  document.sections.hotlist = {{"local:///home/me/private", "Private"}};
  auto& snapshot = document.sections.superapp_snapshot.emplace();
  snapshot.notes.emplace();
  snapshot.clipboard_items.emplace();
  snapshot.projects.emplace();
  ASSERT_TRUE(profile::save_profile_file(profile_path(), document));

  json answer = backup(restore_paused("job-1"));
  ASSERT_EQ(answer["synced_to_cloud"], true) << answer;
  auto stored = cloud_.profile_document(cloud_account_);
  ASSERT_TRUE(stored);
  auto parsed = profile::parse_profile_document(stored->body);
  ASSERT_TRUE(parsed) << parsed.error();
  auto opened = profile::open_profile_from_cloud(state().vault, kAccount, std::move(*parsed));
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(opened->sections.hotlist.empty());
  EXPECT_EQ(opened->sections.general.theme, "light");
  ASSERT_TRUE(opened->sections.superapp_snapshot);
  EXPECT_FALSE(opened->sections.superapp_snapshot->notes);
  EXPECT_FALSE(opened->sections.superapp_snapshot->clipboard_items);
  EXPECT_TRUE(opened->sections.superapp_snapshot->projects);
  ASSERT_EQ(opened->sections.transfer_states.size(), 1u);

  auto local = local_profile();
  EXPECT_EQ(local.sections.hotlist.size(), 1u) << "the stored document keeps what it had";
  EXPECT_EQ(local.sections.general.theme, "private-theme");
}

TEST_F(CloudPushTest, CopySealedWithAnotherKeyIsLeftUntouched) {
  SIGN_IN_OR_RETURN();
  store_profile(cloud_.profile_url(), true);
  write_cloud_copy({"other-job"}, "someone-else");
  const std::string body = cloud_.profile_document(cloud_account_)->body;
  json answer = backup(restore_paused("job-1"));
  EXPECT_EQ(answer["synced_to_cloud"], false);
  const std::string note = answer["note"];
  EXPECT_EQ(note.rfind("Zero-Knowledge v\u00e9delem: nem siker\u00fclt visszafejteni a "
                       "felh\u0151s \u00e1tviteli el\u0151zm\u00e9nyt (",
                       0),
            0u)
      << note;
  EXPECT_TRUE(profile_requests("PUT").empty());
  EXPECT_EQ(cloud_.profile_document(cloud_account_)->body, body);
  EXPECT_EQ(local_profile().sections.transfer_states.size(), 1u);
}

// The cloud copy is read up to the cloud profile answer limit: a longer answer, from a damaged or
// hostile store, is not held whole in memory but taken as a copy that could not be read, so the
// push goes on from the local document and its tag; a copy at the limit is still read and merged
// into.
TEST_F(CloudPushTest, ACloudCopyPastTheReadLimitIsTakenAsUnreadable) {
  SIGN_IN_OR_RETURN();
  store_profile(cloud_.profile_url(), true);
  const auto pad_cloud_copy_to = [&](std::uint64_t size) {
    const std::string sealed = cloud_.profile_document(cloud_account_)->body;
    std::string body = sealed.substr(0, sealed.rfind('}')) + R"(,"pad":")";
    const std::string end = "\"}";
    body.append(size - body.size() - end.size(), 'x');
    cloud_.set_profile_document(cloud_account_, body + end);
  };

  write_cloud_copy({"other-job"});
  pad_cloud_copy_to(profile::kCloudProfileAnswerLimit);
  EXPECT_EQ(backup(restore_paused("job-1"))["synced_to_cloud"], true);
  EXPECT_EQ(cloud_state_ids(), (std::set<std::string>{"job-1", "other-job"}));

  // Unread, the copy gives no tag: the write carries the local file's tag, which the cloud's
  // newer copy no longer has, so it is refused and the copy stays as it was.
  write_cloud_copy({"other-job"});
  pad_cloud_copy_to(profile::kCloudProfileAnswerLimit + 1);
  const std::string padded = cloud_.profile_document(cloud_account_)->body;
  const json answer = backup(restore_paused("job-2"));
  EXPECT_EQ(answer["synced_to_cloud"], false);
  EXPECT_EQ(answer["note"], "Helyileg mentve, felh\u0151 v\u00e1lasz: 412 Precondition Failed");
  EXPECT_TRUE(cloud_.profile_document(cloud_account_)->body == padded);
  std::set<std::string> local;
  for (const auto& kept : local_profile().sections.transfer_states) local.insert(kept.id);
  EXPECT_EQ(local, (std::set<std::string>{"job-1", "job-2"}));
}

// A copy whose sections are in the clear was written by none of the account's machines: it is
// not merged into, sealed and sent on as the account's own.
TEST_F(CloudPushTest, CopyInTheClearIsLeftUntouched) {
  SIGN_IN_OR_RETURN();
  store_profile(cloud_.profile_url(), true);
  profile::VuradProfileConfig plain = profile::VuradProfileConfig::fresh();
  plain.sections.transfer_states.push_back(
      core::TransferJobCloudSnapshot{.id = "planted-job", .updated_at_ms = 5});
  plain.sections.hotlist.push_back({"local:///planted", "planted"});
  cloud_.set_profile_document(cloud_account_, base::json::to_json(plain));
  const std::string body = cloud_.profile_document(cloud_account_)->body;
  json answer = backup(restore_paused("job-1"));
  EXPECT_EQ(answer["synced_to_cloud"], false);
  const std::string note = answer["note"];
  EXPECT_EQ(note,
            "Zero-Knowledge v\u00e9delem: nem siker\u00fclt visszafejteni a felh\u0151s "
            "\u00e1tviteli el\u0151zm\u00e9nyt (a felh\u0151ben t\u00e1rolt m\u00e1solat nem "
            "titkos\u00edtott)");
  EXPECT_TRUE(profile_requests("PUT").empty());
  EXPECT_EQ(cloud_.profile_document(cloud_account_)->body, body);
  EXPECT_EQ(local_profile().sections.transfer_states.size(), 1u);
}

TEST_F(CloudPushTest, PushStaysLocalWhenItMayNotReachTheCloud) {
  // Not signed in: the profile without an account is the active one.
  const fs::path path = config_dir() / "vurad-profile.json";
  struct Case {
    std::string endpoint;
    bool sync_enabled;
    std::string note;
  };
  const std::vector<Case> cases = {
      {cloud_.profile_url(), false, std::string(kPushSyncOff)},
      {cloud_.profile_url(), true, std::string(kPushSignedOut)},
      {"ftp://cloud.example/api", true,
       "Helyileg mentve (Csak HTTPS (vagy localhost fejleszt\u0151i) v\u00e9gpont "
       "enged\u00e9lyezett: ftp://cloud.example/api)"},
  };
  const std::string id = restore_paused("job-local");
  for (const auto& [endpoint, sync_enabled, expected] : cases) {
    SCOPED_TRACE(endpoint);
    profile::VuradProfileConfig document = profile::VuradProfileConfig::fresh();
    document.cloud_endpoint_url = endpoint;
    document.sync_mask.cloud_sync_enabled = sync_enabled;
    ASSERT_TRUE(profile::save_profile_file(path, document));
    json answer = backup(id);
    EXPECT_EQ(answer["synced_to_cloud"], false);
    EXPECT_EQ(answer["note"], expected);
    auto stored = profile::read_profile_file(path);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->sections.transfer_states.size(), 1u);
    EXPECT_EQ(stored->sections.transfer_states[0].id, id);
  }
  EXPECT_TRUE(cloud_.requests().empty());
}

// The local-only network mode, in force before the service starts.
class LocalOnlyCloudPushTest : public CloudPushTest {
 protected:
  LocalOnlyCloudPushTest() { setenv("VARMELLO_NETWORK_MODE", "local_only", 1); }
  ~LocalOnlyCloudPushTest() override { unsetenv("VARMELLO_NETWORK_MODE"); }
};

TEST_F(LocalOnlyCloudPushTest, NothingLeavesForAPublicHost) {
  SIGN_IN_OR_RETURN();  // the provider is on loopback, which the mode lets through
  store_profile("https://cloud.quendrial.example/api/v1/vurad-sync", true);
  const std::string id = restore_paused("job-1");
  json answer = backup(id);
  EXPECT_EQ(answer["synced_to_cloud"], false);
  const std::string note = answer["note"];
  EXPECT_EQ(note.rfind("Helyileg mentve, h\u00e1l\u00f3zati hiba: ", 0), 0u) << note;
  EXPECT_NE(note.find("Offline / Air-Gapped"), std::string::npos) << note;
  auth::EgressAuditLog refusals = state().egress_audit->snapshot();
  ASSERT_EQ(refusals.total_blocked, 2u) << "the read and the write";
  for (const auth::EgressBlockedEvent& event : refusals.recent) {
    EXPECT_EQ(event.service, kTransferPushService);
    EXPECT_NE(event.target.find("cloud.quendrial.example"), std::string::npos) << event.target;
  }
  EXPECT_EQ(local_profile().sections.transfer_states.size(), 1u) << "saved locally";

  // A loopback cloud is reachable in the same mode.
  store_profile(cloud_.profile_url(), true);
  EXPECT_EQ(backup(id)["synced_to_cloud"], true);
  EXPECT_EQ(state().egress_audit->snapshot().total_blocked, 2u);
}

}  // namespace
}  // namespace varmello::daemon
