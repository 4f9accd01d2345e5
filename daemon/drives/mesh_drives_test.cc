// The mesh drive lists: the file name rule, what a machine publishes and what it reads of the
// others, the merge into the drive list, and two identities sharing one sync folder through
// the real routes and embedded sync services.

#include "daemon/drives/mesh_drives.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "base/json.h"
#include "daemon/drives/drive_list_merge.h"
#include "daemon/drives/drives_test_support.h"
#include "sync/service/sync_service_test_support.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::json_of;

vault::DriveSummaryDto drive(std::string id, std::string last_device, bool online,
                             bool own_devices) {
  vault::DriveSummaryDto summary;
  summary.id = std::move(id);
  // Built from `summary.id` because `id` has been moved from. Deriving it from the id gives drives
  // with different ids different fingerprints, unless a test overrides them.
  summary.hardware_fingerprint = "fp-" + summary.id;
  summary.last_device_name = std::move(last_device);
  summary.is_online = online;
  summary.share_policy.own_devices = own_devices;
  return summary;
}

// Keeps the order of the list, so comparing the result checks order as well as membership.
std::vector<std::string> ids(const std::vector<vault::DriveSummaryDto>& drives) {
  std::vector<std::string> out;
  for (const auto& d : drives) out.push_back(d.id);
  return out;
}

TEST(MeshDrivesTest, FileNameRule) {
  // The underscore inside "_my laptop_" survives because trimming touches just the ends; "éé"
  // turns into "__", which trims to nothing and falls back to "device".
  const std::pair<std::string, std::string> cases[] = {
      {"   ", "device"},    {"...", "device"}, {"Fotó", "Fot"}, {"_my laptop_", "my_laptop"},
      {"Box-7a", "Box-7a"}, {"éé", "device"}};
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(sanitize_mesh_filename(name), expected);
  }
}

class MeshFilesTest : public ::testing::Test {
 protected:
  // Has to stay first: the two paths below are initialized from it, in declaration order.
  base::testing::TempDir dir_;
  fs::path sync_dir_ = dir_.path();
  // Not created by the fixture. Publishing makes it on first use, and the link test needs the name
  // to be free.
  fs::path folder_ = dir_.path() / ".quendrial-drives";
};

TEST_F(MeshFilesTest, PublishesOnlyOwnDeviceDrivesSeenHereAndWithdrawsAnEmptyList) {
  // D1, D2 and D3 each pass through a different branch of published_here: the name match ignoring
  // case, the empty device name and the online flag. D4 fails all three, and D5 is refused by its
  // policy although it is online and was last seen here.
  publish_mesh_drives(sync_dir_, "Alpha Box", "sub-1", "a@x",
                      {drive("D1", "alpha box", false, true),    // seen here last
                       drive("D2", "", false, true),             // seen nowhere yet
                       drive("D3", "beta", true, true),          // attached now
                       drive("D4", "beta", false, true),         // another machine's, offline
                       drive("D5", "alpha box", true, false)});  // not shared
  const fs::path file = folder_ / "Alpha_Box.json";
  auto text = base::read_file(file);
  ASSERT_TRUE(text) << text.error();
  // Pins the text itself, with its two-space indent and the order of the members, which parsing it
  // back would not reveal.
  EXPECT_TRUE(text->starts_with("{\n  \"device_name\": \"Alpha Box\",\n  \"os\": \"linux\","))
      << *text;
  EXPECT_FALSE(text->ends_with("\n"));
  auto read = base::json::read_json<MeshDeviceDrivesFile>(*text);
  ASSERT_TRUE(read);
  EXPECT_EQ(ids(read->drives), (std::vector<std::string>{"D1", "D2", "D3"}));
  EXPECT_EQ(read->user_sub, "sub-1");

  // The one drive is not shared, so the list to publish is empty and the file written above has to
  // go.
  publish_mesh_drives(sync_dir_, "Alpha Box", "sub-1", "a@x", {drive("D5", "", true, false)});
  EXPECT_FALSE(fs::exists(file));
  // An empty sync path returns early; the next call shows that a missing sync folder is not
  // created either.
  publish_mesh_drives("", "Alpha Box", "sub-1", "a@x", {drive("D1", "", true, true)});
  publish_mesh_drives(dir_.path() / "missing", "x", "s", "l", {drive("D1", "", true, true)});
  EXPECT_FALSE(fs::exists(dir_.path() / "missing"));
}

