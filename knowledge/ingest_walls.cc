#include "knowledge/ingest_walls.h"

#include <system_error>

#include "base/path_within.h"
#include "base/text.h"

namespace varmello::knowledge {
namespace {

namespace fs = std::filesystem;

}  // namespace

IngestWalls::IngestWalls(std::vector<fs::path> refused_folders) : folders_(refused_folders) {}

bool IngestWalls::refuses(const fs::path& path) const {
  if (folders_.empty()) return false;
  return folders_.holds(base::canonical_or_normal(path));
}

std::string IngestWalls::refusal(const fs::path& path) {
  return "A szolgáltatás saját mappái (beállítások, kulcsok, adatok) nem vehetők fel a "
         "tudásbázisba: " +
         base::path_to_text(path) +
         " (The service's own configuration and data folders are never ingested.)";
}

}  // namespace varmello::knowledge
