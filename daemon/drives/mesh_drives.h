#pragma once
// The drive lists that the machines of one user publish to each other through the sync
// folder: one JSON file per machine in ".quendrial-drives", carried by the folder sync.
// Everything here is file work (run it on the blocking pool) and swallows its failures: a
// machine that cannot publish or read simply shows fewer drives.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "vault/drives/drive_records.h"

namespace varmello::daemon {

inline constexpr std::string_view kMeshDrivesFolder = ".quendrial-drives";
// What the reader takes of one machine's file: the folder sync carries whatever a peer put
// there, so a larger file is passed over and drives past the cap are left out.
inline constexpr std::size_t kMaxMeshDrivesFileBytes = 8 * 1024 * 1024;
inline constexpr std::size_t kMaxMeshDrivesPerFile = 1024;
// Remote drives carry ids "remote::<machine>::<own id>".
inline constexpr std::string_view kRemoteDriveIdPrefix = "remote::";

struct MeshDeviceDrivesFile {
  std::string device_name;
  std::string os;
  std::string user_sub;
  std::string user_label;
  std::uint64_t updated_at_ms = 0;
  std::vector<vault::DriveSummaryDto> drives;
};
VARMELLO_RECORD(MeshDeviceDrivesFile, JREQ(device_name), JREQ(os), JREQ(user_sub), JREQ(user_label),
                JREQ(updated_at_ms), JREQ(drives));

// ASCII letters, digits and "-" kept, every other character one "_", "_" trimmed at both
// ends; "device" when nothing is left.
std::string sanitize_mesh_filename(std::string_view device_name);

// Writes this machine's shared drives (own-devices sharing on, and seen here or nowhere else)
// to the sync folder, or removes this machine's file when none is shared. Nothing happens
// without a sync folder.
void publish_mesh_drives(const std::filesystem::path& sync_dir, std::string_view device_name,
                         std::string_view user_sub, std::string_view user_label,
                         const std::vector<vault::DriveSummaryDto>& drives);

// One remote drive with the whole file it came from (shared by that file's drives).
using RemoteMeshDrive =
    std::pair<std::shared_ptr<const MeshDeviceDrivesFile>, vault::DriveSummaryDto>;

// The other machines' drives, each with the file it came from: this machine's own file and
// files of another account are left out, and so is a file that does not carry the name its
// machine writes (sanitize_mesh_filename of its `device_name`, ".json"), so that one file
// cannot speak for another machine; a drive's id becomes "remote::<machine>::<id>" and it is
// online when its machine is an online sync peer.
std::vector<RemoteMeshDrive> load_remote_mesh_drives(
    const std::filesystem::path& sync_dir, std::string_view device_name, std::string_view user_sub,
    const std::set<std::string>& online_peer_devices);

}  // namespace varmello::daemon
