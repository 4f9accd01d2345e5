#include "knowledge/ingest_walls.h"

#include <system_error>

#include "base/path_within.h"
#include "base/text.h"

namespace varmello::knowledge {
namespace {

namespace fs = std::filesystem;

}  // namespace

IngestWalls::IngestWalls(std::vector<fs::path> refused_folders) {
  for (auto& folder : refused_folders) {
    if (!folder.empty()) folders_.push_back(base::canonical_or_normal(folder));
  }
}

bool IngestWalls::refuses(const fs::path& path) const {
  if (folders_.empty()) return false;
  return base::path_is_within_any(base::canonical_or_normal(path), folders_);
}

std::string IngestWalls::refusal(const fs::path& path) {
  return "A szolgáltatás saját mappái (beállítások, kulcsok, adatok) nem vehetők fel a "
         "tudásbázisba: " +
         base::path_to_text(path) +
         " (The service's own configuration and data folders are never ingested.)";
}

}  // namespace varmello::knowledge
