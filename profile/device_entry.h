#pragma once
// This machine's entry in the vault's device directory, as each recording of a signed-in
// account writes it: named from the sync device name, owned by the first account the registry
// lists, with every account seen here as its logins.

#include <cstdint>
#include <string>
#include <string_view>

#include "profile/profile_store.h"
#include "vault/devices/device_directory.h"

namespace varmello::profile {

// "dev-" followed by the lower-cased cloud folder name of `device_name` ("local-device" when
// no character of it is kept).
std::string device_directory_id(std::string_view device_name);

// The operating system and the processor architecture of this build: "linux x86_64".
std::string build_os_text();

vault::DeviceDirectoryDto this_machine_device_entry(const ProfileRegistryDto& registry,
                                                    std::string_view device_name,
                                                    std::string_view peer_id, std::uint64_t now_ms);

}  // namespace varmello::profile
