#pragma once
// Reading the catalog: name and path search over every volume, listings of "catalog://"
// folders (so a volume that is not attached can be browsed), and the copy badges of ordinary
// local listings. Nothing here writes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "core/listing.h"

namespace varmello::vault {

class VaultManager;

struct CatalogSearchHit {
  std::string volume_id;
  std::string volume_label;
  bool is_online = false;
  std::string name;
  std::string rel_path;
  std::string catalog_uri;
  std::string local_uri;
  bool is_dir = false;
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;
  std::string extension;
  std::optional<std::string> blake3;
  core::RedundancyLevel redundancy = core::RedundancyLevel::unknown;
  std::uint32_t copy_count = 0;
  bool has_cloud = false;
  std::vector<std::string> copy_volumes;
};
VARMELLO_RECORD(CatalogSearchHit, JREQ(volume_id), JREQ(volume_label), JREQ(is_online), JREQ(name),
                JREQ(rel_path), JREQ(catalog_uri), JREQ(local_uri), JREQ(is_dir), JREQ(size),
                JREQ(modified_ms), JREQ(extension), JREQ(blake3), JREQ(redundancy),
                JREQ(copy_count), JREQ(has_cloud), JREQ(copy_volumes));

// "catalog://", the volume id, "/" and the relative path.
std::string catalog_uri(std::string_view volume_id, std::string_view rel_path);

// Catalogued files and folders of every volume whose name or relative path contains `query`
// (trimmed; ASCII letters match in either case; "%" and "_" act as wildcards), folders first,
// then the largest first, at most `limit`. Each hit tells how many distinct volume labels hold
// its content. A blank query gives an empty list without touching the database.
base::Result<std::vector<CatalogSearchHit>> global_search(VaultManager& vault,
                                                          std::string_view query,
                                                          std::int64_t limit);

// One folder of a catalogued volume: its catalogued rows and the folders that deeper rows
// imply, folders first, then by name without regard to ASCII case. `path` may have leading and
// trailing "/" and "\" separators; empty is the volume's root. Fails with
// "Catalog volume '{volume_id}' not found".
base::Result<core::ListDirResponse> list_catalog_dir(VaultManager& vault,
                                                     std::string_view volume_id,
                                                     std::string_view path);

// Fills the BLAKE3 hash and the copy badges of the files of a local listing of `folder` that
// the catalog knows (the volume with the longest mount path holding the folder). Never fails:
// whatever cannot be read leaves the rows as they were.
void enrich_local_entries(VaultManager& vault, std::string_view folder,
                          std::vector<core::FileEntry>& entries);

}  // namespace varmello::vault
