#include "profile/profile_paths.h"

#include <cstdint>
#include <mutex>
#include <system_error>

#include "base/encoding.h"
#include "base/file_io.h"
#include "base/text.h"
#include "base/url.h"
#include "profile/profile_document.h"
#include "profile/profile_store.h"

namespace varmello::profile {

namespace {

// The retired sync service's host and the identity service's domain, recognised in stored
// endpoints so that profile data never goes to either.
constexpr std::string_view kLegacySyncHost = "vurad.cloud";
constexpr std::string_view kIdentityDomain = "quendrial.id";

std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// The account's first file, copied from the no-account profile: written whole to a temporary
// sibling and renamed over the target, under the lock of the account's file, so a crash leaves
// no torn profile and a save that came first is never replaced. Failures leave the account
// without a file (it then starts from the default document).
void seed_account_profile(const std::filesystem::path& single, const std::filesystem::path& path) {
  auto lock = file_write_lock(path);
  std::lock_guard guard(*lock);
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error)) return;
  auto text = base::read_file(single);
  if (!text) return;
  std::filesystem::create_directories(path.parent_path(), error);
  (void)base::write_file_atomic(path, *text, base::FileMode::private_0600);
}

}  // namespace

std::filesystem::path profile_config_dir(const std::filesystem::path& workspaces_dir) {
  auto parent = workspaces_dir.parent_path();
  return parent.empty() ? workspaces_dir : parent;
}

std::string account_folder_name(std::string_view trimmed_sub) {
  std::string slug;
  for (char c : trimmed_sub) {
    if (slug.size() == 48) break;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_') {
      slug.push_back(c);
    }
  }
  std::uint64_t hash = fnv1a(trimmed_sub);
  std::string little_endian;
  for (int i = 0; i < 8; ++i) little_endian.push_back(static_cast<char>((hash >> (8 * i)) & 0xff));
  std::string digits = base::hex_encode(little_endian);
  if (slug.empty()) return digits;
  return slug + "_" + digits.substr(0, 8);
}

std::filesystem::path profile_file_path_for(const std::filesystem::path& config_dir,
                                            const std::optional<std::string>& sub) {
  auto single = config_dir / "vurad-profile.json";
  if (!sub) return single;
  auto trimmed = base::trim_white_space(*sub);
  if (trimmed.empty()) return single;
  auto path = config_dir / "profiles" / account_folder_name(trimmed) / "profile.json";
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error) &&
      std::filesystem::is_regular_file(single, error)) {
    seed_account_profile(single, path);
  }
  return path;
}

std::filesystem::path registry_file_path(const std::filesystem::path& config_dir) {
  return config_dir / "profiles" / "registry.json";
}

bool is_legacy_or_quendrial_id_sync_url(std::string_view url) {
  auto lowered = base::ascii_lowercase(base::trim_white_space(url));
  return lowered.find(kLegacySyncHost) != std::string::npos ||
         lowered.find(kIdentityDomain) != std::string::npos;
}

base::Result<std::string> validate_cloud_endpoint(std::string_view url) {
  std::string trimmed(base::trim_white_space(url));
  if (trimmed.empty()) {
    return base::Error::invalid("A Quendrial Cloud felhőszinkron végpont URL nincs megadva.");
  }
  if (is_legacy_or_quendrial_id_sync_url(trimmed)) {
    return base::Error::invalid(
        "A Quendrial ID kizárólag bejelentkezésre szolgál. Minden adat és beállítás csak a "
        "Quendrial Cloud tárhelyre szinkronizálható.");
  }
  if (trimmed.starts_with("https://")) return trimmed;
  for (std::string_view loopback : {"http://127.0.0.1", "http://localhost"}) {
    // Plain http carries the access token in the clear: only to this machine, so a longer host
    // such as "http://127.0.0.1.example.com" is refused, and so is a loopback name that is only
    // user information ("http://127.0.0.1:80@host.example"): the host the call reaches counts.
    if (!trimmed.starts_with(loopback)) continue;
    auto parsed = base::parse_url(trimmed);
    if (parsed && parsed->host() == loopback.substr(std::string_view("http://").size())) {
      return trimmed;
    }
  }
  return base::Error::invalid("Csak HTTPS (vagy localhost fejlesztői) végpont engedélyezett: " +
                              trimmed);
}

std::string endpoint_or_default(std::string url) {
  if (base::trim_white_space(url).empty() || is_legacy_or_quendrial_id_sync_url(url)) {
    return default_cloud_endpoint();
  }
  return url;
}

}  // namespace varmello::profile
