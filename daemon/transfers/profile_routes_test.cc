// The routes and the watcher that keep transfer state in the profile document, without the
// cloud: smart-copy presets, job snapshots backed up, listed, forgotten and restored, the audit
// log joined with the profile's copy, and the watcher's local saves.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.h"
#include "daemon/transfers/cloud_backup_watcher.h"
#include "daemon/transfers/cloud_push.h"
#include "daemon/transfers/transfers_test_support.h"
#include "profile/profile_store.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HttpReply;
using testing::settled;
using testing::write_file;

class ProfileRoutesTest : public testing::TransfersServiceTest {
 protected:
  // The profile without an account: the service has no signed-in user.
  fs::path profile_path() const { return config_dir() / "vurad-profile.json"; }
  profile::VuradProfileConfig stored_profile() {
    auto stored = profile::read_profile_file(profile_path());
    EXPECT_TRUE(stored.has_value()) << "no profile file";
    return stored ? *stored : profile::VuradProfileConfig{};
  }
  void store_profile(const profile::VuradProfileConfig& document) {
    auto saved = profile::save_profile_file(profile_path(), document);
    ASSERT_TRUE(saved) << saved.error();
  }
  json preset(std::string id, std::string name) {
    return {
        {"id", std::move(id)}, {"name", std::move(name)}, {"mode", "copy"}, {"updated_at_ms", 1}};
  }
};

core::BrindletPreset stored_preset(std::string id, std::uint64_t time) {
  return core::BrindletPreset{.id = std::move(id), .name = "stored", .updated_at_ms = time};
}

TEST_F(ProfileRoutesTest, PresetsAreSavedMergedAndDeletedInTheProfile) {
  EXPECT_EQ(call_json("GET", "/api/brindlet/presets"), json::array());

  const std::uint64_t before = base::unix_ms();
  json generated = call_json("POST", "/api/brindlet/presets", preset("   ", "Backup"));
  EXPECT_EQ(generated["id"].get<std::string>().rfind("bl-", 0), 0u) << generated["id"];
  EXPECT_GE(generated["updated_at_ms"], before);
  EXPECT_EQ(generated["options"]["max_retries"], 1);
  EXPECT_EQ(generated["dest_dir"], "");

  call_json("POST", "/api/brindlet/presets", preset("p1", "first"));
  call_json("POST", "/api/brindlet/presets", preset("p2", "second"));
  call_json("POST", "/api/brindlet/presets", preset("p1", "first again"));
  json listed = call_json("GET", "/api/brindlet/presets");
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["id"], "p1");
  EXPECT_EQ(listed[0]["name"], "first again");
  EXPECT_EQ(stored_profile().sections.brindlet_presets.size(), 3u);

  EXPECT_EQ(call_json("DELETE", "/api/brindlet/presets/p2"), json({{"ok", true}}));
  EXPECT_EQ(call_json("DELETE", "/api/brindlet/presets/p2"), json({{"ok", false}}));
  EXPECT_EQ(call_json("GET", "/api/brindlet/presets").size(), 2u);

  EXPECT_EQ(
      call("POST", "/api/brindlet/presets", json{{"id", "x"}, {"name", "y"}, {"mode", "copy"}})
          .status,
      422u);
  json bad_mode = preset("x", "y");
  bad_mode["mode"] = "teleport";
  EXPECT_EQ(call("POST", "/api/brindlet/presets", bad_mode).status, 422u);
}