// A link planted in place of the lists' folder is neither written nor removed through.
TEST_F(MeshFilesTest, ALinkInPlaceOfTheListsFolderIsNotFollowed) {
  base::testing::TempDir elsewhere;
  fs::create_symlink(elsewhere.path(), folder_);
  // With a drive to share, this call takes the writing path and must stop at the link.
  publish_mesh_drives(sync_dir_, "Alpha Box", "sub-1", "a@x", {drive("D1", "", true, true)});
  EXPECT_FALSE(fs::exists(elsewhere.path() / "Alpha_Box.json"));
  const fs::path kept = elsewhere.path() / "Alpha_Box.json";
  // Carries the name the withdrawal would remove, so following the link would delete it.
  ASSERT_TRUE(base::write_file(kept, "{}"));
  // An empty list takes the removing path, which has to stop at the link just as the writing path
  // does.
  publish_mesh_drives(sync_dir_, "Alpha Box", "sub-1", "a@x", {});
  EXPECT_TRUE(fs::exists(kept));
}

TEST_F(MeshFilesTest, ReadsOtherMachinesOfTheSameAccount) {
  // The drives carry neither a last device name nor a user label, so the reader has to fill both
  // from the file. Each device gets its own label, which makes a mix-up between files visible.
  const auto publish = [&](const std::string& device, const std::string& sub) {
    publish_mesh_drives(sync_dir_, device, sub, device + "-label",
                        {drive("D-" + device, "", false, true)});
  };
  publish("me", "sub-1");
  // "me.json" and "Me.json" have to exist side by side, so this needs a case-sensitive file
  // system.
  publish("Me", "sub-1");     // differs only in case: another machine
  publish("other", "sub-2");  // another account
  publish("guest", "local");  // not signed in
  // This file and the next fail the extension test: ".x.json.tmp" has the extension ".tmp", as the
  // temporary files of publishing do.
  ASSERT_TRUE(base::write_file(folder_ / "notes.txt", "{}"));
  ASSERT_TRUE(base::write_file(folder_ / ".x.json.tmp", "{}"));
  // Valid JSON, but with none of the record's members except `device_name`.
  ASSERT_TRUE(base::write_file(folder_ / "broken.json", "{\"device_name\":\"b\"}"));
  // A folder with the right extension, dropped because it is not a regular file.
  fs::create_directories(folder_ / "sub.json");

  // Collects the drives by id and checks on the way that the gaps were filled from the file each
  // drive came with.
  const auto read = [&](const std::string& sub, std::set<std::string> online) {
    std::map<std::string, vault::DriveSummaryDto> out;
    for (auto& [file, remote] : load_remote_mesh_drives(sync_dir_, "me", sub, online)) {
      EXPECT_EQ(remote.last_device_name, file->device_name);
      EXPECT_EQ(remote.last_user_label, file->user_label);
      out[remote.id] = remote;
    }
    return out;
  };
  auto signed_in = read("sub-1", {"guest"});
  // "Me" and "guest" remain: "me" is the reader itself and "other" belongs to "sub-2".
  ASSERT_EQ(signed_in.size(), 2u);
  EXPECT_FALSE(signed_in.at("remote::Me::D-Me").is_online);
  EXPECT_TRUE(signed_in.at("remote::guest::D-guest").is_online);
  // With "local" as the reader the account test is skipped, so "other" joins "Me" and "guest".
  EXPECT_EQ(read("local", {}).size(), 3u);  // a reader not signed in reads every file
  EXPECT_TRUE(load_remote_mesh_drives("", "me", "sub-1", {}).empty());
}

