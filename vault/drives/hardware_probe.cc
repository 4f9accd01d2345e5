/*
 * Joins two independent views of the machine, the mount table and the JSON tree of `lsblk`, into
 * one record per attached disk. The mount point text is the key between them, so a volume that
 * `lsblk` does not list still gets a record, built from fallback values. A disk's facts flow down
 * the tree to its partitions, then into the fingerprint and the shown fields; the serial number
 * goes into the hash whole and into the record masked. Trouble with `lsblk` means an empty map,
 * not an error.
 */
#include "vault/drives/hardware_probe.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/file_io.h"
#include "base/mount_table.h"
#include "base/path_within.h"
#include "base/process.h"
#include "base/syscall.h"
#include "base/text.h"
#include "crypto/blake3.h"
#include "vault/catalog/catalog_text.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;

// Kernel, virtual and memory file systems: they hold no user files.
constexpr std::array<std::string_view, 25> kNonStorageFileSystems = {
    "autofs",  "binfmt_misc", "bpf",        "cgroup",          "cgroup2",   "configfs", "debugfs",
    "devpts",  "devtmpfs",    "efivarfs",   "fusectl",         "hugetlbfs", "mqueue",   "nsfs",
    "proc",    "pstore",      "rpc_pipefs", "securityfs",      "selinuxfs", "squashfs", "sysfs",
    "tracefs", "tmpfs",       "ramfs",      "fuse.gvfsd-fuse",
};

constexpr std::array<std::string_view, 6> kSkippedMountPrefixes = {
    "/snap/", "/var/snap", "/sys", "/proc", "/boot", "/run/credentials"};

// Compared with a serial that lower_trimmed has already been through, so an entry with a capital
// letter would never match.
constexpr std::array<std::string_view, 6> kPlaceholderSerials = {
    "none", "generic", "unknown", "1234567890", "default_string", "to be filled by o.e.m."};

constexpr std::string_view kBullets = "\u2022\u2022\u2022\u2022";
constexpr std::string_view kNoSerial = "\u2014";

// The kernel's flag file holds "0" or "1" and a line break.
constexpr std::size_t kMaxRemovableFlagBytes = 64;

}  // namespace

// For "/dev/sdb1" the class entry "sdb1" resolves to ".../block/sdb/sdb1", which is a partition,
// so the flag is read from ".../block/sdb/removable". Each failure on the way, from a missing
// entry to an unreadable flag, gives false.
bool kernel_says_removable(std::string_view device, const fs::path& block_class) {
  if (!device.starts_with("/dev/")) return false;
  // A device name is the mount table's text, which anyone who mounts a file system (a FUSE
  // mount of another user too) may choose: a name that climbs out of the block class with ".."
  // is no block device.
  const fs::path name{std::string(device.substr(5))};
  // With "/dev//etc" the rest is "/etc", and joining an absolute path with operator/ would drop
  // block_class altogether.
  if (name.empty() || name.is_absolute()) return false;
  for (const fs::path& part : name) {
    if (part == "..") return false;
  }
  std::error_code error;
  fs::path sys_path = fs::canonical(block_class / name, error);
  if (error) return false;
  // The class's entries lead into the kernel's device tree of the same sysfs, nowhere else.
  const fs::path sys_root = fs::canonical(block_class / ".." / "..", error);
  // Both paths have their links resolved by now, so a class entry that links elsewhere is judged
  // by where it really ends. For the default folder the root is "/sys".
  if (error || !base::path_is_within(sys_path, sys_root)) return false;
  // A partition's folder lies inside its disk's folder and has a "partition" file; the removable
  // flag belongs to the disk, one level up.
  if (fs::exists(sys_path / "partition", error)) sys_path = sys_path.parent_path();
  auto flag = base::read_file_limited(sys_path / "removable", kMaxRemovableFlagBytes);
  return flag && base::trim_white_space(*flag) == "1";
}

