// The catalog, volumes, device directory and cloud inventory routes against a real vault.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/file_io.h"
#include "daemon/drives/drives_test_support.h"
#include "daemon/drives/volume_entries.h"
#include "vault/cloud_connections/cloud_connections.h"
#include "vault/db/sqlite.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::error_of;
using testing::json_of;

class InventoryRoutesTest : public testing::DrivesTest {
 protected:
  testing::RouteHarness api_{dir_.path() / "config"};
};

// Zeroes the leaf pages of the table or index `object` in the closed database `file`.
void damage_leaf_pages(const fs::path& file, std::string_view object) {
  std::vector<std::int64_t> pages;
  std::int64_t page_size = 0;
  {
    auto connection = vault::db::Connection::open(file);
    ASSERT_TRUE(connection.has_value()) << connection.error();
    page_size = connection->query_int64("PRAGMA page_size").value();
    auto listed = connection->prepare(
        "SELECT pageno FROM dbstat WHERE name = ?1 AND pagetype = 'leaf' ORDER BY pageno");
    ASSERT_TRUE(listed.has_value()) << listed.error();
    ASSERT_TRUE(listed->bind_all(object));
    while (listed->step().value()) pages.push_back(listed->column_int64(0).value());
  }
  ASSERT_FALSE(pages.empty()) << object;
  std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
  const std::string zeros(static_cast<std::size_t>(page_size), '\0');
  for (std::int64_t page : pages) {
    out.seekp((page - 1) * page_size);
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  out.close();
  ASSERT_FALSE(out.fail()) << file;
}

// A damaged page under the search's walk is found when the service starts: the catalog is set
// aside and its rows copied into a new one, whose index is whole again, so the search answers in
// full and the start's notice tells what happened.
TEST_F(InventoryRoutesTest, ADamagedCatalogPageIsFoundAtStartAndTheSearchAnswersInFull) {
  const fs::path config = dir_.path() / "damaged";
  const fs::path root = make_drive("Archive");
  {
    testing::RouteHarness api(config);
    ASSERT_EQ(api.post("/api/catalog/scan", {{"uri", root.string()}}).status, 200u);
    ASSERT_EQ(json_of(api.get("/api/catalog/search?q=photo")).size(), 4u);
  }
  damage_leaf_pages(DaemonConfig::under(config).vault_dir / "catalog.db",
                    "idx_entries_search_walk");
  testing::RouteHarness api(config);
  auto answer = api.get("/api/catalog/search?q=photo");
  ASSERT_EQ(answer.status, 200u) << answer.body;
  EXPECT_EQ(json_of(answer).size(), 4u) << answer.body;
  const auto health = json_of(api.get("/api/health"));
  ASSERT_TRUE(health.contains("notices")) << health.dump();
  EXPECT_EQ(health["notices"][0]["kind"], "catalog_damaged") << health.dump();
}

TEST_F(InventoryRoutesTest, CatalogScanVolumesAndSearch) {
  const fs::path root = make_drive("Archive");
  ASSERT_TRUE(base::write_file(root / "docs" / "PHOTO-index.txt", "index"));
  auto first = api_.post("/api/catalog/scan", {{"uri", root.string()}});
  ASSERT_EQ(first.status, 200u) << first.body;
  const json summary = json_of(first);
  EXPECT_EQ(summary["label"], "Archive");
  EXPECT_EQ(summary["scanned_files"], 6);
  auto second = api_.post("/api/catalog/scan", {{"uri", "local://" + root.string()}});
  EXPECT_EQ(json_of(second)["volume_id"], summary["volume_id"]);
  EXPECT_EQ(json_of(second)["hashed_files"], 0);

  const json volumes = json_of(api_.get("/api/catalog/volumes"));
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(volumes[0]["file_count"], 6);
  EXPECT_TRUE(volumes[0]["is_online"].get<bool>());

  const json hits = json_of(api_.get("/api/catalog/search?q=photo"));
  // Name or path, ASCII case ignored: the two folders first, then the larger files first.
  std::vector<std::string> order;
  for (const auto& hit : hits) order.push_back(hit["rel_path"]);
  ASSERT_EQ(order.size(), 5u);
  EXPECT_TRUE(hits[0]["is_dir"].get<bool>() && hits[1]["is_dir"].get<bool>());
  EXPECT_EQ(std::vector<std::string>(order.begin() + 2, order.end()),
            (std::vector<std::string>{"photos/raw/y.raw", "photos/x.jpg", "docs/PHOTO-index.txt"}));
  EXPECT_EQ(hits[4]["redundancy"], "red_one_copy");
  EXPECT_EQ(json_of(api_.get("/api/catalog/search?q=%20%20")).size(), 0u);
  EXPECT_EQ(json_of(api_.get("/api/catalog/search?q=a&limit=0")).size(), 1u);
  EXPECT_EQ(api_.get("/api/catalog/search").status, 400u);

  const struct {
    std::string uri;
    std::string error;
  } refused[] = {
      {"", "Invalid URI for scan"},
      {"gopher://x", "Invalid URI for scan"},
      {"s3://bucket/x", "Catalog scan requires local:// folder"},
      {"catalog://VL-VOL-1/x", "Catalog scan requires local:// folder"},
      {(root / "top.bin").string(),
       "Scan root does not exist or is not a directory: " + (root / "top.bin").string()},
  };
  for (const auto& [uri, error] : refused) {
    SCOPED_TRACE(uri);
    auto answer = api_.post("/api/catalog/scan", {{"uri", uri}});
    EXPECT_EQ(answer.status, 400u);
    EXPECT_EQ(error_of(answer), error);
  }
  EXPECT_EQ(api_.post("/api/catalog/scan", {{"label", "x"}}).status, 422u);
}

TEST_F(InventoryRoutesTest, VolumesAddMountedCloudDrivesAfterTheLocalOnes) {
  const fs::path mounted = dir_.path() / "cloud-mount";
  fs::create_directories(mounted);
  ASSERT_TRUE(base::write_file(dir_.path() / "a-file", "x"));
  const struct {
    std::string id, name, label, dir, usage;
  } connections[] = {
      {"c1", "zeta", "  Work  ", mounted.string(), "virtual_drive"},
      {"c2", "Alpha", "   ", (dir_.path() / "a-file").string(), "both"},
      {"c3", "beta", "", (dir_.path() / "gone").string(), "both"},
      {"c4", "gamma", "", mounted.string(), "backup_only"},
  };
  for (const auto& c : connections) {
    vault::UpsertCloudConnectionReq req;
    req.id = c.id;
    req.name = c.name;
    req.provider = "s3";
    req.usage_mode = c.usage;
    ASSERT_TRUE(vault::upsert_cloud_connection(api_.state().vault, req));
    ASSERT_TRUE(vault::set_cloud_connection_mounted(api_.state().vault, c.id, true, c.dir));
    // The upsert trims the mount label; keep the stored one as the user typed it.
    auto lock = api_.state().vault.lock_database(vault::DatabaseUser::vault_core);
    ASSERT_TRUE(lock->connection().execute(
        "UPDATE cloud_connections SET mount_label = ?1 WHERE id = ?2", c.label, c.id));
  }
  const json volumes = json_of(api_.get("/api/volumes"));
  ASSERT_GE(volumes.size(), 2u);
  const json& last = volumes[volumes.size() - 1];
  const json& before = volumes[volumes.size() - 2];
  EXPECT_EQ(before["id"], "astrevina-c2");
  EXPECT_EQ(before["label"], "\u2601\uFE0F Alpha");
  EXPECT_EQ(last["id"], "astrevina-c1");
  EXPECT_EQ(last["label"], "\u2601\uFE0F   Work  ");
  EXPECT_EQ(last["kind"], "cloud_drive");
  EXPECT_EQ(last["fs_type"], "astrevina-s3");
  EXPECT_EQ(last["uri"], "local://" + mounted.string());
  for (const auto& volume : volumes) EXPECT_NE(volume["id"], "varmello-p2p-sync");  // no sync

  const auto entry = sync_folder_volume(mounted);
  EXPECT_EQ(entry.id, "varmello-p2p-sync");
  EXPECT_EQ(entry.kind, core::VolumeKind::peer_drive);
  EXPECT_TRUE(entry.fs_type.ends_with("-p2p"));
}

TEST_F(InventoryRoutesTest, DeviceDirectorySavesAndLists) {
  EXPECT_EQ(api_.get("/api/devices").body, "[]");
  auto saved =
      api_.post("/api/devices",
                {{"device_name", " Laptop "}, {"color", "blue"}, {"allowed_contact_ids", {"c1"}}});
  ASSERT_EQ(saved.status, 200u) << saved.body;
  EXPECT_EQ(json_of(saved)["color"], "#1d6fe0");
  auto edited = api_.post("/api/devices", {{"device_name", "LAPTOP"}, {"notes", ""}});
  EXPECT_EQ(json_of(edited)["id"], json_of(saved)["id"]);
  const json listed = json_of(api_.get("/api/devices"));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["device_name"], "LAPTOP");
  EXPECT_TRUE(listed[0]["allowed_contact_ids"].empty());

  auto blank = api_.post("/api/devices", {{"id", ""}, {"device_name", ""}});
  EXPECT_EQ(blank.status, 400u);
  EXPECT_EQ(error_of(blank), "Device id or device_name is required");
  EXPECT_EQ(api_.post("/api/devices", {{"id", "x"}}).status, 422u);
}

