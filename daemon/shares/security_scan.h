#pragma once
// A quick security verdict on one local file: the EICAR test signature in its first MiB, its
// name's executable and double extensions, and how many catalogued volumes hold its content.
// Nothing outside the machine is asked and nothing is stored.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace varmello::vault {
class VaultManager;
}

namespace varmello::daemon {

class RouteTable;

struct SecurityCheckItem {
  std::string key;
  std::string label;
  std::string status;  // "ok", "warn" or "alert"
  std::string detail;
};
VARMELLO_RECORD(SecurityCheckItem, JREQ(key), JREQ(label), JREQ(status), JREQ(detail));

struct SecurityScanDto {
  std::string uri;
  std::string name;
  std::uint64_t size = 0;
  std::string blake3;
  std::uint32_t copy_count = 0;
  std::string redundancy;
  bool has_cloud = false;
  std::string status;  // "clean", "warning" or "alert"
  std::vector<SecurityCheckItem> checks;
  std::uint64_t scanned_at_ms = 0;
};
VARMELLO_RECORD(SecurityScanDto, JREQ(uri), JREQ(name), JREQ(size), JREQ(blake3), JREQ(copy_count),
                JREQ(redundancy), JREQ(has_cloud), JREQ(status), JREQ(checks), JREQ(scanned_at_ms));

// Blocking: reads the file and the catalog.
base::Result<SecurityScanDto> scan_file_security(vault::VaultManager& vault, std::string_view uri);

void mount_security_scan_routes(RouteTable& table);

}  // namespace varmello::daemon
