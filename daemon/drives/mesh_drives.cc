/*
 * Writes this machine's shareable drives as one JSON file in a subfolder of the sync folder, and
 * turns the files other machines left there back into drive records. Both directions derive the
 * file name from the device name through the same sanitizing function, which lets the reader check
 * a file's name against the device name inside it. The folder is all the two directions share;
 * nothing is kept in memory between calls. A filesystem failure ends the call or skips the entry,
 * so callers see a missing or shorter list instead of an error.
 */
#include "daemon/drives/mesh_drives.h"

#include <system_error>

#include "base/clock.h"
#include "base/file_io.h"
#include "base/text.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return base::ascii_lowercase(a) == base::ascii_lowercase(b);
}

// The sharing switch is tested first and overrides the rest. On "Alpha Box", an offline drive last
// seen on "alpha box" passes by name, while one last seen on "beta" passes only while it is
// online.
bool published_here(const vault::DriveSummaryDto& drive, std::string_view device_name) {
  if (!drive.share_policy.own_devices) return false;
  const std::string_view last = base::trim_white_space(drive.last_device_name);
  return last.empty() || drive.is_online ||
         equals_ignoring_ascii_case(last, base::trim_white_space(device_name));
}

}  // namespace

std::string sanitize_mesh_filename(std::string_view device_name) {
  std::string out;
  for (std::size_t at = 0; at < device_name.size();) {
    const char c = device_name[at];
    if (base::is_ascii_alnum(c) || c == '-') {
      out.push_back(c);
      ++at;
    } else {
      out.push_back('_');
      // Steps over the whole UTF-8 character, so the two bytes of "ó" give one "_": "Fotó" becomes
      // "Fot_" and is then trimmed to "Fot". The loop relies on this length being at least 1.
      at += base::utf8_character_length(device_name, at);
    }
  }
  const auto first = out.find_first_not_of('_');
  if (first == std::string::npos) return "device";
  const auto last = out.find_last_not_of('_');
  return out.substr(first, last - first + 1);
}

void publish_mesh_drives(const fs::path& sync_dir, std::string_view device_name,
                         std::string_view user_sub, std::string_view user_label,
                         const std::vector<vault::DriveSummaryDto>& drives) {
  std::error_code error;
  // Checked first because create_directories below makes missing parents too, and would bring an
  // absent sync folder into being.
  if (sync_dir.empty() || !fs::exists(sync_dir, error)) return;
  MeshDeviceDrivesFile file{.device_name = std::string(device_name),
                            .os = "linux",
                            .user_sub = std::string(user_sub),
                            .user_label = std::string(user_label)};
  for (const auto& drive : drives) {
    if (published_here(drive, device_name)) file.drives.push_back(drive);
  }
  const fs::path folder = sync_dir / kMeshDrivesFolder;
  // The lists' folder is a real folder of the sync folder: a link planted in its place could
  // lead anywhere (the service's own folders too), and publishing writes and removes there.
  if (fs::is_symlink(fs::symlink_status(folder, error))) return;
  const std::string name = sanitize_mesh_filename(device_name);
  const fs::path target = folder / (name + ".json");
  // Decided before the folder is created, so a machine that shares nothing leaves no empty folder
  // behind. Removing a target that does not exist is no error.
  if (file.drives.empty()) {
    fs::remove(target, error);  // a machine without shared drives withdraws its list
    return;
  }
  fs::create_directories(folder, error);
  if (error) return;
  file.updated_at_ms = base::unix_ms();
  // The temporary sibling starts with a dot and does not end in ".json": readers never take it.
  (void)base::write_file_atomic_via(target, folder / ("." + name + ".json.tmp"),
                                    base::json::to_json_pretty(file));
}

std::vector<RemoteMeshDrive> load_remote_mesh_drives(
    const fs::path& sync_dir, std::string_view device_name, std::string_view user_sub,
    const std::set<std::string>& online_peer_devices) {
  std::vector<RemoteMeshDrive> out;
  if (sync_dir.empty()) return out;
  std::error_code error;
  fs::directory_iterator entries(sync_dir / kMeshDrivesFolder, error);
  if (error) return out;
  // A successful increment clears `error`, so what a failed is_regular_file left in it skips one
  // entry without ending the loop.
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) break;
    const fs::directory_entry& entry = *entries;
    if (!entry.is_regular_file(error) || entry.path().extension() != ".json") continue;
    auto text = base::read_file_limited(entry.path(), kMaxMeshDrivesFileBytes);
    if (!text) continue;
    auto file = base::json::read_json<MeshDeviceDrivesFile>(*text);
    if (!file) continue;
    // Compared exactly, unlike in published_here: "Me" and "me" count as two machines.
    if (file->device_name == device_name) continue;  // this machine's own list
    const std::string machine = sanitize_mesh_filename(file->device_name);
    if (entry.path().filename() != machine + ".json") continue;  // speaks for another machine
    if (file->drives.size() > kMaxMeshDrivesPerFile) file->drives.resize(kMaxMeshDrivesPerFile);
    // "local" on either side passes: a reader "sub-1" takes files of "sub-1" and "local" but skips
    // those of "sub-2".
    if (user_sub != "local" && file->user_sub != "local" && file->user_sub != user_sub) continue;
    const bool online = online_peer_devices.contains(file->device_name);
    // Moves the contents out of `file`, so `machine` and `online` have to be worked out before
    // this line.
    auto shared = std::make_shared<const MeshDeviceDrivesFile>(std::move(*file));
    for (const auto& listed : shared->drives) {
      vault::DriveSummaryDto drive = listed;
      // The middle part is the sanitized name: drive "D1" of "Alpha Box" becomes
      // "remote::Alpha_Box::D1".
      drive.id = std::string(kRemoteDriveIdPrefix) + machine + "::" + listed.id;
      // Replaces the state the publisher wrote, which was true of its own machine at that time,
      // with what this reader knows of its peers.
      drive.is_online = online;
      if (drive.last_device_name.empty()) drive.last_device_name = shared->device_name;
      if (drive.last_user_label.empty()) drive.last_user_label = shared->user_label;
      out.emplace_back(shared, std::move(drive));
    }
  }
  return out;
}

}  // namespace varmello::daemon
