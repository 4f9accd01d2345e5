/*
 * Decides whether a path touches the walled folders, and opens files under the same rule. Both
 * refuses() and open() resolve links first and judge the result. A false from refuses() is no
 * permission to read, since open() hands the folders to the guarded open as well.
 */
#include "knowledge/ingest_walls.h"

#include <system_error>

#include "base/path_within.h"
#include "base/syscall.h"
#include "base/text.h"

namespace varmello::knowledge {
namespace {

namespace fs = std::filesystem;

}  // namespace

IngestWalls::IngestWalls(std::vector<fs::path> refused_folders) : folders_(refused_folders) {}

bool IngestWalls::refuses(const fs::path& path) const {
  if (folders_.empty()) return false;
  const fs::path canonical = base::canonical_or_normal(path);
  if (folders_.holds(canonical)) return true;
  // A hard link made elsewhere to one of their files shows in no path: only in its identity.
  auto info = base::sys::stat(canonical);
  // A failed stat gives false here.
  return info && folders_.is_another_name_of_walled_file(*info);
}

base::Result<base::GuardedFile> IngestWalls::open(const fs::path& path,
                                                  const fs::path& within) const {
  std::error_code failed;
  // Unlike the lookup in refuses(), this needs the file to exist; any failure is reported as not
  // found, with the system's message as cause.
  const fs::path canonical = fs::canonical(path, failed);
  if (failed) {
    return base::Error::not_found("open " + base::path_to_text(path))
        .with_cause(base::Error::io(failed.message()));
  }
  if (within.empty()) return base::open_guarded_file(canonical, folders_);
  if (!base::path_is_within(canonical, within)) {
    return base::Error::permission(base::path_to_text(path) + " leads out of " +
                                   base::path_to_text(within));
  }
  // The path is handed over relative to the folder: /data/in/a/b.txt within /data/in becomes
  // a/b.txt.
  return base::open_guarded_file(within, canonical.lexically_relative(within), folders_);
}

std::string IngestWalls::refusal(const fs::path& path) {
  return "A szolgáltatás saját mappái (beállítások, kulcsok, adatok) nem vehetők fel a "
         "tudásbázisba: " +
         base::path_to_text(path) +
         " (The service's own configuration and data folders are never ingested.)";
}

}  // namespace varmello::knowledge
