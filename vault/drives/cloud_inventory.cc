#include "vault/drives/cloud_inventory.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cstring>

#include "base/file_io.h"
#include "base/syscall.h"
#include "base/text.h"
#include "vault/drives/drive_details.h"
#include "vault/drives/drive_summaries.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

constexpr int kGzipWindowBits = 15 + 16;  // deflate with a gzip wrapper
constexpr int kGzipLevel = 6;
constexpr int kUnknownOperatingSystem = 255;

base::Error zlib_error(std::string_view what, int code) {
  return base::Error::internal("gzip " + std::string(what) + " failed (zlib " +
                               std::to_string(code) + ")");
}

}  // namespace

base::Result<std::string> gzip_compress(std::string_view bytes) {
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  int code = deflateInit2(&stream, kGzipLevel, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY);
  if (code != Z_OK) return zlib_error("init", code);
  gz_header header;
  std::memset(&header, 0, sizeof header);
  header.time = 0;
  header.os = kUnknownOperatingSystem;
  code = deflateSetHeader(&stream, &header);
  if (code != Z_OK) {
    deflateEnd(&stream);
    return zlib_error("header", code);
  }
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  code = deflate(&stream, Z_FINISH);
  const std::size_t written = stream.total_out;
  deflateEnd(&stream);
  if (code != Z_STREAM_END) return zlib_error("deflate", code);
  out.resize(written);
  return out;
}

base::Result<CloudInventoryStatusDto> cloud_inventory_status(VaultManager& vault) {
  const std::vector<DriveSummaryDto> summaries = TRY(load_all_drive_summaries(vault, "", {}));
  CloudInventoryStatusDto status;
  status.free_quota_bytes = kCloudInventoryFreeQuotaBytes;
  status.total_drive_count = summaries.size();
  for (const DriveSummaryDto& summary : summaries) {
    if (summary.cloud_sync_opt_in) ++status.opted_in_drive_count;
  }
  const std::filesystem::path bundle = vault.vault_dir() / kCloudInventoryBundleFileName;
  if (auto file = base::sys::stat(bundle)) {
    status.estimated_bundle_bytes = static_cast<std::uint64_t>(file->st_size);
    if (file->st_mtim.tv_sec >= 0) {
      status.last_exported_ms = static_cast<std::uint64_t>(file->st_mtim.tv_sec) * 1000 +
                                static_cast<std::uint64_t>(file->st_mtim.tv_nsec) / 1'000'000;
    }
  }
  status.exported_bundle_path = base::path_to_text(bundle);
  status.within_free_quota = status.estimated_bundle_bytes <= kCloudInventoryFreeQuotaBytes;
  status.credit_ledger_url = std::string(kCreditLedgerUrl);
  status.portal_url = std::string(kPortalUrl);
  return status;
}

base::Result<CloudInventoryStatusDto> export_cloud_inventory_bundle(VaultManager& vault,
                                                                    bool only_opted_in) {
  return export_cloud_inventory_bundle(vault, only_opted_in, system_hardware_probe());
}

base::Result<CloudInventoryStatusDto> export_cloud_inventory_bundle(VaultManager& vault,
                                                                    bool only_opted_in,
                                                                    const HardwareProbe& probe) {
  const std::vector<DriveSummaryDto> summaries = TRY(load_all_drive_summaries(vault, "", {}));
  // One probe serves every drive's detail.
  const std::vector<DetectedHardwareDrive> attached = probe();
  const HardwareProbe probed = [&attached] { return attached; };
  CloudInventoryBundle document;
  for (const DriveSummaryDto& summary : summaries) {
    if (only_opted_in && !summary.cloud_sync_opt_in) continue;
    auto detail = get_drive_details_for_host(vault, summary.id, "", probed);
    if (!detail) continue;
    base::json::Value value;
    if (!base::json::Value::parse(base::json::to_json(*detail), value)) {
      return base::Error::internal("Cloud inventory: a drive record did not serialise");
    }
    document.drives.push_back(std::move(value));
  }
  document.exported_at_ms = vault.now_ms();
  const std::string compressed = TRY(gzip_compress(base::json::to_json(document)));
  TRY(base::write_file_atomic(vault.vault_dir() / kCloudInventoryBundleFileName, compressed,
                              base::FileMode::private_0600));
  return cloud_inventory_status(vault);
}

}  // namespace varmello::vault
