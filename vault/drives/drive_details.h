#pragma once
// Everything the interface shows about one registered drive: its summary, largest files and
// top-level folders, a breakdown by file type, and its recent sightings, snapshots and change
// events. Reads only.

#include <string>
#include <string_view>

#include "base/result.h"
#include "vault/drives/drive_records.h"
#include "vault/drives/hardware_probe.h"

namespace varmello::vault {

class VaultManager;

// One of seven fixed category labels for an extension (ASCII case ignored, exact match):
// "Képek / Fotók", "Videók", "Hang / Zene", "Dokumentumok", "Archívumok & Telepítők",
// "Kód & Adat", or "Egyéb" for anything else.
std::string_view categorize_extension(std::string_view extension);

// Fails with "Drive not found" when no registered drive has the id (byte for byte). The probe
// runs before any lock: a registered drive is online when an attached drive has its
// fingerprint or is mounted at its last mount path.
base::Result<DriveDetailDto> get_drive_details_for_host(VaultManager& vault,
                                                        std::string_view drive_id,
                                                        std::string_view host);
base::Result<DriveDetailDto> get_drive_details_for_host(VaultManager& vault,
                                                        std::string_view drive_id,
                                                        std::string_view host,
                                                        const HardwareProbe& probe);

}  // namespace varmello::vault
