#include "vault/drives/cloud_inventory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <nlohmann/json.hpp>

#include "vault/drives/drives_test_support.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;

std::string gunzip(const std::string& bytes) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char buffer[4096];
  int code = Z_OK;
  while (code == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    code = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  EXPECT_EQ(code, Z_STREAM_END);
  inflateEnd(&stream);
  return out;
}

class CloudInventoryTest : public testing::DriveTest {
 protected:
  fs::path bundle() const { return vault_dir() / kCloudInventoryBundleFileName; }

  CloudInventoryStatusDto export_bundle(VaultManager& vault, bool only_opted_in) {
    auto status = export_cloud_inventory_bundle(vault, only_opted_in, probe_of({}));
    EXPECT_TRUE(status.has_value()) << status.error();
    return status.value_or(CloudInventoryStatusDto{});
  }
  nlohmann::json document() { return nlohmann::json::parse(gunzip(read_text(bundle()))); }
};

TEST_F(CloudInventoryTest, StatusBeforeAnyExport) {
  VaultManager vault = open_vault();
  auto status = cloud_inventory_status(vault);
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(status->free_quota_bytes, 104'857'600u);
  EXPECT_EQ(status->estimated_bundle_bytes, 0u);
  EXPECT_EQ(status->last_exported_ms, 0u);
  EXPECT_TRUE(status->within_free_quota);
  EXPECT_EQ(status->exported_bundle_path, bundle().string());
  EXPECT_EQ(status->total_drive_count, 0u);
  EXPECT_FALSE(status->credit_ledger_url.empty());
  EXPECT_FALSE(status->portal_url.empty());
}

TEST_F(CloudInventoryTest, BundleIsGzipOfSortedCompactJson) {
  VaultManager vault = open_vault();
  const CloudInventoryStatusDto empty = export_bundle(vault, false);
  const std::string compressed = read_text(bundle());
  ASSERT_GE(compressed.size(), 10u);
  // gzip magic, deflate, no flags, time 0, operating system 255.
  EXPECT_EQ(compressed.substr(0, 8), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8));
  EXPECT_EQ(static_cast<unsigned char>(compressed[9]), 255);
  EXPECT_EQ(gunzip(compressed),
            R"({"drives":[],"exported_at_ms":)" + std::to_string(testing::kStartMs) +
                R"(,"free_quota_bytes":104857600,"schema":"quendrial-drive-inventory.v1"})");
  EXPECT_EQ(empty.estimated_bundle_bytes, compressed.size());
  EXPECT_GT(empty.last_exported_ms, 0u);

  add_drive_row(vault, "OPTED", "", "h", "{}", 20, 1);
  add_drive_row(vault, "PLAIN", "", "h", "{}", 10, 0);
  add_entry(vault, "OPTED", "a.jpg", 3, "ha");
  const CloudInventoryStatusDto all = export_bundle(vault, false);
  EXPECT_EQ(all.total_drive_count, 2u);
  EXPECT_EQ(all.opted_in_drive_count, 1u);
  const std::string text = gunzip(read_text(bundle()));
  const nlohmann::json doc = nlohmann::json::parse(text);
  ASSERT_EQ(doc["drives"].size(), 2u);
  EXPECT_EQ(doc["drives"][0]["summary"]["id"], "OPTED");
  EXPECT_EQ(doc["drives"][0]["largest_files"][0]["rel_path"], "a.jpg");
  // Every object's keys in ascending order: the summary's first key is "available_bytes".
  EXPECT_NE(text.find(R"({"change_events":[],"largest_files":[)"), std::string::npos);
  EXPECT_NE(text.find(R"("summary":{"available_bytes":0,"bus_type":"")"), std::string::npos);

  export_bundle(vault, true);
  ASSERT_EQ(document()["drives"].size(), 1u);
  EXPECT_EQ(document()["drives"][0]["summary"]["id"], "OPTED");
  exec(vault, "UPDATE drives SET cloud_sync_opt_in = 0");
  export_bundle(vault, true);
  EXPECT_TRUE(document()["drives"].empty());
}

// The bundle is replaced whole: a new file renamed over the old one (a new inode), never
// rewritten in place, and a failed write leaves no temporary file behind.
TEST_F(CloudInventoryTest, BundleIsReplacedThroughARenamedTemporaryFile) {
  VaultManager vault = open_vault();
  export_bundle(vault, false);
  const auto inode = [&] {
    struct stat status {};
    EXPECT_EQ(stat(bundle().c_str(), &status), 0);
    return status.st_ino;
  };
  const ino_t first = inode();
  const std::string before = read_text(bundle());
  export_bundle(vault, false);
  EXPECT_NE(inode(), first);

  fs::remove(bundle());
  fs::create_directories(bundle() / "in-the-way");
  EXPECT_FALSE(export_cloud_inventory_bundle(vault, false, probe_of({})).has_value());
  EXPECT_TRUE(fs::exists(bundle() / "in-the-way"));
  for (const auto& entry : fs::directory_iterator(vault_dir())) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

TEST(GzipTest, QuotaBoundaryAndRoundTrip) {
  const std::string text(100'000, 'a');
  auto compressed = gzip_compress(text);
  ASSERT_TRUE(compressed.has_value()) << compressed.error();
  EXPECT_EQ(gunzip(*compressed), text);
  EXPECT_LT(compressed->size(), text.size());
}

}  // namespace
}  // namespace varmello::vault