TEST_F(MeshFilesTest, AFileSpeaksOnlyForItsOwnMachineAndIsBounded) {
  publish_mesh_drives(sync_dir_, "Beta Box", "sub-1", "b@x", {drive("D-b", "", false, true)});
  const auto text = base::read_file(folder_ / "Beta_Box.json");
  ASSERT_TRUE(text);
  // The same list under another machine's file name is not that machine's list.
  ASSERT_TRUE(base::write_file(folder_ / "Gamma.json", *text));
  // A file past the size bound is passed over whole.
  ASSERT_TRUE(base::write_file(folder_ / "Huge.json", ""));
  // Grows the empty file to 8388609 bytes, one past the bound, without building that much text in
  // memory.
  fs::resize_file(folder_ / "Huge.json", kMaxMeshDrivesFileBytes + 1);
  // A file with more drives than the cap keeps the first ones.
  MeshDeviceDrivesFile many{.device_name = "Many", .os = "linux", .user_sub = "sub-1"};
  // Makes 1029 drives, of which the reader should keep 1024.
  for (std::size_t i = 0; i < kMaxMeshDrivesPerFile + 5; ++i) {
    many.drives.push_back(drive("D" + std::to_string(i), "", false, true));
  }
  // The file has to stay below the byte bound, or it would be passed over whole and the cap on
  // drives would go untested.
  ASSERT_TRUE(base::write_file(folder_ / "Many.json", base::json::to_json_pretty(many)));

  // Counts by the device name inside the file. Gamma.json names "Beta Box", so accepting it would
  // raise that count to 2 instead of adding a "Gamma" entry.
  std::map<std::string, std::size_t> per_machine;
  for (const auto& [file, remote] : load_remote_mesh_drives(sync_dir_, "me", "sub-1", {})) {
    ++per_machine[file->device_name];
  }
  // Comparing the whole map also shows that no further machine contributed a drive.
  EXPECT_EQ(per_machine,
            (std::map<std::string, std::size_t>{{"Beta Box", 1}, {"Many", kMaxMeshDrivesPerFile}}));
}

TEST(DriveListMergeTest, SameDiskOfTheSameMachineMergesOtherwiseAppends) {
  // Starts offline, so that the merge with an online remote record can be seen in the flag.
  auto local = drive("L1", "Alpha", false, true);
  local.hardware_fingerprint = "fp";
  auto no_fingerprint = drive("L2", "Alpha", false, true);
  no_fingerprint.hardware_fingerprint = "";
  std::vector<vault::DriveSummaryDto> drives = {local, no_fingerprint};

  // Same fingerprint as L1 and the same machine name in another case, so it is expected to merge
  // into L1.
  auto same = drive("remote::alpha::L1", "ALPHA", true, true);
  same.hardware_fingerprint = "fp";
  same.file_count = 7;
  same.folder_count = 2;
  same.used_bytes = 99;
  // The same fingerprint on another machine must not merge into L1; it becomes an entry of its
  // own.
  auto elsewhere = same;
  elsewhere.id = "remote::beta::L1";
  elsewhere.last_device_name = "Beta";
  // Matches `elsewhere` in fingerprint and machine, so it must fold into that freshly appended
  // entry although their ids differ.
  auto twice = elsewhere;
  twice.id = "remote::beta2::L1";
  twice.is_online = false;
  // Shares machine and empty fingerprint with L2. Two empty fingerprints do not count as the same
  // disk, so it is appended.
  auto empty_fp = drive("remote::x::L2", "Alpha", true, true);
  empty_fp.hardware_fingerprint = "";
  merge_remote_drives(drives, {same, elsewhere, twice, empty_fp});

  // Four remote records add two entries: `same` went into L1 and `twice` into "remote::beta::L1".
  EXPECT_EQ(ids(drives),
            (std::vector<std::string>{"L1", "L2", "remote::beta::L1", "remote::x::L2"}));
  EXPECT_TRUE(drives[0].is_online);
  EXPECT_EQ(drives[0].file_count, 7u);
  EXPECT_EQ(drives[0].used_bytes, 99u);
  // L2 would be online here if the empty fingerprints had matched.
  EXPECT_FALSE(drives[1].is_online);
}

