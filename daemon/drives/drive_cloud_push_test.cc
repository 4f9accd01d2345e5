// A profile push and the drive backups it starts, against the loopback stand-in of the cloud
// service, signed in through a real OpenID Connect provider.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "daemon/drives/drive_cloud_test_fixture.h"
#include "daemon/drives/drive_push_backups.h"
#include "profile/cloud_document.h"
#include "profile/cloud_requests.h"
#include "profile/profile_paths.h"
#include "profile/profile_store.h"
#include "vault/superapp/snapshot_records.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using drive_cloud_testing::DriveCloudTest;
using nlohmann::json;
using testing::json_of;
using varmello::testing::CloudStandin;

// The account's profile file, written fresh with cloud sync on at `cloud`; its path, or an empty
// one when it could not be written.
fs::path cloud_synced_profile(AppState& state, const CloudStandin& cloud, const std::string& sub) {
  const fs::path path =
      profile::profile_file_path_for(profile::profile_config_dir(state.workspaces_dir), sub);
  auto document = profile::VuradProfileConfig::fresh();
  document.sync_mask.cloud_sync_enabled = true;
  document.cloud_endpoint_url = cloud.profile_url();
  if (!profile::save_profile_file(path, document)) return {};
  return path;
}

TEST_F(DriveCloudTest, TheProfileIsWrittenOnlyOverTheCopyThisMachineLastSaw) {
  const std::string token = sign_in();
  ASSERT_FALSE(token.empty());
  const std::string sub = run(api_.state().auth->status()).user->sub;
  const fs::path profile_path = cloud_synced_profile(api_.state(), cloud_, sub);
  ASSERT_FALSE(profile_path.empty());
  const std::string id = backed_up_drive();
  const auto profile_puts = [&] {
    std::vector<CloudStandin::RecordedRequest> puts;
    for (auto& sent : cloud_.requests()) {
      if (sent.method == "PUT" && sent.path == CloudStandin::kProfilePath) puts.push_back(sent);
    }
    return puts;
  };

  // No copy seen yet: the write may only create one.
  ASSERT_EQ(api_.post("/api/drives/" + id + "/cloud-sync", json::object()).status, 200u);
  auto puts = profile_puts();
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].header("if-none-match"), "*");
  EXPECT_FALSE(puts[0].header("if-match"));
  EXPECT_EQ(puts[0].header("x-quendrial-zk-aead"), "qvzk1-chacha20poly1305");
  auto stored = cloud_.profile_document(token);
  ASSERT_TRUE(stored);
  EXPECT_EQ(profile::read_profile_file(profile_path)->etag, stored->etag);

  // The cloud copy is sealed and carries the drive with its cloud-governed paths.
  auto pushed = profile::parse_profile_document(stored->body);
  ASSERT_TRUE(pushed) << pushed.error();
  ASSERT_TRUE(pushed->zk_sections_envelope);
  auto opened = profile::open_profile_from_cloud(api_.state().vault, sub, *pushed);
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_TRUE(opened->sections.superapp_snapshot && opened->sections.superapp_snapshot->drives);
  const auto& drives = *opened->sections.superapp_snapshot->drives;
  const auto entry =
      std::find_if(drives.begin(), drives.end(), [&](const auto& drive) { return drive.id == id; });
  ASSERT_NE(entry, drives.end());
  EXPECT_EQ(entry->structure_entries.size(), 9u);

  // Our own etag lets the next backup replace our own copy.
  ASSERT_EQ(api_.post("/api/drives/" + id + "/cloud-sync", json::object()).status, 200u);
  puts = profile_puts();
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[1].header("if-match"), stored->etag);
  const std::string our_etag = cloud_.profile_document(token)->etag;
  EXPECT_NE(our_etag, stored->etag);

  // Another machine writes a newer copy: the backup still answers 200 but leaves it alone.
  const std::string newer = cloud_.set_profile_document(token, R"({"from":"another machine"})");
  auto synced = api_.post("/api/drives/" + id + "/cloud-sync", json::object());
  EXPECT_EQ(synced.status, 200u);
  EXPECT_EQ(profile_puts().back().header("if-match"), our_etag);
  EXPECT_EQ(cloud_.profile_document(token)->body, R"({"from":"another machine"})");
  EXPECT_EQ(cloud_.profile_document(token)->etag, newer);
  EXPECT_EQ(profile::read_profile_file(profile_path)->etag, our_etag);

  // With cloud sync off nothing is sent.
  ASSERT_TRUE(profile::update_profile_file(profile_path, [](auto& d) {
    d.sync_mask.cloud_sync_enabled = false;
    return base::ok();
  }));
  ASSERT_EQ(api_.post("/api/drives/" + id + "/cloud-sync", json::object()).status, 200u);
  EXPECT_EQ(profile_puts().size(), 3u);
}

