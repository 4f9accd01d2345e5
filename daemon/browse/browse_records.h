/*
 * Plain structs carry the data between handlers and JSON, and the macro after each struct lists
 * the members that take part. The order in that list is the order of the keys in an answer, and
 * also the order of values when a request is sent as an array. Request members marked JDEF may be
 * left out. Answers use JREQ throughout.
 */
#pragma once
// The records the file browser's routes exchange with the interface: the quick places, the
// transfer estimate, the search query and its hits, and the save-file request and answer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "core/listing.h"
#include "vault/catalog/local_scan.h"

namespace varmello::daemon {

struct BrowseQuickFolderDto {
  std::string id;
  std::string label;
  std::string uri;
  std::string os_path;
  std::string kind;
  friend bool operator==(const BrowseQuickFolderDto&, const BrowseQuickFolderDto&) = default;
};
VARMELLO_RECORD(BrowseQuickFolderDto, JREQ(id), JREQ(label), JREQ(uri), JREQ(os_path), JREQ(kind));

struct BrowseMachineDriveDto {
  std::string id;
  std::string label;
  std::string uri;
  std::string kind;
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
  bool is_online = false;
  bool is_removable = false;
};
// A member added to the struct must be added here as well, or it stays out of the JSON.
VARMELLO_RECORD(BrowseMachineDriveDto, JREQ(id), JREQ(label), JREQ(uri), JREQ(kind),
                JREQ(total_bytes), JREQ(available_bytes), JREQ(is_online), JREQ(is_removable));

struct BrowseMachineDto {
  std::string id;
  std::string node_id;
  std::string name;
  std::string os;
  bool online = false;
  bool is_self = false;
  std::string transport;
  // An estimate derived from the transport and online state, not a measurement; an offline machine
  // without a LAN transport has 0.
  double estimated_mbps = 0.0;
  std::string browse_uri;
  std::vector<BrowseMachineDriveDto> drives;
};
VARMELLO_RECORD(BrowseMachineDto, JREQ(id), JREQ(node_id), JREQ(name), JREQ(os), JREQ(online),
                JREQ(is_self), JREQ(transport), JREQ(estimated_mbps), JREQ(browse_uri),
                JREQ(drives));

struct BrowseQuickPlacesDto {
  std::vector<BrowseQuickFolderDto> quick_folders;
  std::vector<core::VolumeInfo> volumes;
  std::vector<BrowseMachineDto> machines;
  std::vector<vault::CatalogVolumeDto> catalog_volumes;
  std::string host_os = "linux";
  bool host_is_windows = false;
  std::string default_save_uri;
  std::string default_save_path;
};
VARMELLO_RECORD(BrowseQuickPlacesDto, JREQ(quick_folders), JREQ(volumes), JREQ(machines),
                JREQ(catalog_volumes), JREQ(host_os), JREQ(host_is_windows), JREQ(default_save_uri),
                JREQ(default_save_path));

struct BrowseEstimateReq {
  std::vector<std::string> uris;
  std::optional<std::string> target;
  std::optional<std::string> peer_transport;
};
// Reordering this list would change array requests, where [["/x"], "cloud", "LAN"] fills uris,
// target and peer_transport in turn.
VARMELLO_RECORD(BrowseEstimateReq, JDEF(uris), JDEF(target), JDEF(peer_transport));

struct BrowseEstimateDto {
  std::uint64_t file_count = 0;
  std::uint64_t folder_count = 0;
  std::uint64_t total_bytes = 0;
  // When true, the counts and total_bytes cover only the part that was walked: a folder of 5100
  // files reports 5000.
  bool truncated = false;
  double estimated_mbps = 0.0;
  // A small non-empty selection still reports a second: 151 bytes at 350.0 give 1, while an empty
  // selection gives 0.
  std::uint64_t eta_seconds = 0;
  std::string recommended_mode;
};
VARMELLO_RECORD(BrowseEstimateDto, JREQ(file_count), JREQ(folder_count), JREQ(total_bytes),
                JREQ(truncated), JREQ(estimated_mbps), JREQ(eta_seconds), JREQ(recommended_mode));

struct BrowseSearchQuery {
  std::optional<std::string> q;
  std::optional<std::string> scope;
  std::optional<std::string> dir;
  std::optional<std::string> kind;
  // Absent means 80 hits; other values are brought into 1 to 200, so 0 gives one hit and 1000
  // gives 200.
  std::optional<std::uint64_t> limit;
};
VARMELLO_RECORD(BrowseSearchQuery, JDEF(q), JDEF(scope), JDEF(dir), JDEF(kind), JDEF(limit));

struct BrowseSearchHitDto {
  std::string name;
  std::string uri;
  std::string local_uri;
  bool is_dir = false;
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;
  std::string extension;
  std::string source_label;
  std::string volume_id;
  bool is_online = false;
  std::string transport;
};
VARMELLO_RECORD(BrowseSearchHitDto, JREQ(name), JREQ(uri), JREQ(local_uri), JREQ(is_dir),
                JREQ(size), JREQ(modified_ms), JREQ(extension), JREQ(source_label), JREQ(volume_id),
                JREQ(is_online), JREQ(transport));

struct BrowseSaveFileReq {
  std::optional<std::string> dest_dir;
  std::string filename;
  std::optional<std::string> content_text;
  // Takes precedence over content_text when both are present, and may carry a data URL prefix. A
  // request with neither is refused.
  std::optional<std::string> content_base64;
  std::optional<bool> overwrite;
  std::optional<std::string> default_subdir;
};
// Only filename is required; a body without it is answered with 422.
VARMELLO_RECORD(BrowseSaveFileReq, JDEF(dest_dir), JREQ(filename), JDEF(content_text),
                JDEF(content_base64), JDEF(overwrite), JDEF(default_subdir));

// The save-file answer; its keys are in alphabetical order.
struct BrowseSaveFileRes {
  // Counts the bytes after decoding, not the length of the Base64 text.
  std::uint64_t bytes = 0;
  std::string filename;
  std::string local_uri;
  bool ok = true;
  std::string parent_uri;
  std::string saved_path;
};
VARMELLO_RECORD(BrowseSaveFileRes, JREQ(bytes), JREQ(filename), JREQ(local_uri), JREQ(ok),
                JREQ(parent_uri), JREQ(saved_path));

}  // namespace varmello::daemon