TEST_F(ProfileRoutesTest, PresetListKeepsTheThirtyNewestAndANewerStoredPreset) {
  profile::VuradProfileConfig document = profile::VuradProfileConfig::fresh();
  for (std::uint64_t i = 1; i <= 30; ++i) {
    document.sections.brindlet_presets.push_back(stored_preset("old-" + std::to_string(i), i));
  }
  // Saved on a clock ten minutes ahead: within the drift of clocks, so its time still counts.
  const std::uint64_t future = base::unix_ms() + 10 * 60'000;
  document.sections.brindlet_presets.push_back(stored_preset("ahead", future));
  store_profile(document);

  json saved = call_json("POST", "/api/brindlet/presets", preset("ahead", "mine"));
  EXPECT_EQ(saved["name"], "mine");
  EXPECT_LT(saved["updated_at_ms"], future);
  json listed = call_json("GET", "/api/brindlet/presets");
  ASSERT_EQ(listed.size(), 30u);
  EXPECT_EQ(listed[0]["id"], "ahead");
  EXPECT_EQ(listed[0]["name"], "stored") << "the preset saved on a clock ahead stays";

  call_json("POST", "/api/brindlet/presets", preset("new", "new"));
  listed = call_json("GET", "/api/brindlet/presets");
  ASSERT_EQ(listed.size(), 30u);
  EXPECT_EQ(listed[1]["id"], "new");
  for (const json& entry : listed) EXPECT_NE(entry["id"], "old-1");
  for (const json& entry : listed) EXPECT_NE(entry["id"], "old-2");
}

// A stored preset dated further ahead than clocks drift (brought in from a machine whose clock
// was set years wrong) gives way to the save: the answer and the list show what was saved.
TEST_F(ProfileRoutesTest, AStoredPresetDatedYearsAheadGivesWayToTheSave) {
  profile::VuradProfileConfig document = profile::VuradProfileConfig::fresh();
  document.sections.brindlet_presets.push_back(stored_preset("ahead", 4'102'444'800'000));
  store_profile(document);

  json saved = call_json("POST", "/api/brindlet/presets", preset("ahead", "mine"));
  EXPECT_EQ(saved["name"], "mine");
  json listed = call_json("GET", "/api/brindlet/presets");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["name"], "mine");
  EXPECT_EQ(listed[0]["updated_at_ms"], saved["updated_at_ms"]);
}

// A paused job of `open` pending items (a third of them "running" in the snapshot).
core::TransferJobCloudSnapshot open_snapshot(std::string id, int open) {
  core::TransferJobCloudSnapshot snapshot;
  snapshot.id = std::move(id);
  snapshot.dest_dir = "/dest";
  snapshot.source_summary = "/src";
  snapshot.total_files = open;
  for (int i = 0; i < open; ++i) {
    core::TransferItem item{.id = "i" + std::to_string(i),
                            .source_path = "/src/" + std::to_string(i),
                            .dest_path = "/dest/" + std::to_string(i),
                            .total_bytes = 1};
    if (i % 3 == 0) item.status = core::TransferItemStatus::running;
    snapshot.remaining_items.push_back(item);
  }
  return snapshot;
}

TEST_F(ProfileRoutesTest, BackupsAreStoredListedRestoredAndForgotten) {
  EXPECT_EQ(call_json("GET", "/api/transfers/cloud-backups"), json::array());
  EXPECT_EQ(call_json("POST", "/api/transfers/nope/cloud-backup", std::nullopt, 404)["error"],
            "Transfer job not found");

  const std::string id = restore_job(open_snapshot("job-big", 1001));
  json backup = call_json("POST", "/api/transfers/" + id + "/cloud-backup");
  EXPECT_EQ(backup["ok"], true);
  EXPECT_EQ(backup["synced_to_cloud"], false);
  EXPECT_EQ(backup["note"], kPushSyncOff);
  EXPECT_EQ(backup["snapshot"]["remaining_items"].size(), 1000u);
  EXPECT_EQ(backup["snapshot"]["remaining_truncated"], true);
  json listed = call_json("GET", "/api/transfers/cloud-backups");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], backup["snapshot"]);

  // The manager still knows the job: the restore answers it as it is.
  json known = call_json("POST", "/api/transfers/cloud-backups/" + id + "/restore");
  EXPECT_EQ(known["total_files"], 1001);
  EXPECT_EQ(call_json("POST", "/api/transfers/cloud-backups/nope/restore", std::nullopt, 404),
            json({{"ok", false},
                  {"error",
                   "A k\u00e9rt \u00e1tviteli \u00e1llapot ment\u00e9s nem "
                   "tal\u00e1lhat\u00f3."}}));

  // Forgotten by the manager, the job comes back paused from its backup.
  call_json("DELETE", "/api/transfers/" + id);
  json restored = call_json("POST", "/api/transfers/cloud-backups/" + id + "/restore");
  EXPECT_EQ(restored["status"], "paused");
  EXPECT_EQ(restored["total_files"], 1001);
  EXPECT_EQ(restored["pending_files"], 1000);
  EXPECT_EQ(restored["items_truncated"], true);
  EXPECT_EQ(restored["pause_reason"],
            "Felh\u0151 ment\u00e9sb\u0151l vissza\u00e1ll\u00edtva \u2014 Folytat\u00e1s "
            "gombbal ind\u00edthat\u00f3");
  json running = call_json("GET", "/api/transfers/" + id + "/items?status=running");
  EXPECT_EQ(running["total"], 0);

  EXPECT_EQ(call_json("DELETE", "/api/transfers/cloud-backups/" + id), json({{"ok", true}}));
  EXPECT_EQ(call_json("DELETE", "/api/transfers/cloud-backups/" + id), json({{"ok", false}}));
  EXPECT_EQ(call_json("GET", "/api/transfers/cloud-backups"), json::array());
}