// The cloud's answer to the profile write after a backup is read up to
// kCloudProfileWriteAnswerLimit: a longer one, from a damaged or hostile cloud, counts as a
// failed write (its etag is not taken as this machine's copy) instead of being held whole in
// memory; an answer at the limit still confirms the write. The backup answers 200 either way.
TEST_F(DriveCloudTest, AProfileWriteAnswerPastTheLimitCountsAsAFailedWrite) {
  ASSERT_FALSE(sign_in().empty());
  const fs::path profile_path =
      cloud_synced_profile(api_.state(), cloud_, run(api_.state().auth->status()).user->sub);
  ASSERT_FALSE(profile_path.empty());
  const std::string id = backed_up_drive();
  const std::string put_path(CloudStandin::kProfilePath);
  const auto sync_with_answer = [&](std::uint64_t size, std::string etag) {
    cloud_.fail_next("PUT", put_path, 200, std::string(size, 'o'), 1, {{"etag", std::move(etag)}});
    auto synced = api_.post("/api/drives/" + id + "/cloud-sync", json::object());
    EXPECT_EQ(synced.status, 200u) << synced.body.substr(0, 300);
    EXPECT_TRUE(json_of(synced)["ok"].get<bool>()) << json_of(synced)["errors"];
  };

  sync_with_answer(profile::kCloudProfileWriteAnswerLimit + 1, "\"too-long\"");
  EXPECT_EQ(cloud_.count("PUT", put_path), 1);
  EXPECT_FALSE(profile::read_profile_file(profile_path)->etag);

  sync_with_answer(profile::kCloudProfileWriteAnswerLimit, "\"fits\"");
  EXPECT_EQ(cloud_.count("PUT", put_path), 2);
  EXPECT_EQ(profile::read_profile_file(profile_path)->etag, "\"fits\"");
}

// The active profile opted in to the cloud, with `mask` over the defaults.
json cloud_profile(const CloudStandin& cloud, json mask = json::object()) {
  mask["cloud_sync_enabled"] = true;
  return {{"cloud_endpoint_url", cloud.profile_url()}, {"sync_mask", std::move(mask)}};
}

std::vector<std::string> blob_keys(const CloudStandin& cloud, const std::string& account) {
  std::vector<std::string> keys;
  for (const auto& blob : cloud.blobs(account)) keys.push_back(blob.key);
  return keys;
}

TEST_F(DriveCloudTest, AProfilePushBacksUpTheDrivesInABackupModeAfterTheUpload) {
  const std::string token = sign_in();
  ASSERT_FALSE(token.empty());
  backed_up_drive();
  // Structure only as a whole, one file rule in a backup mode: backed up, that file alone.
  const std::string ruled = scan(api_, make_drive("ruled"), "Ruled")["summary"]["id"];
  ASSERT_EQ(api_.put("/api/drives/" + ruled + "/sharing",
                     {{"share_policy", {{"cloud_sync_mode", "structure_only"}}}})
                .status,
            200u);
  ASSERT_EQ(api_.put("/api/drives/" + ruled + "/file-rule",
                     {{"rel_path", "docs/b.txt"}, {"mode", "backup_3x"}})
                .status,
            200u);
  // Left in its default mode: not uploaded.
  scan(api_, make_drive("plain"), "Plain");
  ASSERT_EQ(api_.put("/api/profile/config", cloud_profile(cloud_)).status, 200u);

  auto pushed = api_.post("/api/profile/cloud/push", json::object());
  ASSERT_EQ(pushed.status, 200u) << pushed.body;
  auto stored = cloud_.profile_document(token);
  ASSERT_TRUE(stored);
  EXPECT_EQ(json_of(pushed)["etag"], stored->etag);
  const std::vector<std::string> expected = {
      "Cobrelane/Disk/docs/b.txt", "Cobrelane/Disk/photos/raw/y.raw", "Cobrelane/Disk/photos/x.jpg",
      "Cobrelane/Disk/top.bin", "Cobrelane/Ruled/docs/b.txt"};
  EXPECT_EQ(blob_keys(cloud_, token), expected);
  EXPECT_EQ(cloud_.blob(token, "Cobrelane/Ruled/docs/b.txt")->tier, "hetzner_3x");

  // The profile document went first; the drives' files followed it.
  const auto requests = cloud_.requests();
  const auto is_profile_put = [](const auto& sent) {
    return sent.method == "PUT" && sent.path == CloudStandin::kProfilePath;
  };
  const auto is_file_put = [](const auto& sent) {
    return sent.method == "PUT" && sent.path == CloudStandin::kFilePath;
  };
  const auto profile_put = std::find_if(requests.begin(), requests.end(), is_profile_put);
  const auto first_file = std::find_if(requests.begin(), requests.end(), is_file_put);
  ASSERT_NE(profile_put, requests.end());
  ASSERT_NE(first_file, requests.end());
  EXPECT_LT(profile_put - requests.begin(), first_file - requests.begin());
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(), is_profile_put), 1);
}