// Two machines of one user: each runs the routes with an embedded sync service whose folder is
// the same directory, as the folder sync would make it.
class TwoMachinesTest : public sync::test_support::ServiceSandboxTest {
 protected:
  // Both members are optional because `start` fills them during SetUp, after the fixture is
  // constructed.
  struct Machine {
    std::optional<testing::RouteHarness> api;
    std::optional<sync::SyncService> sync;
  };

  void SetUp() override {
    ServiceSandboxTest::SetUp();
    lsblk_.emplace(root() / "bin");
    shared_ = root() / "shared";
    fs::create_directories(shared_);
    // The threads have to run before `start` is called: it waits on coroutines that make progress
    // only on this context.
    for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { context_.run(); });
    start(alpha_, "alpha");
    start(beta_, "beta");
  }
  // The order matters. The services shut down while the threads still run the context, then the
  // work guard is released so that run() can return, and then the threads are joined; joining
  // first would wait forever.
  void TearDown() override {
    for (Machine* machine : {&alpha_, &beta_}) {
      if (machine->sync) run(machine->sync->shutdown());
    }
    work_.reset();
    for (auto& thread : threads_) thread.join();
    ServiceSandboxTest::TearDown();
  }

  // Blocks the calling thread until the coroutine is done, and rethrows from get() what the
  // coroutine threw. Call it from the test's thread, since on one of the context's threads it
  // would hold up the work it waits for.
  template <class T>
  T run(boost::asio::awaitable<T> work) {
    return boost::asio::co_spawn(context_, std::move(work), boost::asio::use_future).get();
  }

  // Takes its arguments by value, so the coroutine owns them while it is suspended.
  static boost::asio::awaitable<std::optional<sync::SyncService>> started(
      std::uint16_t port, sync::SyncServiceOptions options) {
    auto service = co_await sync::SyncService::start(port, std::move(options));
    co_return std::optional<sync::SyncService>(std::move(service));
  }

  // Starts the service before building the routes, whose state needs it. The two machines differ
  // in name, port and settings folder but get the same sync folder, which stands in for a
  // completed folder sync.
  void start(Machine& machine, const std::string& name) {
    std::uint16_t port = sync::test_support::unused_port();
    sync::SyncServiceOptions options = options_for(name, port);
    const sync::Environment env =
        sync::Environment::from_map({{"VARMELLO_CONFIG_DIR", settings_dir(name).native()},
                                     {"HOME", (root() / name / "home").native()},
                                     {"VARMELLO_NETWORK_MODE", "local_only"},
                                     {"VARMELLO_DEVICE_NAME", name},
                                     {"VARMELLO_SYNC_DIR", shared_.native()}});
    options.env = env;
    auto base_services = options.engine_services;
    // Wraps the earlier factory to put this machine's environment into the services it makes. The
    // factory is captured as a copy, because `options.engine_services` is overwritten here and
    // calling it from inside would call this lambda again.
    options.engine_services = [base_services, env](const fs::path& dir) {
      auto services = base_services(dir);
      services.env = env;
      return services;
    };
    machine.sync = run(started(port, std::move(options)));
    machine.api.emplace(root() / name / "config");
    // The routes get their own copy, while `machine.sync` stays with the fixture for TearDown to
    // shut down.
    machine.api->state().sync = std::make_shared<sync::SyncService>(*machine.sync);
  }

  // Holds exactly one file, which is where the `file_count` of 1 seen by the other machine comes
  // from.
  fs::path make_drive(const std::string& name) {
    const fs::path drive_root = root() / name;
    fs::create_directories(drive_root / "docs");
    EXPECT_TRUE(base::write_file(drive_root / "docs" / "a.txt", "alpha"));
    return drive_root;
  }

  fs::path shared_;
  std::optional<testing::LsblkOnPath> lsblk_;
  boost::asio::io_context context_;
  // Keeps run() from returning while the context has nothing to do, as between two requests. It is
  // built from `context_`, which therefore has to be declared before it.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{
      context_.get_executor()};
  std::vector<std::thread> threads_;
  // Declared after the context, so both machines are destroyed before it.
  Machine alpha_;
  Machine beta_;
};

