// Packing local files and folders into a zip archive, and unpacking a zip, tar or tar.gz archive
// into a local folder, neither into the service's own folders. Unpacking keeps existing files
// unless the request asks to overwrite them.

#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/path_within.h"
#include "base/text.h"
#include "base/walled_folders.h"
#include "core/vfs_uri.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/service_folders.h"
#include "daemon/files/file_location_internal.h"
#include "daemon/files/files_handlers.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "vfs/provider_archive.h"

namespace varmello::daemon {

namespace fs = std::filesystem;

namespace {

struct PackZipReq {
  std::vector<std::string> sources;
  std::string dest_zip_uri;
};
VARMELLO_RECORD(PackZipReq, JREQ(sources), JREQ(dest_zip_uri));

struct UnpackArchiveReq {
  std::string archive_uri;
  std::string dest_dir_uri;
  bool overwrite = false;
};
VARMELLO_RECORD(UnpackArchiveReq, JREQ(archive_uri), JREQ(dest_dir_uri), JDEF(overwrite));

struct PackAnswer {
  bool ok = true;
  std::uint64_t packed_files = 0;
};
VARMELLO_RECORD(PackAnswer, JREQ(ok), JREQ(packed_files));

struct UnpackAnswer {
  bool ok = true;
  std::uint64_t unpacked_files = 0;
};
VARMELLO_RECORD(UnpackAnswer, JREQ(ok), JREQ(unpacked_files));

// An unpack's result, and whether the wall below refused it (a refusal of the system's own,
// such as a folder the user may not write to, stays a failure like the others).
struct UnpackOutcome {
  base::Result<std::uint64_t> files;
  bool walled = false;
};

UnpackOutcome unpack(const fs::path& archive, const fs::path& dest_dir, bool overwrite,
                     const base::WalledFolders& walls) {
  // Nothing is unpacked into the service's own folders (its settings, keys, database): neither
  // into one named as the destination, by any path that leads there, nor by a member of an
  // archive unpacked into a folder above them (the home folder holds the configuration folder).
  // The unpack follows no link below the destination, so a member lands at the destination's
  // resolved path joined with the member's path.
  const fs::path landing = base::canonical_or_normal(dest_dir);
  if (walls.holds(landing)) {
    return {.files = base::Error::permission(save_into_service_folder_text(landing)),
            .walled = true};
  }
  UnpackOutcome outcome{.files = std::uint64_t{0}};
  vfs::UnpackOptions options;
  // Refusing, the unpack checks every file member's name in one pass before it writes, and
  // refuses a second member of one name, or a file that appears meanwhile, as it writes.
  options.existing = overwrite ? vfs::ExistingFiles::replace : vfs::ExistingFiles::refuse;
  options.check_member = [&](const fs::path& relative) -> base::Result<void> {
    const fs::path target = landing / relative;
    if (!walls.holds(target)) return base::ok();
    outcome.walled = true;
    return base::Error::permission(save_into_service_folder_text(target.parent_path()));
  };
  outcome.files = vfs::ArchiveVfsProvider::unpack_archive(archive, dest_dir, options);
  return outcome;
}

}  // namespace

http::HandlerResult archive_pack_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<PackZipReq>(request);
  if (!body) co_return std::move(body).error();
  std::vector<fs::path> sources;
  for (const std::string& text : body->sources) {
    auto uri = core::VfsUri::parse(text);
    if (!uri || !refuse_nul_bytes(text))
      co_return http::api_err(400, "Invalid source URI: " + text);
    auto path = uri->as_local_path();
    if (!path) co_return http::api_err(400, "Archive pack requires local:// sources");
    sources.push_back(std::move(*path));
  }
  auto dest_uri = core::VfsUri::parse(body->dest_zip_uri);
  if (!dest_uri || !refuse_nul_bytes(body->dest_zip_uri)) {
    co_return http::api_err(400, "Invalid destination zip URI");
  }
  auto dest = dest_uri->as_local_path();
  if (!dest) co_return http::api_err(400, "Archive pack requires local:// destination");
  // The archive is renamed over its destination: never over the service's own files (its
  // settings, keys, database), by any path that leads to their folders.
  auto judge = [&state, uri = body->dest_zip_uri] {
    return save_lands_in_service_folders(service_folder_wall(state), uri);
  };
  auto walled = co_await blocking_task(std::move(judge));
  if (!walled) co_return http::api_err(500, walled.error());
  if (*walled) co_return http::api_err(403, save_into_service_folder_text(dest->parent_path()));
  auto work = [sources = std::move(sources), dest = std::move(*dest)] {
    return vfs::ArchiveVfsProvider::pack_zip(sources, dest);
  };
  auto outcome = co_await blocking_value(std::move(work), 400);
  if (!outcome) co_return std::move(outcome).error();
  co_return http::json_response(PackAnswer{.packed_files = *outcome});
}

http::HandlerResult archive_unpack_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<UnpackArchiveReq>(request);
  if (!body) co_return std::move(body).error();
  auto archive_uri = core::VfsUri::parse(body->archive_uri);
  if (!archive_uri || !refuse_nul_bytes(body->archive_uri)) {
    co_return http::api_err(400, "Invalid archive URI");
  }
  fs::path archive;
  if (archive_uri->scheme() == core::VfsScheme::archive) {
    auto parts = archive_uri->parse_archive_parts();
    if (!parts) co_return http::api_err(400, "Unsupported archive URI");
    archive = parts->archive_path;
  } else if (auto local = archive_uri->as_local_path()) {
    archive = *local;
  } else {
    co_return http::api_err(400, "Unsupported archive URI");
  }
  auto dest_uri = core::VfsUri::parse(body->dest_dir_uri);
  if (!dest_uri || !refuse_nul_bytes(body->dest_dir_uri)) {
    co_return http::api_err(400, "Invalid destination URI");
  }
  auto dest = dest_uri->as_local_path();
  if (!dest) co_return http::api_err(400, "Destination must be local://");
  auto work = [&state, archive = std::move(archive), dest = std::move(*dest),
               overwrite = body->overwrite] {
    return unpack(archive, dest, overwrite, service_folder_wall(state));
  };
  auto outcome = co_await blocking_task(std::move(work));
  if (!outcome) co_return http::api_err(500, outcome.error());
  if (!outcome->files) co_return http::api_err(outcome->walled ? 403 : 400, outcome->files.error());
  co_return http::json_response(UnpackAnswer{.unpacked_files = *outcome->files});
}

}  // namespace varmello::daemon
