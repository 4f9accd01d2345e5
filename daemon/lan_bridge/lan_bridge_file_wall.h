#pragma once
// The wall between a LAN bridge session and the host's files. A session reaches only files inside
// the locations the file commander offers (the home folder, the mounted drives and media
// folders, the sync folder, the mounted cloud drives), never the system disk's root "/" as a whole,
// and never a file in the service's own folders (configuration, data, sync settings), whichever
// location holds them. Both are judged on the canonical path, after symbolic links are resolved,
// so a link from the home folder to a file of the service or of the system is refused too; the
// service's folders are also known by their identity on the disk, so a second mount of one (its
// files under another canonical path) is refused as well.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/walled_folders.h"

namespace varmello::core {
struct VolumeInfo;
}

namespace varmello::daemon {

struct AppState;

inline constexpr std::string_view kServiceFilesRefusedText =
    "A szolgáltatás saját fájljai a LAN Web-Hídon nem érhetők el.";
inline constexpr std::string_view kOutsideLocationsText =
    "Ez a hely a LAN Web-Hídon nem érhető el: csak a saját mappa, a csatolt meghajtók és a "
    "szinkronizált mappa fájljai.";
inline constexpr std::string_view kLocalFilesOnlyText =
    "A LAN Web-Hídon csak a gazdagép helyi fájljai érhetők el.";

// One place a bridge session may read below: the commander's label and the canonical folder.
struct BridgeLocation {
  std::string label;
  std::filesystem::path folder;
};

// The bridge's locations from the places the commander offers (offered_volumes): each
// canonical, an existing folder (a disk mounted over a single file is no place to browse), never
// "/" (nor a second mount of it elsewhere), each folder once. Blocking.
std::vector<BridgeLocation> bridge_locations(const std::vector<core::VolumeInfo>& volumes);

// What the wall judges by: the locations (canonical) and the service's own folders (by path and
// by identity).
struct BridgeFileWall {
  std::vector<BridgeLocation> locations;
  base::WalledFolders service_folders;
};

// The wall of this moment. Blocking.
BridgeFileWall build_bridge_file_wall(const AppState& state,
                                      const std::vector<core::VolumeInfo>& volumes);

// What the wall makes of one location text of a bridge request.
struct VettedLocation {
  // The location to hand on: the canonical form of the one asked for (links resolved), so the
  // route reads the very file that was judged.
  std::string uri;
  // The system root "/" itself, which the bridge answers with its list of locations.
  bool is_system_root = false;
};

// Judges `location` (a location text of the file routes: local path or URI, or an archive member
// whose archive file is judged). Refused with an error of kind permission: a file of the
// service's own folders (kServiceFilesRefusedText), a path outside every location
// (kOutsideLocationsText), another scheme than local files (kLocalFilesOnlyText); a text that
// does not parse is refused as invalid input. Blocking.
base::Result<VettedLocation> vet_bridge_location(const BridgeFileWall& wall,
                                                 std::string_view location);

// The location whose folder is `canonical_folder` itself, if any.
const BridgeLocation* location_rooted_at(const std::vector<BridgeLocation>& locations,
                                         const std::filesystem::path& canonical_folder);

}  // namespace varmello::daemon