// A forget that could not be written is no forget: the answer says so, and the entry is still
// listed. The profile file is made a mount point of its own, which reads as usual while the
// atomic save (a rename over it) fails.
TEST_F(ProfileRoutesTest, AForgetThatCannotBeSavedIsAnErrorNotASuccess) {
  profile::VuradProfileConfig document = profile::VuradProfileConfig::fresh();
  document.sections.transfer_states.push_back(open_snapshot("job-kept", 2));
  document.sections.brindlet_presets.push_back(stored_preset("p-kept", 5));
  store_profile(document);
  if (::geteuid() != 0 ||
      ::mount(profile_path().c_str(), profile_path().c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "cannot bind-mount the profile file here";
  }
  struct Unmount {
    fs::path file;
    ~Unmount() { ::umount2(file.c_str(), MNT_DETACH); }
  } unmount{profile_path()};

  const struct {
    const char* route;
    const char* list;
  } forgets[] = {
      {"/api/transfers/cloud-backups/job-kept", "/api/transfers/cloud-backups"},
      {"/api/brindlet/presets/p-kept", "/api/brindlet/presets"},
  };
  for (const auto& forget : forgets) {
    SCOPED_TRACE(forget.route);
    HttpReply reply = call("DELETE", forget.route);
    EXPECT_EQ(reply.status, 500u) << reply.body;
    json answer = json::parse(reply.body, nullptr, false);
    EXPECT_EQ(answer.value("ok", true), false) << reply.body;
    EXPECT_EQ(call_json("GET", forget.list).size(), 1u);
  }
}

TEST_F(ProfileRoutesTest, AuditCloudRoutesJoinTheJournalWithTheProfile) {
  // Two journal rows: a restored job cancelled, then deleted.
  const std::string id = restore_job(open_snapshot("job-a", 2));
  call_json("POST", "/api/transfers/" + id + "/cancel");
  json journal = call_json("GET", "/api/transfers/audit")["entries"];
  ASSERT_EQ(journal.size(), 1u);

  profile::VuradProfileConfig document = profile::VuradProfileConfig::fresh();
  core::TransferAuditEntry same =
      base::json::from_json<core::TransferAuditEntry>(journal[0].dump()).value();
  same.label = "stale copy in the profile";
  core::TransferAuditEntry elsewhere = same;
  elsewhere.id = "row-from-another-machine";
  elsewhere.finished_at_ms = 1;
  document.sections.transfer_audit = {same, elsewhere};
  store_profile(document);

  json joined = call_json("GET", "/api/transfers/audit/cloud");
  EXPECT_EQ(joined["cloud_count"], 2);
  EXPECT_EQ(joined["local_count"], 1);
  ASSERT_EQ(joined["entries"].size(), 2u);
  EXPECT_EQ(joined["entries"][0], journal[0]) << "the journal's row wins";
  EXPECT_EQ(joined["entries"][1]["id"], "row-from-another-machine");
  EXPECT_EQ(call_json("GET", "/api/transfers/audit/cloud?limit=0")["entries"].size(), 1u);
  EXPECT_EQ(call("GET", "/api/transfers/audit/cloud?limit=x").status, 400u);

  // The sync hands over the journal's rows and the completed jobs' snapshots.
  write_file(source_ / "a.txt", 5, 'a');
  json job = call_json("POST", "/api/transfers",
                       json{{"sources", {(source_ / "a.txt").string()}},
                            {"dest_dir", dest_.string()},
                            {"mode", "copy"}});
  EXPECT_EQ(wait_for(job["id"], settled)["status"], "completed");
  // The run writes its audit row just after it announces the end.
  EXPECT_TRUE(base::testing::eventually(
      [&] { return call_json("GET", "/api/transfers/audit")["entries"].size() == 2; }));
  json synced = call_json("POST", "/api/transfers/audit/cloud-sync");
  EXPECT_EQ(synced["ok"], true);
  EXPECT_EQ(synced["synced_to_cloud"], false);
  EXPECT_EQ(synced["note"], kPushSyncOff);
  EXPECT_EQ(synced["count"], 2);
  EXPECT_EQ(synced["snapshots_synced"], 1);
  profile::VuradProfileConfig after = stored_profile();
  ASSERT_EQ(after.sections.transfer_states.size(), 1u);
  EXPECT_EQ(after.sections.transfer_states[0].id, job["id"]);
  EXPECT_EQ(after.sections.transfer_audit.size(), 3u);
}

class WatcherTest : public ProfileRoutesTest {
 protected:
  WatcherTest() {
    BackgroundLoop watcher = transfer_cloud_backup_watcher_loop();
    watcher.gate = LoopGate::always;  // the test service runs isolated
    loops_ = std::vector<BackgroundLoop>{watcher};
  }
  bool has_snapshot(const std::string& id) {
    auto stored = profile::read_profile_file(profile_path());
    if (!stored) return false;
    for (const auto& s : stored->sections.transfer_states) {
      if (s.id == id) return true;
    }
    return false;
  }
  bool has_audit(const std::string& job_id, const std::string& status) {
    auto stored = profile::read_profile_file(profile_path());
    if (!stored) return false;
    for (const auto& row : stored->sections.transfer_audit) {
      if (row.job_id == job_id && row.status == status) return true;
    }
    return false;
  }
};

TEST_F(WatcherTest, SettledJobsAreBackedUpAsTheyAsk) {
  write_file(source_ / "a.txt", 5, 'a');
  json completed = call_json("POST", "/api/transfers",
                             json{{"sources", {(source_ / "a.txt").string()}},
                                  {"dest_dir", dest_.string()},
                                  {"mode", "copy"}});
  const std::string done = completed["id"];
  EXPECT_TRUE(base::testing::eventually([&] { return has_audit(done, "completed"); }));
  EXPECT_TRUE(has_snapshot(done)) << "a completed job is always backed up";

  // Cancelled without asking: only the audit rows.
  const std::string plain = restore_job(open_snapshot("job-plain", 2));
  call_json("POST", "/api/transfers/" + plain + "/cancel");
  EXPECT_TRUE(base::testing::eventually([&] { return has_audit(plain, "cancelled"); }));
  EXPECT_FALSE(has_snapshot(plain));

  // Cancelled with `sync_state_to_cloud`: the snapshot too.
  core::TransferJobCloudSnapshot asking = open_snapshot("job-asking", 2);
  asking.options.sync_state_to_cloud = true;
  restore_job(asking);
  call_json("POST", "/api/transfers/job-asking/cancel");
  EXPECT_TRUE(base::testing::eventually([&] { return has_snapshot("job-asking"); }));

  // A deletion pushes the newest rows; the snapshot stays.
  call_json("DELETE", "/api/transfers/" + done);
  EXPECT_TRUE(base::testing::eventually([&] { return has_audit(done, "deleted"); }));
  EXPECT_TRUE(has_snapshot(done));
}

}  // namespace
}  // namespace varmello::daemon
