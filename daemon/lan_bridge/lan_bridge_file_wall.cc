#include "daemon/lan_bridge/lan_bridge_file_wall.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "core/listing.h"
#include "core/vfs_uri.h"
#include "daemon/core/service_folders.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;

base::Error refused(std::string_view text) { return base::Error::permission(std::string(text)); }

// How many times a path is resolved again before it counts as unresolvable: each round can
// only uncover links that the one before reached through a "..", as the kernel's own limit of
// links followed on one path.
constexpr int kMostResolutions = 40;

// The canonical form of an absolute path whose last components may not exist yet; none when it
// cannot be resolved, or when it ends in a link that points nowhere (it could be pointed at
// another file before the route opens it).
//
// The components that do not exist are only normalised as text: behind a missing folder, a
// ".." steps back onto names that were never resolved ("missing/../a-link/file" comes out as
// "a-link/file"), and the kernel would follow such a link out of every location when the route
// opens the path. So the path is resolved again until it stays as it is: only then does it
// pass through no link, and it names the file the route will open.
std::optional<fs::path> resolved(const fs::path& path) {
  if (!path.is_absolute()) return std::nullopt;
  std::error_code error;
  fs::path canonical = path;
  for (int round = 0;; ++round) {
    if (round == kMostResolutions) return std::nullopt;
    fs::path again = fs::weakly_canonical(canonical, error);
    if (error || again.empty()) return std::nullopt;
    if (again == canonical) break;
    canonical = std::move(again);
  }
  if (fs::is_symlink(fs::symlink_status(canonical, error))) return std::nullopt;
  return canonical;
}

// The canonical local path of `path` when the bridge may reach it.
base::Result<fs::path> vet_local_path(const BridgeFileWall& wall, const fs::path& path) {
  auto canonical = resolved(path);
  if (!canonical) return refused(kOutsideLocationsText);
  if (wall.service_folders.holds(*canonical)) {
    return refused(kServiceFilesRefusedText);
  }
  if (std::none_of(wall.locations.begin(), wall.locations.end(),
                   [&](const BridgeLocation& location) {
                     return path_is_within(*canonical, location.folder);
                   })) {
    return refused(kOutsideLocationsText);
  }
  return *canonical;
}

// The location text handed on must name the judged path exactly: a path that a location text
// cannot carry unchanged (bytes that are not UTF-8) is refused.
base::Result<std::string> carried(const core::VfsUri& uri, const fs::path& canonical,
                                  bool archive) {
  auto back = core::VfsUri::parse(uri.canonical());
  if (!back) return refused(kOutsideLocationsText);
  std::optional<fs::path> path;
  if (archive) {
    auto parts = back->parse_archive_parts();
    if (parts) path = parts->archive_path;
  } else {
    path = back->as_local_path();
  }
  if (!path || *path != canonical) return refused(kOutsideLocationsText);
  return uri.canonical();
}

}  // namespace

std::vector<BridgeLocation> bridge_locations(const std::vector<core::VolumeInfo>& volumes) {
  std::vector<BridgeLocation> locations;
  // The system root by identity too: mounted again elsewhere it is still the whole system.
  const std::optional<base::FileIdentity> root = base::file_identity("/");
  for (const core::VolumeInfo& volume : volumes) {
    if (volume.mount_path.empty()) continue;
    std::error_code error;
    fs::path folder = fs::canonical(fs::path(volume.mount_path), error);
    if (error || !fs::is_directory(folder, error) || folder == folder.root_path()) continue;
    if (root && base::file_identity(folder) == root) continue;
    const bool known =
        std::any_of(locations.begin(), locations.end(),
                    [&](const BridgeLocation& other) { return other.folder == folder; });
    if (!known) locations.push_back({volume.label, std::move(folder)});
  }
  return locations;
}

BridgeFileWall build_bridge_file_wall(const AppState& state,
                                      const std::vector<core::VolumeInfo>& volumes) {
  return BridgeFileWall{.locations = bridge_locations(volumes),
                        .service_folders = service_folder_wall(state)};
}

base::Result<VettedLocation> vet_bridge_location(const BridgeFileWall& wall,
                                                 std::string_view location) {
  auto uri = core::VfsUri::parse(location);
  // A relative path names no place of the host the bridge offers.
  if (!uri && uri.error().kind() == core::UriError::Kind::RelativeLocal) {
    return refused(kOutsideLocationsText);
  }
  if (!uri) return uri.error().to_error();
  switch (uri->scheme()) {
    case core::VfsScheme::local: {
      const fs::path path = *uri->as_local_path();
      if (auto canonical = resolved(path); canonical && *canonical == canonical->root_path()) {
        return VettedLocation{.uri = core::VfsUri::local(*canonical).canonical(),
                              .is_system_root = true};
      }
      fs::path canonical = TRY(vet_local_path(wall, path));
      std::string text = TRY(carried(core::VfsUri::local(canonical), canonical, false));
      return VettedLocation{.uri = std::move(text)};
    }
    case core::VfsScheme::archive: {
      auto parts = uri->parse_archive_parts();
      if (!parts) return parts.error().to_error();
      fs::path canonical = TRY(vet_local_path(wall, parts->archive_path));
      std::string text =
          TRY(carried(core::VfsUri::archive(canonical, parts->inner_path), canonical, true));
      return VettedLocation{.uri = std::move(text)};
    }
    default:
      return refused(kLocalFilesOnlyText);
  }
}

const BridgeLocation* location_rooted_at(const std::vector<BridgeLocation>& locations,
                                         const fs::path& canonical_folder) {
  auto found = std::find_if(
      locations.begin(), locations.end(),
      [&](const BridgeLocation& location) { return location.folder == canonical_folder; });
  return found == locations.end() ? nullptr : &*found;
}

}  // namespace varmello::daemon