TEST_F(DriveCloudTest, AProfilePushWithTheDrivesFlagOffBacksNothingUp) {
  const std::string token = sign_in();
  ASSERT_FALSE(token.empty());
  backed_up_drive();
  ASSERT_EQ(api_.put("/api/profile/config", cloud_profile(cloud_, {{"drives", false}})).status,
            200u);
  auto pushed = api_.post("/api/profile/cloud/push", json::object());
  ASSERT_EQ(pushed.status, 200u) << pushed.body;
  EXPECT_TRUE(cloud_.profile_document(token));
  EXPECT_EQ(cloud_.count("PUT", CloudStandin::kFilePath), 0);
}

TEST_F(DriveCloudTest, AFailingDriveBackupDoesNotFailTheProfilePush) {
  const std::string token = sign_in();
  ASSERT_FALSE(token.empty());
  backed_up_drive();
  ASSERT_EQ(api_.put("/api/profile/config", cloud_profile(cloud_)).status, 200u);
  cloud_.fail_next("PUT", std::string(CloudStandin::kFilePath), 503, "busy", 100);

  auto pushed = api_.post("/api/profile/cloud/push", json::object());
  ASSERT_EQ(pushed.status, 200u) << pushed.body;
  auto stored = cloud_.profile_document(token);
  ASSERT_TRUE(stored);
  EXPECT_EQ(json_of(pushed)["etag"], stored->etag);
  EXPECT_EQ(cloud_.count("PUT", CloudStandin::kFilePath), 4);  // every file was tried
  EXPECT_TRUE(cloud_.blobs(token).empty());
  // The push's bookkeeping ran: the stored profile carries the new etag.
  EXPECT_EQ(json_of(api_.get("/api/profile/config"))["etag"], stored->etag);
}

TEST(DrivePushBackupsTest, WhichDrivesAProfilePushBacksUp) {
  struct Case {
    std::string_view name;
    bool online;
    std::string mode;
    std::map<std::string, std::string, std::less<>> rules;
    bool backed_up;
  };
  const Case cases[] = {
      {"backup", true, "backup", {}, true},
      {"backup_3x", true, "backup_3x", {}, true},
      {"offline", false, "backup", {}, false},
      {"structure only with a backup_3x rule", true, "structure_only", {{"a", "backup_3x"}}, true},
      {"off with a backup rule", true, "off", {{"a", "off"}, {"b", "backup"}}, true},
      {"a rule with a leading blank", true, "structure_only", {{"a", " backup"}}, false},
      {"an unknown mode", true, "Backup", {}, false},
      {"a mode with blanks", true, " backup ", {}, true},  // the drive mode is trimmed
      {"no mode", true, "", {}, false},
  };
  for (const auto& [name, online, mode, rules, backed_up] : cases) {
    SCOPED_TRACE(name);
    vault::DriveSummaryDto drive;
    drive.is_online = online;
    drive.share_policy.cloud_sync_mode = mode;
    drive.share_policy.file_rules = rules;
    EXPECT_EQ(drive_backs_up_with_profile_push(drive), backed_up);
  }
}

}  // namespace
}  // namespace varmello::daemon
