#pragma once
// The machines the browser offers, each with its drives: this machine's volumes as drives, and
// for the other machines of the user the drive lists they publish through the sync folder.

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <string>
#include <vector>

#include "core/listing.h"
#include "daemon/browse/browse_records.h"
#include "daemon/drives/mesh_drives.h"

namespace varmello::daemon {

// One machine of the directory of the user's machines, as the browser takes it over.
struct BrowseDirectoryMachine {
  std::string id;
  std::string node_id;
  std::string name;
  std::string os;
  bool online = false;
  bool is_self = false;
  std::string transport;
};

struct AppState;

// Where the machine directory comes from: the chat hub installs its directory here when its
// routes are mounted; without it the browser shows this machine alone.
using BrowseMachineDirectory =
    std::function<boost::asio::awaitable<std::vector<BrowseDirectoryMachine>>(AppState&)>;
void set_browse_machine_directory(BrowseMachineDirectory directory);
// The installed directory's machines, or none.
boost::asio::awaitable<std::vector<BrowseDirectoryMachine>> browse_machine_directory(
    AppState& state);

// A volume of this machine as a drive: "removable" for removable media, "sync" for the sync
// folder, "cloud" for a mounted cloud drive, else "local".
BrowseMachineDriveDto drive_of_volume(const core::VolumeInfo& volume);

// The directory's machines in its order: this machine with `own_drives`, every other one with
// the published drives whose machine name matches its name (ASCII case ignored), the first of
// each drive id only, browsed as "catalog://<id>/".
std::vector<BrowseMachineDto> build_browse_machines(
    const std::vector<BrowseDirectoryMachine>& directory,
    const std::vector<BrowseMachineDriveDto>& own_drives,
    const std::vector<RemoteMeshDrive>& remote_drives);

}  // namespace varmello::daemon