TEST_F(TwoMachinesTest, ADrivePublishedByOneMachineIsARemoteDriveOnTheOther) {
  auto& alpha = *alpha_.api;
  auto& beta = *beta_.api;
  auto scanned = alpha.post("/api/drives/scan",
                            {{"mount_path", make_drive("usb").string()}, {"label", "USB"}});
  ASSERT_EQ(scanned.status, 200u) << scanned.body;
  const json summary = json_of(scanned)["summary"];
  const std::string id = summary["id"];
  EXPECT_EQ(summary["last_device_name"], "alpha");
  EXPECT_TRUE(lsblk_->was_run());
  // Not shared with own devices yet: nothing is published.
  EXPECT_FALSE(fs::exists(shared_ / ".quendrial-drives" / "alpha.json"));

  auto shared =
      alpha.put("/api/drives/" + id + "/sharing", {{"share_policy", {{"own_devices", true}}}});
  ASSERT_EQ(shared.status, 200u) << shared.body;
  // Checked right after the response, so the sharing route has to publish before it answers.
  ASSERT_TRUE(fs::exists(shared_ / ".quendrial-drives" / "alpha.json"));

  const json listed = json_of(beta.get("/api/drives"));
  // "alpha" has nothing to sanitize, so the middle part equals the device name.
  const std::string remote_id = "remote::alpha::" + id;
  const auto remote = std::find_if(listed.begin(), listed.end(),
                                   [&](const json& d) { return d["id"] == remote_id; });
  // Stops the test here when the drive is absent, because the lines below dereference the
  // iterator.
  ASSERT_NE(remote, listed.end()) << listed.dump();
  EXPECT_EQ((*remote)["last_device_name"], "alpha");
  EXPECT_EQ((*remote)["label"], "USB");
  EXPECT_FALSE((*remote)["is_online"].get<bool>());  // alpha is no online peer of beta's
  EXPECT_EQ((*remote)["file_count"], 1);

  // The remote id also has to work as a path in the detail route, where the one sighting is made
  // up from the published file.
  const json detail = json_of(beta.get("/api/drives/" + remote_id));
  EXPECT_EQ(detail["summary"]["id"], remote_id);
  ASSERT_EQ(detail["sightings"].size(), 1u);
  EXPECT_EQ(detail["sightings"][0]["id"], "remote-sighting-" + remote_id);
  EXPECT_EQ(detail["sightings"][0]["device_name"], "alpha");
  EXPECT_EQ(detail["sightings"][0]["os"], "linux");
  EXPECT_TRUE(detail["snapshots"].empty());

  // Alpha's own list never shows its own drive as remote.
  const json own = json_of(alpha.get("/api/drives"));
  for (const auto& d : own) EXPECT_FALSE(d["id"].get<std::string>().starts_with("remote::"));

  // Withdrawn: the file goes, and beta no longer lists the drive.
  ASSERT_EQ(alpha.put("/api/drives/" + id + "/sharing", {{"share_policy", json::object()}}).status,
            200u);
  // The empty policy leaves `own_devices` off, so alpha's list has become empty and its file is
  // removed.
  EXPECT_FALSE(fs::exists(shared_ / ".quendrial-drives" / "alpha.json"));
  EXPECT_EQ(beta.get("/api/drives/" + remote_id).status, 404u);
}

}  // namespace
}  // namespace varmello::daemon