TEST_F(InventoryRoutesTest, CloudInventoryStatusAndExport) {
  const json before = json_of(api_.get("/api/cloud/inventory/status"));
  EXPECT_EQ(before["estimated_bundle_bytes"], 0);
  EXPECT_EQ(before["last_exported_ms"], 0);
  EXPECT_TRUE(before["within_free_quota"].get<bool>());
  const std::string bundle = before["exported_bundle_path"];
  EXPECT_TRUE(bundle.ends_with("cloud-inventory-bundle.json.gz"));
  EXPECT_FALSE(fs::exists(bundle));

  const std::string id = scan(api_, make_drive("disk"), "Disk")["summary"]["id"];
  auto without_body = api_.call(http::Method::post, "/api/cloud/inventory/export");
  ASSERT_EQ(without_body.status, 200u) << without_body.body;
  const json exported = json_of(without_body);
  EXPECT_EQ(exported["estimated_bundle_bytes"], fs::file_size(bundle));
  EXPECT_GT(exported["last_exported_ms"], 0);
  EXPECT_EQ(exported["total_drive_count"], json_of(api_.get("/api/drives")).size());
  EXPECT_EQ(exported["opted_in_drive_count"], 0);

  EXPECT_EQ(api_.post("/api/cloud/inventory/export", {{"only_opted_in", false}}).status, 200u);
  EXPECT_EQ(api_.call(http::Method::post, "/api/cloud/inventory/export", "",
                      {{"content-type", "text/plain"}})
                .status,
            415u);
  EXPECT_EQ(api_.post("/api/cloud/inventory/export", {{"only_opted_in", "yes"}}).status, 422u);
  (void)id;
}

}  // namespace
}  // namespace varmello::daemon
