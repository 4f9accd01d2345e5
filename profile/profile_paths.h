#pragma once
// Where the profile files live, and the cloud endpoint rules. Every path is relative to the
// configuration folder (the parent of the service's workspaces directory): "vurad-profile.json"
// for the profile without an account, "profiles/<slug>_<hash>/profile.json" per account, and
// "profiles/registry.json".

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace varmello::profile {

// The parent of the workspaces directory, or the directory itself when it has none.
std::filesystem::path profile_config_dir(const std::filesystem::path& workspaces_dir);

// The folder of an account: its ASCII letters, digits, "-" and "_" (at most 48), "_", and the
// first eight hexadecimal digits of the little-endian FNV-1a hash of the trimmed id ("abc" gives
// "abc_4b574105"). An id with nothing kept gives the sixteen digits of the hash.
std::string account_folder_name(std::string_view trimmed_sub);

// The profile file of `sub` (none or blank: "vurad-profile.json"). An account without a file
// yet is seeded with a copy of "vurad-profile.json" when that exists (failures ignored).
std::filesystem::path profile_file_path_for(const std::filesystem::path& config_dir,
                                            const std::optional<std::string>& sub);

std::filesystem::path registry_file_path(const std::filesystem::path& config_dir);

// Whether the address names the retired sync host or the identity service's domain.
bool is_legacy_or_quendrial_id_sync_url(std::string_view url);

// The trimmed address when cloud calls may use it (https, or plain http to 127.0.0.1 or
// localhost); else one of the three refusals.
base::Result<std::string> validate_cloud_endpoint(std::string_view url);

// The address a stored or saved document keeps: the default endpoint in place of a blank or
// legacy one, else `url` unchanged.
std::string endpoint_or_default(std::string url);

}  // namespace varmello::profile
