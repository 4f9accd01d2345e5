// The drive routes against a real vault in a temporary folder: scans with their progress and
// audit, the list and detail, sharing, file rules and the effective modes of the file listing.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "daemon/core/daemon_test_support.h"
#include "daemon/drives/drives_test_support.h"
#include "vault/audit_chain.h"
#include "vault/catalog/local_scan.h"
#include "vault/drives/drive_scan.h"

namespace varmello::daemon {
namespace {

using nlohmann::json;
using testing::error_of;
using testing::json_of;

class DriveRoutesTest : public testing::DrivesTest {
 protected:
  testing::RouteHarness api_{dir_.path() / "config"};
};

TEST_F(DriveRoutesTest, ScanAnswersTheResultKeepsProgressAuditsAndListsTheDrive) {
  const auto root = make_drive("disk");
  const json result = scan(api_, root, "Photos disk");
  const std::string id = result["summary"]["id"];
  EXPECT_EQ(result["summary"]["label"], "Photos disk");
  EXPECT_EQ(result["summary"]["file_count"], 5);
  EXPECT_EQ(result["hashed_files"], 5);
  EXPECT_EQ(result["snapshot"]["added_count"], 5);
  EXPECT_TRUE(lsblk_.was_run());

  auto scans_answer = api_.get("/api/drives/scans");
  EXPECT_TRUE(scans_answer.body.starts_with(R"([{"scan_id":")")) << scans_answer.body;
  const json scans = json_of(scans_answer);
  ASSERT_EQ(scans.size(), 1u);
  EXPECT_EQ(scans[0]["drive_id"], id);
  EXPECT_EQ(scans[0]["status"], "completed");
  EXPECT_EQ(scans[0]["stage_hash"]["status"], "completed");
  EXPECT_FALSE(scans[0]["finished_at_ms"].is_null());

  auto entries = vault::list_audit_chain_filtered(api_.state().vault, 10, "drive_scanned", {});
  ASSERT_TRUE(entries && entries->size() == 1);
  EXPECT_EQ((*entries)[0].target, id);
  const json details = json::parse((*entries)[0].detail_json);
  EXPECT_EQ(details["mount_path"], root.string());
  EXPECT_EQ(details["file_count"], 5);
  EXPECT_EQ(details["bitrot_detected"], 0);

  // A second scan by id audits a null mount path and finds nothing new.
  auto again = api_.post("/api/drives/scan", {{"drive_id", id}});
  ASSERT_EQ(again.status, 200u) << again.body;
  EXPECT_EQ(json_of(again)["snapshot"]["added_count"], 0);
  entries = vault::list_audit_chain_filtered(api_.state().vault, 1, "drive_scanned", {});
  EXPECT_TRUE(json::parse((*entries)[0].detail_json)["mount_path"].is_null());
  EXPECT_EQ(json_of(api_.get("/api/drives/scans")).size(), 2u);

  const json drives = json_of(api_.get("/api/drives"));
  const auto listed =
      std::find_if(drives.begin(), drives.end(), [&](const json& d) { return d["id"] == id; });
  ASSERT_NE(listed, drives.end()) << drives.dump();
  EXPECT_TRUE((*listed)["is_online"].get<bool>());

  const json detail = json_of(api_.get("/api/drives/" + id));
  EXPECT_EQ(detail["summary"]["id"], id);
  EXPECT_EQ(detail["largest_files"][0]["rel_path"], "photos/raw/y.raw");
  EXPECT_EQ(detail["snapshots"].size(), 2u);
}

TEST_F(DriveRoutesTest, ScanAndLookupFailures) {
  const struct {
    json body;
    unsigned status;
    std::string error_start;
  } cases[] = {
      {json::object(), 400, "drive_id or mount_path is required"},
      {{{"drive_id", "DRV-NOPE"}}, 400, "Drive not found in catalog"},
      {{{"mount_path", (dir_.path() / "missing").string()}},
       400,
       "A meghajtó útvonala jelenleg nem elérhető: "},
  };
  for (const auto& [body, status, error_start] : cases) {
    SCOPED_TRACE(body.dump());
    auto answer = api_.post("/api/drives/scan", body);
    EXPECT_EQ(answer.status, status);
    EXPECT_TRUE(error_of(answer).starts_with(error_start)) << answer.body;
  }
  auto not_json =
      api_.call(http::Method::post, "/api/drives/scan", "{}", {{"content-type", "text/plain"}});
  EXPECT_EQ(not_json.status, 415u);
  auto null_device =
      api_.post("/api/drives/scan", {{"mount_path", "/x"}, {"device_name", nullptr}});
  EXPECT_EQ(null_device.status, 422u);
  EXPECT_TRUE(
      vault::list_audit_chain_filtered(api_.state().vault, 10, "drive_scanned", {})->empty());

  auto remote = api_.get("/api/drives/remote::box::DRV-1");
  EXPECT_EQ(remote.status, 404u);
  EXPECT_EQ(remote.body, R"({"ok":false,"error":"Remote drive not found"})");
  auto local = api_.get("/api/drives/DRV-UNKNOWN");
  EXPECT_EQ(local.status, 404u);
  EXPECT_EQ(error_of(local), "Drive not found");
}

TEST_F(DriveRoutesTest, ScansNeverReadTheServiceFolders) {
  // The vault folder itself, or a folder inside it: refused before a drive is registered.
  const std::filesystem::path vault_dir = api_.state().vault_dir;
  std::filesystem::create_directories(vault_dir / "inside");
  for (const auto& root : {vault_dir, vault_dir / "inside", vault_dir / "inside" / ".."}) {
    SCOPED_TRACE(root.string());
    auto answer = api_.post("/api/drives/scan", {{"mount_path", root.string()}});
    EXPECT_EQ(answer.status, 400u);
    EXPECT_EQ(error_of(answer), std::string(vault::kRefusedScanRootMessage) + root.string());
    auto catalog = api_.post("/api/catalog/scan", {{"uri", "local://" + root.string()}});
    EXPECT_EQ(catalog.status, 400u);
    EXPECT_EQ(error_of(catalog), std::string(vault::kRefusedScanRootMessage) + root.string());
  }
  EXPECT_FALSE(std::filesystem::exists(vault_dir / vault::kDriveMarkerFileName));
  EXPECT_FALSE(std::filesystem::exists(vault_dir / vault::kVolumeMarkerFileName));
  for (const auto& listed : json_of(api_.get("/api/drives"))) {
    const std::string mount = listed["last_mount_path"];
    EXPECT_FALSE(mount.starts_with(vault_dir.string())) << mount;
  }

  // A folder that holds the service's folders is scanned without them.
  const std::filesystem::path holder = dir_.path();
  make_drive("disk");
  const json result = scan(api_, holder, "Everything");
  const std::string id = result["summary"]["id"];
  const std::string own = std::filesystem::relative(vault_dir, holder).string();
  bool saw_drive_file = false;
  for (const auto& file : json_of(api_.get("/api/drives/" + id + "/files?limit=5000"))) {
    const std::string rel_path = file["rel_path"];
    EXPECT_FALSE(rel_path == own || rel_path.starts_with(own + "/")) << rel_path;
    saw_drive_file = saw_drive_file || rel_path == "disk/docs/a.txt";
  }
  EXPECT_TRUE(saw_drive_file);
  auto catalog = api_.post("/api/catalog/scan", {{"uri", "local://" + holder.string()}});
  ASSERT_EQ(catalog.status, 200u) << catalog.body;
  auto found = json_of(api_.get("/api/catalog/search?q=catalog.db"));
  for (const auto& hit : found) EXPECT_EQ(hit.dump().find(own + "/"), std::string::npos) << hit;
}

TEST_F(DriveRoutesTest, SharingNormalisesTheDriveMode) {
  const std::string id = scan(api_, make_drive("disk"), "Disk")["summary"]["id"];
  const struct {
    json policy;
    std::string mode;
    bool opt_in;
  } cases[] = {
      {{{"cloud_sync_mode", " backup "}, {"cloud_sync_opt_in", false}}, "backup", true},
      {{{"cloud_sync_mode", "Backup"}, {"cloud_sync_opt_in", false}}, "off", false},
      {{{"cloud_sync_mode", "Backup"}, {"cloud_sync_opt_in", true}}, "structure_only", true},
      {{{"cloud_sync_mode", "off"}, {"cloud_sync_opt_in", true}}, "off", false},
      {json::object(), "off", false},
  };
  for (const auto& [policy, mode, opt_in] : cases) {
    SCOPED_TRACE(policy.dump());
    auto answer = api_.put("/api/drives/" + id + "/sharing", {{"share_policy", policy}});
    ASSERT_EQ(answer.status, 200u) << answer.body;
    const json stored = json_of(answer);
    EXPECT_EQ(stored["cloud_sync_mode"], mode);
    EXPECT_EQ(stored["cloud_sync_opt_in"], opt_in);
    EXPECT_TRUE(answer.body.starts_with(R"({"own_devices":)")) << answer.body;
  }
  auto unknown = api_.put("/api/drives/DRV-NONE/sharing", {{"share_policy", json::object()}});
  EXPECT_EQ(unknown.status, 400u);
  EXPECT_EQ(error_of(unknown), "Drive not found");
  EXPECT_EQ(api_.put("/api/drives/" + id + "/sharing", json::object()).status, 422u);
}

TEST_F(DriveRoutesTest, FileRulesGiveEachPathItsEffectiveMode) {
  const std::string id = scan(api_, make_drive("disk"), "Disk")["summary"]["id"];
  ASSERT_EQ(api_.put("/api/drives/" + id + "/sharing",
                     {{"share_policy", {{"cloud_sync_mode", "backup"}}}})
                .status,
            200u);
  for (const auto& [path, mode] :
       std::initializer_list<std::pair<const char*, const char*>>{{" /photos ", "backup_3x"},
                                                                  {"photos/raw", "off"},
                                                                  {"docs/a.txt", "structure_only"},
                                                                  {"docs/b.txt", "weird"}}) {
    auto answer =
        api_.put("/api/drives/" + id + "/file-rule", {{"rel_path", path}, {"mode", mode}});
    ASSERT_EQ(answer.status, mode == std::string("weird") ? 400u : 200u) << answer.body;
  }
  // A rule stored through sharing is kept as written; it counts as "off".
  json policy = json_of(
      api_.put("/api/drives/" + id + "/file-rule", {{"rel_path", "top.bin"}, {"mode", "inherit"}}));
  EXPECT_EQ(
      policy["file_rules"],
      json({{"docs/a.txt", "structure_only"}, {"photos", "backup_3x"}, {"photos/raw", "off"}}));

  const json files = json_of(api_.get("/api/drives/" + id + "/files"));
  std::map<std::string, std::pair<json, std::string>> modes;
  for (const auto& file : files) {
    modes[file["rel_path"]] = {file["explicit_rule"], file["effective_mode"]};
  }
  const std::map<std::string, std::pair<json, std::string>> expected = {
      {"docs", {nullptr, "backup"}},
      {"docs/a.txt", {"structure_only", "structure_only"}},
      {"docs/b.txt", {nullptr, "backup"}},
      {"photos", {"backup_3x", "backup_3x"}},
      {"photos/x.jpg", {nullptr, "backup_3x"}},
      {"photos/raw", {"off", "off"}},
      {"photos/raw/y.raw", {nullptr, "off"}},
      {"top.bin", {nullptr, "backup"}},
  };
  EXPECT_EQ(modes, expected);
  // Folders first, each group by path.
  EXPECT_EQ(files[0]["rel_path"], "docs");
  EXPECT_EQ(files[3]["rel_path"], "docs/a.txt");

  // "inherit" removes the folder's own rule: its children fall back to the nearest rule above.
  ASSERT_EQ(api_.put("/api/drives/" + id + "/file-rule",
                     {{"rel_path", "photos/raw"}, {"mode", "inherit"}})
                .status,
            200u);
  const json raw = json_of(api_.get("/api/drives/" + id + "/files?q=RAW"));
  ASSERT_EQ(raw.size(), 2u);
  EXPECT_EQ(raw[1]["rel_path"], "photos/raw/y.raw");
  EXPECT_EQ(raw[1]["effective_mode"], "backup_3x");

  const struct {
    json body;
    unsigned status;
    std::string error;
  } failures[] = {
      {{{"rel_path", "///"}, {"mode", "off"}}, 400, "rel_path cannot be empty"},
      {{{"rel_path", "a"}, {"mode", " BACKUP "}},
       400,
       "Invalid file rule mode 'BACKUP': expected inherit|off|structure_only|backup|backup_3x"},
      {{{"rel_path", "a"}}, 422, ""},
  };
  for (const auto& [body, status, error] : failures) {
    SCOPED_TRACE(body.dump());
    auto answer = api_.put("/api/drives/" + id + "/file-rule", body);
    EXPECT_EQ(answer.status, status);
    if (!error.empty()) {
      EXPECT_EQ(error_of(answer), error);
    }
  }
  auto unknown = api_.put("/api/drives/DRV-NONE/file-rule", {{"rel_path", ""}, {"mode", "x"}});
  EXPECT_EQ(error_of(unknown), "rel_path cannot be empty");  // the path is checked first
  EXPECT_EQ(
      error_of(api_.put("/api/drives/DRV-NONE/file-rule", {{"rel_path", "a"}, {"mode", "off"}})),
      "Drive not found");
}

TEST_F(DriveRoutesTest, FileListingLimitsAndFilters) {
  const std::string id = scan(api_, make_drive("disk"), "Disk")["summary"]["id"];
  const struct {
    std::string query;
    std::size_t rows;
  } cases[] = {{"", 8},
               {"?limit=0", 1},
               {"?limit=100000", 8},
               {"?q=%20%20", 8},
               {"?q=PHOTOS", 4},
               {"?q=docs%2Fa.txt", 1},
               // The filter's own "_" (and "%") keep their wildcard meaning.
               {"?q=docs%2F_.txt", 2},
               {"?q=nothing", 0}};
  for (const auto& [query, rows] : cases) {
    SCOPED_TRACE(query);
    auto answer = api_.get("/api/drives/" + id + "/files" + query);
    ASSERT_EQ(answer.status, 200u) << answer.body;
    EXPECT_EQ(json_of(answer).size(), rows);
  }
  EXPECT_EQ(api_.get("/api/drives/" + id + "/files?limit=ten").status, 400u);
  auto unknown = api_.get("/api/drives/DRV-NONE/files");
  EXPECT_EQ(unknown.status, 400u);
  EXPECT_EQ(error_of(unknown), "Drive not found");
}

TEST_F(DriveRoutesTest, MetadataTrimsGivenFieldsAndKeepsAbsentOnes) {
  const std::string id = scan(api_, make_drive("disk"), "Disk")["summary"]["id"];
  auto first = api_.put("/api/drives/" + id + "/metadata",
                        {{"custom_name", " Archive "}, {"description", "old"}, {"color", "x"}});
  ASSERT_EQ(first.status, 200u) << first.body;
  auto second = api_.put("/api/drives/" + id + "/metadata",
                         {{"color", "  #ff0000  "}, {"description", nullptr}});
  const json summary = json_of(second);
  EXPECT_EQ(summary["id"], id);
  EXPECT_EQ(summary["custom_name"], "Archive");
  EXPECT_EQ(summary["description"], "old");
  EXPECT_EQ(summary["color"], "#ff0000");
  auto cleared = json_of(api_.put("/api/drives/" + id + "/metadata", {{"description", ""}}));
  EXPECT_EQ(cleared["description"], "");
  EXPECT_EQ(error_of(api_.put("/api/drives/DRV-NONE/metadata", json::object())), "Drive not found");
}

TEST_F(DriveRoutesTest, SafetyReportClampsItsLimit) {
  scan(api_, make_drive("disk"), "Disk");
  auto report = api_.get("/api/drives/safety-321");
  ASSERT_EQ(report.status, 200u) << report.body;
  EXPECT_EQ(json_of(report)["total_files"], 5);
  EXPECT_EQ(json_of(api_.get("/api/drives/safety-321?limit=0"))["items"].size(), 1u);
  EXPECT_EQ(api_.get("/api/drives/safety-321?limit=-1").status, 400u);
}

}  // namespace
}  // namespace varmello::daemon

namespace varmello::daemon {
namespace {

TEST(DriveRoutesService, ScanAndListThroughTheRealServer) {
  base::testing::TempDir dir;
  testing::LsblkOnPath lsblk(dir.path() / "bin");
  const auto root = dir.path() / "disk";
  std::filesystem::create_directories(root);
  ASSERT_TRUE(base::write_file(root / "a.txt", "a"));
  testing::InProcessService service(dir.path() / "config");
  ASSERT_TRUE(service.started()) << service.start_error();
  EXPECT_EQ(testing::http_request(service.port(), "GET", "/api/drives").status, 401u);
  const std::map<std::string, std::string> headers = {
      {"authorization", "Bearer " + service.token()}, {"content-type", "application/json"}};
  auto scanned = testing::http_request(service.port(), "POST", "/api/drives/scan", headers,
                                       json({{"mount_path", root.string()}}).dump());
  ASSERT_EQ(scanned.status, 200u) << scanned.body;
  const std::string id = json::parse(scanned.body)["summary"]["id"];
  auto listed = testing::http_request(service.port(), "GET", "/api/drives", headers);
  ASSERT_EQ(listed.status, 200u);
  EXPECT_NE(listed.body.find("\"id\":\"" + id + "\""), std::string::npos);
  EXPECT_EQ(listed.headers["content-type"], "application/json");
  service.stop();
}

}  // namespace
}  // namespace varmello::daemon