namespace {

std::string json_text(const nlohmann::json& node, const char* key) {
  auto member = node.find(key);
  if (member == node.end() || !member->is_string()) return {};
  return std::string(base::trim_white_space(member->get_ref<const std::string&>()));
}

// Walks the tree depth first. Each node starts from a copy of its parent's facts and overwrites
// those it states itself, so siblings do not affect one another: a partition that states a size
// but no vendor has its own size and the disk's vendor.
void collect_nodes(const nlohmann::json& nodes, const HardwareProbeMeta& parent, ProbeMap& out) {
  for (const nlohmann::json& node : nodes) {
    HardwareProbeMeta meta = parent;
    if (!node.is_object()) continue;
    const std::string vendor = json_text(node, "vendor");
    const std::string model = json_text(node, "model");
    const std::string serial = json_text(node, "serial");
    const std::string wwn = json_text(node, "wwn");
    const std::string uuid = json_text(node, "uuid");
    const std::string tran = json_text(node, "tran");
    if (!vendor.empty()) meta.vendor = vendor;
    if (!model.empty()) meta.model = model;
    // A node's own serial wins over an inherited one, but its wwn only fills a gap. If a
    // partition's wwn could replace the disk's serial, the drive's fingerprint would change with
    // it.
    if (!serial.empty()) {
      meta.serial = serial;
    } else if (!wwn.empty() && meta.serial.empty()) {
      meta.serial = wwn;
    }
    if (!uuid.empty()) meta.uuid = uuid;
    if (!tran.empty()) meta.tran = base::ascii_uppercase(tran);
    // Zero, a negative number or a size given as text such as "999" leaves the inherited size in
    // place.
    if (auto size = node.find("size");
        size != node.end() && size->is_number_unsigned() && size->get<std::uint64_t>() != 0) {
      meta.size = size->get<std::uint64_t>();
    }
    // The mount point is neither inherited nor trimmed, as it has to equal the volume's path text.
    // Children come after their parent, so on a repeated mount point the deeper node replaces the
    // earlier one.
    if (auto mount = node.find("mountpoint"); mount != node.end() && mount->is_string() &&
                                              !mount->get_ref<const std::string&>().empty()) {
      out.insert_or_assign(mount->get<std::string>(), meta);
    }
    if (auto children = node.find("children"); children != node.end() && children->is_array()) {
      collect_nodes(*children, meta, out);
    }
  }
}

std::string lower_trimmed(std::string_view text) {
  return base::ascii_lowercase(base::trim_white_space(text));
}

// Expects lower-case, trimmed text. "0000-0000" is refused because it has two distinct characters,
// both filler; "000a0001" has three and passes.
bool serial_is_usable(const std::string& serial) {
  if (serial.size() < 4) return false;
  const std::set<char> distinct(serial.begin(), serial.end());
  const bool only_filler = std::all_of(distinct.begin(), distinct.end(), [](char c) {
    return c == '-' || c == '0' || c == '1' || c == 'f';
  });
  if (distinct.size() <= 2 && only_filler) return false;
  return std::find(kPlaceholderSerials.begin(), kPlaceholderSerials.end(), serial) ==
         kPlaceholderSerials.end();
}

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The number of scalar values, and where the last `count` of them begin.
std::pair<std::size_t, std::size_t> characters_and_tail(std::string_view text, std::size_t count) {
  std::size_t characters = 0;
  for (char c : text) characters += is_utf8_continuation(c) ? 0 : 1;
  // Going backwards, a character is counted at its first byte, so the tail never starts inside
  // one. "XXáéíóú" has 12 bytes; with a count of 4 the result is 7 characters and offset 4.
  std::size_t start = text.size();
  for (std::size_t seen = 0; seen < count && start > 0;) {
    --start;
    if (!is_utf8_continuation(text[start])) ++seen;
  }
  return {characters, start};
}

// The last component of a mount path, when it has one.
std::string last_component(const std::string& mount) {
  std::string_view text = mount;
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  const std::size_t slash = text.rfind('/');
  return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

bool starts_with_any(std::string_view text, const auto& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view prefix) { return text.starts_with(prefix); });
}

// What makes two mount-table entries the same disk: a device node ("/dev/...", its links such
// as "/dev/disk/by-uuid/..." or "/dev/mapper/..." resolved), else the device number of the
// mounted folder (bind mounts of one file system share it). A mount point that cannot be read
// is its own identity.
std::string device_identity(const MountedVolume& volume) {
  const std::string device(base::trim_white_space(volume.device_name));
  if (device.starts_with("/dev/")) {
    std::error_code error;
    const fs::path resolved = fs::canonical(device, error);
    // The prefixes keep the three kinds of identity apart. A node that cannot be resolved falls
    // back to its text, so two mounts that name it alike still count as one disk.
    return "node:" + (error ? device : base::path_to_text(resolved));
  }
  if (auto status = base::sys::stat(volume.mount_point)) {
    return "dev:" + std::to_string(static_cast<std::uint64_t>(status->st_dev));
  }
  return "mount:" + base::path_to_text(volume.mount_point);
}

}  // namespace

