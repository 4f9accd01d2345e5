/*
 * Builds the machine list shown by the browser by joining a machine directory with this machine's
 * drives and the drives other machines publish. The directory source is a process-wide callback,
 * replaced and copied under one mutex and awaited outside it. Its machines then go to the builder,
 * which works only on its arguments and keeps the directory's order.
 */
#include "daemon/browse/browse_machines.h"

#include <mutex>
#include <set>

#include "base/text.h"

namespace varmello::daemon {

namespace {

std::mutex directory_mutex;
// The local static is constructed on first use, so it is ready even if installation happens early
// in start-up. Both callers hold directory_mutex while they touch the returned reference.
BrowseMachineDirectory& installed_directory() {
  static BrowseMachineDirectory directory;
  return directory;
}

// The order of the tests matters: a "lan" transport gives 85 even for an offline machine, while
// other machines give 18 online and 0 offline. The search is case-sensitive, so "lan-direct"
// matches and "LAN" does not.
double machine_speed(const BrowseDirectoryMachine& machine) {
  if (machine.is_self) return 350.0;
  if (machine.transport.find("lan") != std::string::npos) return 85.0;
  return machine.online ? 18.0 : 0.0;
}

std::vector<BrowseMachineDriveDto> published_drives(const std::string& machine_name,
                                                    const std::vector<RemoteMeshDrive>& remote) {
  std::vector<BrowseMachineDriveDto> drives;
  std::set<std::string> ids;
  const std::string wanted = base::ascii_lowercase(machine_name);
  for (const auto& [file, drive] : remote) {
    if (base::ascii_lowercase(drive.last_device_name) != wanted) continue;
    // The name test comes first, so an entry of another machine cannot use up a drive id; among
    // this machine's entries the first one wins.
    if (!ids.insert(drive.id).second) continue;
    const bool has_custom_name = !base::trim_white_space(drive.custom_name).empty();
    drives.push_back(
        BrowseMachineDriveDto{.id = drive.id,
                              .label = has_custom_name ? drive.custom_name : drive.label,
                              .uri = "catalog://" + drive.id + "/",
                              .kind = drive.is_removable ? "removable" : "catalog",
                              .total_bytes = drive.total_bytes,
                              .available_bytes = drive.available_bytes,
                              .is_online = drive.is_online,
                              .is_removable = drive.is_removable});
  }
  return drives;
}

}  // namespace

void set_browse_machine_directory(BrowseMachineDirectory directory) {
  std::lock_guard lock(directory_mutex);
  installed_directory() = std::move(directory);
}

boost::asio::awaitable<std::vector<BrowseDirectoryMachine>> browse_machine_directory(
    AppState& state) {
  BrowseMachineDirectory directory;
  {
    std::lock_guard lock(directory_mutex);
    // Copying the callback lets the lock go before the co_await below, so no mutex is held across
    // a suspension and a later installation cannot replace the callable in use.
    directory = installed_directory();
  }
  if (!directory) co_return std::vector<BrowseDirectoryMachine>{};
  co_return co_await directory(state);
}

BrowseMachineDriveDto drive_of_volume(const core::VolumeInfo& volume) {
  std::string kind = "local";
  // Removability outranks the volume kind: a removable volume is "removable" even if its kind is
  // cloud_drive.
  if (volume.is_removable) {
    kind = "removable";
  } else if (volume.kind == core::VolumeKind::peer_drive) {
    kind = "sync";
  } else if (volume.kind == core::VolumeKind::cloud_drive) {
    kind = "cloud";
  }
  return BrowseMachineDriveDto{.id = volume.id,
                               .label = volume.label,
                               .uri = volume.uri,
                               .kind = std::move(kind),
                               .total_bytes = volume.total_bytes,
                               .available_bytes = volume.available_bytes,
                               .is_online = volume.is_online,
                               .is_removable = volume.is_removable};
}

std::vector<BrowseMachineDto> build_browse_machines(
    const std::vector<BrowseDirectoryMachine>& directory,
    const std::vector<BrowseMachineDriveDto>& own_drives,
    const std::vector<RemoteMeshDrive>& remote_drives) {
  std::vector<BrowseMachineDto> machines;
  for (const auto& entry : directory) {
    // Drives are joined by machine name, not id, so two other machines with the same name receive
    // the same published drives.
    machines.push_back(BrowseMachineDto{
        .id = entry.id,
        .node_id = entry.node_id,
        .name = entry.name,
        .os = entry.os,
        .online = entry.online,
        .is_self = entry.is_self,
        .transport = entry.transport,
        .estimated_mbps = machine_speed(entry),
        .browse_uri = entry.is_self ? "local:///" : "peer://" + entry.node_id,
        .drives = entry.is_self ? own_drives : published_drives(entry.name, remote_drives)});
  }
  return machines;
}

}  // namespace varmello::daemon
