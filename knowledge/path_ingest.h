#pragma once
// Path ingestion: location texts to local paths, and files and folders to knowledge documents
// (extraction, then the store's ingestion). Synchronous; callers run the walk on the blocking
// pool.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "knowledge/ingest_walls.h"

namespace varmello::vault {
class VaultManager;
}

namespace varmello::knowledge {

// "Hiányzó mappa útvonal." for a blank text; "A megadott mappa nem található: {}" for a text
// with an unknown scheme that names nothing on disk. A plain path is taken as it is.
base::Result<std::filesystem::path> resolve_folder_path(std::string_view location);

// The distinct paths of `locations` then `single`; failures are dropped unless none resolves.
base::Result<std::vector<std::filesystem::path>> resolve_multi_roots(
    std::string_view single, const std::vector<std::string>& locations);

struct PathsIngestRequest {
  std::string source_machine;
  std::vector<std::filesystem::path> roots;
  std::string sensitivity;
  std::vector<std::string> allowed_role_ids;
  std::vector<std::string> allowed_agent_ids;
  std::vector<std::string> extra_tags;
  std::uint64_t file_limit = 150;
  bool force_reindex = false;
  // A file whose document the store already holds and that has not changed since it was
  // written (same size, modified and status-changed well before) is neither extracted nor handed
  // to the store again. It counts as ingested, as the store's unchanged answer does, but only
  // after every new and changed file was taken: a limit smaller than the folder then reaches
  // every file over repeated ingestions, rather than the same first files each time.
  bool defer_unchanged = false;
  // Files (and roots) the walk never takes, whatever the roots hold.
  IngestWalls walls;
};

struct PathsIngestResult {
  std::uint64_t ingested = 0;
  std::uint64_t skipped = 0;
  std::uint64_t pii_tokens = 0;
  std::uint64_t secrets_redacted = 0;
  std::vector<std::string> errors;  // "{path}: {error}" per file the store refused
};

// Whether the walk leaves out an entry of this name (".git", "target", "node_modules",
// ".DS_Store*").
bool is_walk_excluded(std::string_view name);

// Never fails as a whole: unsupported or unreadable files and files behind the walls count as
// skipped, refused ones (and a root behind the walls) as errors. Stops once `file_limit` documents
// were stored (or, with `defer_unchanged`, counted unchanged).
PathsIngestResult run_paths_ingest_blocking(vault::VaultManager& vault,
                                            const PathsIngestRequest& request);

}  // namespace varmello::knowledge
