#pragma once
// Recognising physical drives: the mounted volumes of this machine, what the block-device list
// of `lsblk` says about each of them, and a hardware fingerprint that stays the same across
// remounts, mount paths and machines. Nothing here touches the database.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace varmello::vault {

// What the block-device list knows about one device, merged with what its ancestors know.
struct HardwareProbeMeta {
  std::string vendor;
  std::string model;
  std::string serial;  // the serial number, or the world-wide name when there is none
  std::string uuid;    // the file system's UUID
  std::string tran;    // the transport in upper case: USB, SATA, NVME, ...
  std::uint64_t size = 0;

  friend bool operator==(const HardwareProbeMeta&, const HardwareProbeMeta&) = default;
};

// Mount point text → the device mounted there.
using ProbeMap = std::map<std::string, HardwareProbeMeta>;

// One mounted volume as the platform lists it.
struct MountedVolume {
  std::string device_name;
  std::string fs_type;
  std::filesystem::path mount_point;
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
  bool removable = false;
};

struct DetectedHardwareDrive {
  std::string hardware_fingerprint;    // 64 lower-case hexadecimal digits
  std::string fingerprint_confidence;  // "hardware_serial" or "volume_uuid_fallback"
  bool generic_bridge_warning = false;
  std::string volume_uuid;
  std::string manufacturer;
  std::string model;
  std::string serial_masked;
  std::string bus_type;
  bool is_removable = false;
  std::string label;
  std::string mount_path;
  std::string fs_type;
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;

  friend bool operator==(const DetectedHardwareDrive&, const DetectedHardwareDrive&) = default;
};

inline constexpr std::string_view kConfidenceHardwareSerial = "hardware_serial";
inline constexpr std::string_view kConfidenceVolumeUuidFallback = "volume_uuid_fallback";
// Domain prefixes of the two kinds of fingerprint; changing one changes every stored
// fingerprint of its kind.
inline constexpr std::string_view kHardwareFingerprintPrefix = "qv-hw-v1|";
inline constexpr std::string_view kVolumeFingerprintPrefix = "qv-vol-v1|";
inline constexpr std::string_view kUnknownManufacturer = "Ismeretlen gyártó";
inline constexpr std::string_view kSystemDiskLabel = "Rendszerlemez (/)";

// Whether the kernel marks the disk that holds `device` removable ("/dev/sdb1" → sdb's flag), read
// from `block_class`, the kernel's block class folder of sysfs. A device name that does not lead
// into that sysfs tree (the mount table's text is chosen by whoever mounts) is not removable.
bool kernel_says_removable(std::string_view device,
                           const std::filesystem::path& block_class = "/sys/class/block");

// The mounted file systems that can hold user files, in mount-table order (/proc/self/mounts),
// with their space (0 when it cannot be read) and whether the kernel marks the disk removable.
std::vector<MountedVolume> list_mounted_volumes();

// How `lsblk` is run: a name looked up on PATH or a path, and the longest it may take before it
// is killed (a hung device must not hang the drive list).
struct LsblkOptions {
  std::string program = "lsblk";
  std::chrono::milliseconds timeout{10'000};
};

// The probe map from the JSON output of `lsblk -J -b -o
// NAME,MOUNTPOINT,MODEL,VENDOR,SERIAL,WWN,UUID,SIZE,TRAN`; empty when the text is not a JSON
// document with a "blockdevices" array.
ProbeMap parse_lsblk_output(std::string_view json_text);

// Runs `lsblk` and parses its output; empty when it cannot be started, fails, times out or
// prints something else.
ProbeMap probe_linux_drives_map(const LsblkOptions& options = {});

// The fingerprint of a device, its confidence and whether it had to be built without a serial
// number (a generic bridge or placeholder serial).
struct HardwareFingerprint {
  std::string fingerprint;
  std::string confidence;
  bool generic_bridge_warning = false;
};
HardwareFingerprint compute_hardware_fingerprint(std::string_view vendor, std::string_view model,
                                                 std::string_view serial,
                                                 std::string_view volume_uuid, std::uint64_t size,
                                                 std::string_view label);

// "••••" and the last 4 characters of a serial of 5 or more; "••••" for a shorter one; "—" for
// none.
std::string mask_serial(std::string_view serial);

// One record per disk among the mounted volumes that pass the filter, in the volume list's
// order: volumes of one device (a device node, else one file system's device number) give one
// record, that of the mount `probe_map` knows, else of the first.
std::vector<DetectedHardwareDrive> detect_hardware_drives(const std::vector<MountedVolume>& volumes,
                                                          const ProbeMap& probe_map);
// The volumes of this machine and a fresh `lsblk` run. Never fails. Blocks on the child
// process: never call it with the database lock held.
std::vector<DetectedHardwareDrive> detect_hardware_drives();

// Where the operations that look at attached drives get them: the system probe, or a fixed
// list in tests.
using HardwareProbe = std::function<std::vector<DetectedHardwareDrive>()>;
HardwareProbe system_hardware_probe();

}  // namespace varmello::vault
