#pragma once
// Fixture of the drive registry tests: attached drives given by hand instead of the system
// probe, and drive rows written directly.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vault/catalog/catalog_test_support.h"
#include "vault/drives/hardware_probe.h"

namespace varmello::vault::testing {

class DriveTest : public CatalogTest {
 protected:
  // An attached drive mounted at `mount_path` with a serial-based fingerprint.
  static DetectedHardwareDrive attached_drive(const std::string& mount_path,
                                              const std::string& serial,
                                              const std::string& uuid = "UUID-1") {
    DetectedHardwareDrive drive;
    HardwareFingerprint fp =
        compute_hardware_fingerprint("Vendor", "Model", serial, uuid, 1000, "L");
    drive.hardware_fingerprint = fp.fingerprint;
    drive.fingerprint_confidence = fp.confidence;
    drive.generic_bridge_warning = fp.generic_bridge_warning;
    drive.volume_uuid = uuid;
    drive.manufacturer = "Vendor";
    drive.model = "Model";
    drive.serial_masked = mask_serial(serial);
    drive.bus_type = "USB";
    drive.is_removable = true;
    drive.label = "Label";
    drive.mount_path = mount_path;
    drive.fs_type = "exfat";
    drive.total_bytes = 1000;
    drive.available_bytes = 400;
    return drive;
  }

  static HardwareProbe probe_of(std::vector<DetectedHardwareDrive> drives) {
    return [drives = std::move(drives)] { return drives; };
  }

  // A drive row with the given id and values; the other columns take their defaults.
  static void add_drive_row(VaultManager& vault, std::string_view id,
                            std::string_view last_mount_path = "",
                            std::string_view last_device_name = "",
                            std::string_view share_policy_json = "{}",
                            std::int64_t last_seen_ms = 0, std::int64_t opt_in = 0) {
    auto lock = vault.lock_database(DatabaseUser::vault_core);
    ASSERT_TRUE(lock.has_value());
    auto done = lock->connection().execute(
        "INSERT INTO drives (id, hardware_fingerprint, fingerprint_confidence, label, "
        "last_mount_path, last_device_name, share_policy_json, last_seen_ms, cloud_sync_opt_in) "
        "VALUES (?1, 'fp-' || ?1, 'hardware_serial', 'Label ' || ?1, ?2, ?3, ?4, ?5, ?6)",
        id, last_mount_path, last_device_name, share_policy_json, last_seen_ms, opt_in);
    ASSERT_TRUE(done.has_value()) << done.error();
  }
};

}  // namespace varmello::vault::testing
