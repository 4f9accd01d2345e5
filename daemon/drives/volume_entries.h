#pragma once
// The synthetic places the volumes route adds to the machine's own volumes: the sync folder and
// the mounted cloud drives. Sizes are 0: neither is measured.

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/listing.h"
#include "vault/cloud_connections/cloud_connection_records.h"

namespace varmello::daemon {

inline constexpr std::string_view kSyncVolumeId = "varmello-p2p-sync";
inline constexpr std::string_view kSyncVolumeLabel = "Varmello Sync";
// The folder sync runs over QUIC between peers.
inline constexpr std::string_view kSyncVolumeFsType = "quic-p2p";

core::VolumeInfo sync_folder_volume(const std::filesystem::path& sync_dir);

// The entry of a mounted connection, or none when its folder is blank or does not exist (any
// kind of file-system object counts).
std::optional<core::VolumeInfo> cloud_drive_volume(const vault::CloudConnectionDto& connection);

}  // namespace varmello::daemon