std::vector<MountedVolume> list_mounted_volumes() {
  std::vector<MountedVolume> volumes;
  for (base::MountEntry& entry : base::read_mount_table()) {
    if (std::find(kNonStorageFileSystems.begin(), kNonStorageFileSystems.end(), entry.fs_type) !=
        kNonStorageFileSystems.end()) {
      continue;
    }
    MountedVolume volume;
    volume.device_name = std::move(entry.device);
    volume.fs_type = std::move(entry.fs_type);
    volume.mount_point = std::move(entry.mount_point);
    if (!volume.mount_point.is_absolute()) continue;
    if (auto space = base::volume_space(volume.mount_point)) {
      volume.total_bytes = space->total_bytes;
      volume.available_bytes = space->available_bytes;
    }
    volume.removable = kernel_says_removable(volume.device_name);
    volumes.push_back(std::move(volume));
  }
  return volumes;
}

ProbeMap parse_lsblk_output(std::string_view json_text) {
  ProbeMap map;
  // With exceptions turned off, a syntax error, trailing text included, comes back as a discarded
  // value.
  const nlohmann::json document = nlohmann::json::parse(json_text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return map;
  auto devices = document.find("blockdevices");
  if (devices == document.end() || !devices->is_array()) return map;
  collect_nodes(*devices, HardwareProbeMeta{}, map);
  return map;
}

ProbeMap probe_linux_drives_map(const LsblkOptions& options) {
  base::ProcessRequest request;
  request.program = options.program;
  // The columns have to cover the members that collect_nodes reads. -b asks for sizes in bytes;
  // without it they would be rounded texts such as "1T", which collect_nodes ignores.
  request.args = {"-J", "-b", "-o", "NAME,MOUNTPOINT,MODEL,VENDOR,SERIAL,WWN,UUID,SIZE,TRAN"};
  request.timeout = options.timeout;
  auto output = base::run_process(request);
  if (!output || !output->success()) return {};
  return parse_lsblk_output(output->stdout_text);
}

HardwareFingerprint compute_hardware_fingerprint(std::string_view vendor, std::string_view model,
                                                 std::string_view serial,
                                                 std::string_view volume_uuid, std::uint64_t size,
                                                 std::string_view label) {
  const std::string s = lower_trimmed(serial);
  HardwareFingerprint result;
  std::string input;
  // The field order, the separators and the size are all part of the hashed text. With a usable
  // serial neither the UUID nor the label passed in counts.
  if (serial_is_usable(s)) {
    input = std::string(kHardwareFingerprintPrefix) + lower_trimmed(vendor) + "|" +
            lower_trimmed(model) + "|" + s + "|" + std::to_string(size);
    result.confidence = std::string(kConfidenceHardwareSerial);
  } else {
    // Vendor and model are left out here. The label counts only when there is no UUID: " My Label
    // " with size 7 gives "qv-vol-v1|my label|7".
    std::string identity = lower_trimmed(volume_uuid);
    if (identity.empty()) identity = lower_trimmed(label);
    input = std::string(kVolumeFingerprintPrefix) + identity + "|" + std::to_string(size);
    result.confidence = std::string(kConfidenceVolumeUuidFallback);
    result.generic_bridge_warning = true;
  }
  result.fingerprint = crypto::to_hex(crypto::blake3(input));
  return result;
}

std::string mask_serial(std::string_view serial) {
  const std::string_view trimmed = base::trim_white_space(serial);
  if (trimmed.empty()) return std::string(kNoSerial);
  const auto [characters, tail] = characters_and_tail(trimmed, 4);
  if (characters >= 5) return std::string(kBullets) + std::string(trimmed.substr(tail));
  return std::string(kBullets);
}

std::vector<DetectedHardwareDrive> detect_hardware_drives(const std::vector<MountedVolume>& volumes,
                                                          const ProbeMap& probe_map) {
  // One disk mounted at several places (a bind mount, the same device under another name) is
  // one drive: the mount that lsblk knows, else the first in mount-table order, stands for it.
  // The others would otherwise get fingerprints of their own and be listed as further drives.
  std::map<std::string, std::size_t> chosen;
  // Worked out once and kept for the second loop. Asked again, a mount that vanished in between
  // could give another identity, and chosen.at() would throw.
  std::vector<std::string> identities(volumes.size());
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    const std::string mount = base::path_to_text(volumes[i].mount_point);
    if (mount.empty() || starts_with_any(mount, kSkippedMountPrefixes)) continue;
    identities[i] = device_identity(volumes[i]);
    auto [at, added] = chosen.try_emplace(identities[i], i);
    const bool known = probe_map.contains(mount);
    // The holder changes only from a mount lsblk does not know to one it does. With "/run/netns"
    // first and "/" second on one device, and only "/" in the map, the index goes from 0 to 1.
    if (!added && known &&
        !probe_map.contains(base::path_to_text(volumes[at->second].mount_point))) {
      at->second = i;
    }
  }
  std::vector<DetectedHardwareDrive> drives;
  std::set<std::string> taken;
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    const MountedVolume& volume = volumes[i];
    const std::string mount = base::path_to_text(volume.mount_point);
    // Has to be the same test as in the first loop: a volume skipped there has no entry in
    // `chosen`, and at() would throw for it.
    if (mount.empty() || starts_with_any(mount, kSkippedMountPrefixes)) continue;
    if (chosen.at(identities[i]) != i) continue;
    // Different devices can be mounted over one another at the same path; the first in the list is
    // kept.
    if (!taken.insert(mount).second) continue;
    const std::string device(base::trim_white_space(volume.device_name));
    const std::string fs_type(base::trim_white_space(volume.fs_type));
    auto found = probe_map.find(mount);
    const HardwareProbeMeta meta = found != probe_map.end() ? found->second : HardwareProbeMeta{};
    const bool transport_known = !meta.tran.empty();
    // One sign is enough. Many USB hard disks report the kernel flag as 0, so the mount folder and
    // the transport count as well.
    const bool removable =
        volume.removable ||
        starts_with_any(mount,
                        std::array<std::string_view, 3>{"/Volumes/", "/media/", "/run/media/"}) ||
        meta.tran == "USB" || meta.tran == "SD" || meta.tran == "MMC";

    DetectedHardwareDrive drive;
    // The label is more than a display text: it stands in for a missing model and, in the
    // fingerprint, for a missing UUID, so another order here would change the fingerprints of such
    // drives.
    if (!device.empty()) {
      drive.label = device;
    } else if (mount == "/") {
      drive.label = std::string(kSystemDiskLabel);
    } else if (std::string last = last_component(mount); !last.empty()) {
      drive.label = std::move(last);
    } else {
      drive.label = mount;
    }
    drive.manufacturer = meta.vendor.empty() ? std::string(kUnknownManufacturer) : meta.vendor;
    drive.model = meta.model.empty() ? drive.label : meta.model;
    // The device size from lsblk is preferred for the fingerprint, while total_bytes below stays
    // the file system's own.
    const std::uint64_t size = meta.size != 0 ? meta.size : volume.total_bytes;
    HardwareFingerprint fingerprint = compute_hardware_fingerprint(
        drive.manufacturer, drive.model, meta.serial, meta.uuid, size, drive.label);
    drive.hardware_fingerprint = std::move(fingerprint.fingerprint);
    drive.fingerprint_confidence = std::move(fingerprint.confidence);
    drive.generic_bridge_warning = fingerprint.generic_bridge_warning;
    drive.volume_uuid = meta.uuid;
    drive.serial_masked = mask_serial(meta.serial);
    drive.bus_type = transport_known ? meta.tran : (removable ? "USB" : "Internal");
    drive.is_removable = removable;
    drive.mount_path = mount;
    drive.fs_type = fs_type;
    drive.total_bytes = volume.total_bytes;
    drive.available_bytes = volume.available_bytes;
    drives.push_back(std::move(drive));
  }
  return drives;
}

std::vector<DetectedHardwareDrive> detect_hardware_drives() {
  return detect_hardware_drives(list_mounted_volumes(), probe_linux_drives_map());
}

// The function returned holds no state: each call reads the mount table and runs `lsblk` again.
HardwareProbe system_hardware_probe() {
  return [] { return detect_hardware_drives(); };
}

}  // namespace varmello::vault
