#pragma once
// The committed pages of a damaged catalog's write-ahead log ("-wal"), written onto a working
// copy of the database by the salvage (catalog_salvage.cc). A catalog emptied by a crash may
// still have every row in its log: the pages there are whole, and the latest committed version
// of each is the database as its last commit left it, except for the pages that had been copied
// back into the file before it was emptied.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/result.h"

namespace varmello::vault::catalog_log {

struct LogReplay {
  std::uint32_t page_size = 0;
  std::uint32_t database_pages = 0;  // the size the last commit gave the database
  std::uint64_t pages_written = 0;   // the pages taken from the log
  bool first_page = false;           // whether the first page (the header, the schema) was one
};

// Reads `log` (its header and frames checked by their salts and running checksums, as SQLite
// checks them) and writes the latest version of each page that a commit frame covers onto
// `database`, which is then cut or extended to the size that commit gave it. Frames after the
// last commit, or after the first frame that does not check, belong to no commit and are left
// out. Nothing when the log holds no commit (or is not a log); an error when `database` cannot
// be written.
base::Result<std::optional<LogReplay>> replay_committed_frames(
    const std::filesystem::path& log, const std::filesystem::path& database);

}  // namespace varmello::vault::catalog_log
