#pragma once
// The first page of a damaged catalog written anew on the salvage's working copy
// (catalog_salvage.cc): the 100-byte header, and the schema table, whose root is that page.
//
// The catalog's schema is far larger than a page, so the schema table's rows lie on leaf pages of
// their own under an interior first page: a first page zeroed or overwritten loses the header
// and the pointers to those leaves, not the rows. The rows say where each table's b-tree starts
// (its root page), which nothing else in the file does. Rows are therefore read back from those
// leaves (catalog_pages_internal.h) and written into a new, empty schema table on a new first
// page; SQLite then reads every table from its own root, and the copy of the salvage goes on as
// for a header that was only zeroed. Matching pages to tables by the shape of their records
// instead would guess between the many tables of one shape and would bring back rows from pages
// that were freed (deleted rows); a tree read from its recorded root holds only live rows.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace varmello::vault {

// A valid 100-byte database header for a file of `pages` pages of `page_size` bytes: UTF-8, no
// free-list (its pages are then unused, never read), WAL when the file has a log to replay.
std::string salvage_database_header(std::uint32_t page_size, std::uint32_t pages, bool wal);

// A table of the schema this version makes, as the fresh catalog has it: a catalog made by the
// same steps on an empty file has its tables on the same pages. It stands in for a table whose
// schema row is not found (a catalog emptied by a crash whose log does not hold the schema's
// pages), when the page at its root holds rows of its shape.
struct KnownTable {
  std::string name;
  std::string sql;
  std::int64_t root_page = 0;
  std::vector<std::string> column_types;  // declared, in ASCII lower case
};

struct FirstPageRebuild {
  std::uint32_t page_size = 0;
  std::uint64_t schema_rows = 0;  // the tables written into the new schema table
  std::uint64_t known_rows = 0;   // of them, tables placed where the fresh catalog has them
};

// Writes a new first page onto `working` (no log beside it) holding the tables of the schema
// rows found on its other pages, then the `known` tables none of them names, read with
// `page_size` when it is known, else with the size its pages show. Only tables are written (and
// their roots checked to be b-tree pages of their kind): the salvage reads tables, and an index
// or a trigger that no longer matches could only mislead it. Nothing when no table is found; an
// error when the file cannot be written.
base::Result<std::optional<FirstPageRebuild>> rebuild_first_page(
    const std::filesystem::path& working, std::optional<std::uint32_t> page_size,
    const std::vector<KnownTable>& known);

}  // namespace varmello::vault
