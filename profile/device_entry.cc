/*
 * Puts together this machine's device directory entry from the account registry, the device name,
 * the peer id and a time supplied by the caller. The id depends on the name alone: the same name
 * gives the same id on each call, and a renamed device gets another one.
 */
#include "profile/device_entry.h"

#include "base/text.h"
#include "profile/cloud_folder_name.h"

namespace varmello::profile {

namespace {

constexpr std::string_view kOperatingSystem = "linux";

#if defined(__x86_64__)
// Fixed when compiling, so it tells what the program was built for: a 32-bit x86 build says "x86"
// on a 64-bit machine too.
constexpr std::string_view kBuildArchitecture = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kBuildArchitecture = "aarch64";
#elif defined(__i386__)
constexpr std::string_view kBuildArchitecture = "x86";
#elif defined(__arm__)
constexpr std::string_view kBuildArchitecture = "arm";
#elif defined(__riscv) && __riscv_xlen == 64
constexpr std::string_view kBuildArchitecture = "riscv64";
#else
constexpr std::string_view kBuildArchitecture = "unknown";
#endif

// A first value that is present but empty still wins; only an absent one lets the second through.
std::string first_present(const std::optional<std::string>& first,
                          const std::optional<std::string>& second) {
  if (first) return *first;
  if (second) return *second;
  return {};
}

}  // namespace

std::string device_directory_id(std::string_view device_name) {
  // "Office PC" and "office pc" both give "dev-office_pc", so names that differ only in case share
  // an id.
  return "dev-" + base::ascii_lowercase(drive_cloud_folder_name(device_name, "local-device"));
}

std::string build_os_text() {
  return std::string(kOperatingSystem) + " " + std::string(kBuildArchitecture);
}

vault::DeviceDirectoryDto this_machine_device_entry(const ProfileRegistryDto& registry,
                                                    std::string_view device_name,
                                                    std::string_view peer_id,
                                                    std::uint64_t now_ms) {
  vault::DeviceDirectoryDto device{
      .id = device_directory_id(device_name),
      .device_name = std::string(device_name),
      .custom_name = {},
      .color = vault::default_device_color(),
      .os = build_os_text(),
      .peer_id = std::string(peer_id),
      .last_seen_ms = now_ms,
      .updated_at_ms = 0,
  };
  // front() must not be called on an empty list; without profiles the owner fields keep their
  // defaults.
  if (!registry.profiles.empty()) {
    const LocalProfileEntry& owner = registry.profiles.front();
    device.owner_sub = owner.sub;
    device.owner_name = first_present(owner.name, owner.preferred_username);
    device.owner_email = owner.email.value_or("");
  }
  // True for the first pass only, so the login marked as owner is the profile that front() gave
  // above.
  bool first = true;
  for (const LocalProfileEntry& entry : registry.profiles) {
    device.logged_in_users.push_back(
        {.user_sub = entry.sub,
         .user_name = first_present(entry.name, entry.preferred_username),
         .user_email = entry.email.value_or(""),
         .last_seen_ms = entry.last_seen_ms,
         .is_owner = first});
    first = false;
  }
  return device;
}

}  // namespace varmello::profile
