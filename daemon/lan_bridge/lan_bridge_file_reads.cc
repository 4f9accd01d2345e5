/*
 * Turns a location the wall has passed into an HTTP answer. answer_bridge_read takes the location
 * from the request's query and runs read_bridge_file on the blocking pool, which sends a local
 * path to whole_file and an archive member to archive_member. Both get their descriptor from
 * open_judged, so the choice of location and the mapping of open errors to statuses stand in one
 * place. Refusals travel as finished responses in the error side of std::expected and are returned
 * unchanged.
 */
#include "daemon/lan_bridge/lan_bridge_file_reads.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "base/guarded_open.h"
#include "base/json.h"
#include "base/path_within.h"
#include "base/text.h"
#include "core/vfs_uri.h"
#include "daemon/core/blocking_task.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/file_response.h"
#include "vfs/listing_helpers.h"
#include "vfs/provider_archive.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;

// The raw route's limit of a whole file, which the bridge keeps.
constexpr std::uint64_t kRawViewLimit = 67'108'864;

// The key is required, so a query without it ends in an error answer before a file is opened.
struct BridgeReadQuery {
  std::string uri;
};
VARMELLO_RECORD(BridgeReadQuery, JREQ(uri));

http::Response refused_read(std::string_view text) { return http::api_err(403, text); }

// A file name on disk may hold bytes that are not UTF-8; such a name is withheld from the type
// lookup.
std::string mime_of(const fs::path& path) {
  const std::string name = path.filename().native();
  return vfs::mime_type_for_name(base::is_valid_utf8(name) ? name : "");
}

// The bridge location whose folder holds `canonical` (the innermost one when locations nest).
const BridgeLocation* holding_location(const BridgeFileWall& wall, const fs::path& canonical) {
  const BridgeLocation* found = nullptr;
  for (const BridgeLocation& location : wall.locations) {
    if (!base::path_is_within(canonical, location.folder)) continue;
    // The order of the locations does not matter: with "/home/u" and "/home/u/disk" both holding
    // "/home/u/disk/a.txt", the second wins whichever comes first. The pointer returned points
    // into wall.locations, so it is valid only while the wall lives.
    if (found == nullptr || base::path_is_within(location.folder, found->folder)) {
      found = &location;
    }
  }
  return found;
}

// The judged file opened beneath its location, or the refusal to answer.
std::expected<base::GuardedFile, http::Response> open_judged(const BridgeFileWall& wall,
                                                             const fs::path& canonical) {
  const BridgeLocation* location = holding_location(wall, canonical);
  if (location == nullptr) return std::unexpected(refused_read(kOutsideLocationsText));
  // The path is passed relative to the location's folder, "disk/a.txt" beneath "/home/u", because
  // the open starts from that folder.
  auto file = base::open_guarded_file(
      location->folder, canonical.lexically_relative(location->folder), wall.service_folders);
  if (file) return std::move(*file);
  const std::string shown = base::path_to_text(canonical);
  // Only permission and conflict become 403 with a fixed text; other failures answer 400, and the
  // default keeps the underlying error as its cause.
  switch (file.error().kind()) {
    case base::ErrorKind::permission:
      return std::unexpected(refused_read(kServiceFilesRefusedText));
    case base::ErrorKind::conflict:
      return std::unexpected(refused_read(kFileChangedText));
    case base::ErrorKind::invalid_input:
      return std::unexpected(http::api_err(400, file.error().message()));
    default:
      return std::unexpected(http::api_err(
          400, base::Error::not_found("Cannot stat " + shown).with_cause(file.error())));
  }
}

http::Response whole_file(const BridgeFileWall& wall, const fs::path& canonical) {
  auto file = open_judged(wall, canonical);
  if (!file) return std::move(file).error();
  const std::string shown = base::path_to_text(canonical);
  // The size comes from the opened file's own info, not from a second look at the path. Exactly
  // 67108864 bytes still pass; one more is refused, and the text then says 64 MB.
  if (static_cast<std::uint64_t>(file->info.st_size) > kRawViewLimit) {
    return http::api_err(400, "File '" + shown + "' exceeds the " +
                                  std::to_string(kRawViewLimit / 1'048'576) + " MB raw view limit");
  }
  auto answer = http::file_response(std::move(file->fd), std::nullopt, mime_of(canonical));
  if (!answer) {
    return http::api_err(400,
                         base::Error::io("Failed to read " + shown).with_cause(answer.error()));
  }
  return std::move(*answer);
}

http::Response archive_member(const BridgeFileWall& wall, const core::ArchiveParts& parts) {
  auto file = open_judged(wall, parts.archive_path);
  if (!file) return std::move(file).error();
  auto member = vfs::ArchiveVfsProvider::read_open_archive(std::move(file->fd), parts.archive_path,
                                                           parts.inner_path, kRawViewLimit);
  if (!member) return http::api_err(400, member.error());
  return http::bytes_response(member->mime_type, std::move(member->bytes));
}

}  // namespace

http::Response read_bridge_file(const BridgeFileWall& wall, std::string_view location) {
  auto uri = core::VfsUri::parse(location);
  if (!uri) return refused_read(kOutsideLocationsText);
  // The local form is tried first; a location that is neither a local path nor an archive member
  // is refused with 403.
  if (auto path = uri->as_local_path()) return whole_file(wall, *path);
  auto parts = uri->parse_archive_parts();
  if (!parts) return refused_read(kLocalFilesOnlyText);
  return archive_member(wall, *parts);
}

boost::asio::awaitable<http::Response> answer_bridge_read(
    std::shared_ptr<const BridgeFileWall> wall, std::string target) {
  const http::Request request(http::Method::get, std::move(target));
  auto query = http::query<BridgeReadQuery>(request);
  if (!query) co_return std::move(query).error();
  // The task owns the wall and the text, so both outlive the read on the other thread even if the
  // runtime replaces its kept wall meanwhile.
  auto read = [wall = std::move(wall), location = std::move(query->uri)] {
    return read_bridge_file(*wall, location);
  };
  auto answer = co_await blocking_task(std::move(read));
  // This error is a failure of the blocking task itself; a refused read arrives as an ordinary
  // response below.
  if (!answer) co_return http::api_err(500, answer.error());
  co_return std::move(*answer);
}

}  // namespace varmello::daemon
