#pragma once
// The export of the super-app snapshot: the records of the modules a scope selects, read from
// their stores one table at a time.

#include <optional>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "vault/superapp/snapshot_document.h"

namespace varmello::vault {

class VaultManager;

// Which arrays an export fills; an array whose flag is off stays absent. "devices" is filled
// when `contacts` or `drives` is on.
struct SnapshotExportScope {
  bool projects = false;
  bool talk = false;
  bool contacts = false;
  bool drives = false;
  bool agents = false;
  bool remote_hosts = false;
  bool shares_tickets = false;
  bool notes = false;
  bool automations = false;
  bool clipboard_items = false;

  static SnapshotExportScope all() {
    return {true, true, true, true, true, true, true, true, true, true};
  }
  friend bool operator==(const SnapshotExportScope&, const SnapshotExportScope&) = default;
};


// The snapshot of the scope's arrays, each the list its store returns in the store's order (the
// chat messages: every one, oldest first). Nothing partial is returned: the first failing
// listing is the export's error.
base::Result<SuperAppSnapshotDto> export_superapp_snapshot(VaultManager& vault,
                                                           const SnapshotExportScope& scope);

}  // namespace varmello::vault
