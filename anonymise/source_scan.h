#pragma once
// The source scan: which files below the chosen locations an anonymisation run would take, with
// their media kind and size. Read-only: it stats and lists, never reads a file's contents.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "knowledge/ingest_walls.h"

namespace varmello::anonymise {

struct AnonimScanReq {
  std::string path;
  std::vector<std::string> paths;
  bool include_subfolders = true;
  std::optional<std::uint64_t> max_files;
};
VARMELLO_RECORD(AnonimScanReq, JDEF(path), JDEF(paths), JDEF(include_subfolders), JDEF(max_files));

struct AnonimScanFileDto {
  std::string path;
  std::string rel_path;
  std::string file_name;
  std::string ext;
  std::string media_kind;
  std::uint64_t byte_size = 0;
  bool supported = false;
};
VARMELLO_RECORD(AnonimScanFileDto, JREQ(path), JREQ(rel_path), JREQ(file_name), JREQ(ext),
                JREQ(media_kind), JREQ(byte_size), JREQ(supported));

struct AnonimScanResultDto {
  std::string root_path;
  bool is_single_file = false;
  bool include_subfolders = true;
  std::uint64_t total_files = 0;
  std::uint64_t docs_count = 0;
  std::uint64_t images_count = 0;
  std::uint64_t videos_count = 0;
  std::uint64_t other_count = 0;
  std::uint64_t total_bytes = 0;
  bool truncated = false;
  std::vector<AnonimScanFileDto> files;
};
VARMELLO_RECORD(AnonimScanResultDto, JREQ(root_path), JREQ(is_single_file),
                JREQ(include_subfolders), JREQ(total_files), JREQ(docs_count), JREQ(images_count),
                JREQ(videos_count), JREQ(other_count), JREQ(total_bytes), JREQ(truncated),
                JREQ(files));

struct MediaKind {
  std::string_view kind;  // "document", "image", "video" or "other"
  bool supported = false;
};
MediaKind classify_media_kind(std::string_view ext);

// Fails with "Hiányzó fájl vagy mappa útvonal." for a blank text and "A megadott fájl vagy
// mappa nem található: {}" when nothing exists there.
base::Result<std::filesystem::path> resolve_target_path(std::string_view location);
// The distinct resolvable locations of `paths` then `path`; with none, the error of `path`.
base::Result<std::vector<std::filesystem::path>> resolve_target_paths_multi(
    std::string_view path, const std::vector<std::string>& paths);

struct ScanFiles {
  std::vector<AnonimScanFileDto> files;
  bool truncated = false;
};
// Never fails: what it cannot read it leaves out, and so what lies in the walls' folders (the
// service's own files under a root that holds them, the home folder). `limit` is bounded to
// 1..500.
ScanFiles collect_scan_files_multi(const std::vector<std::filesystem::path>& roots,
                                   bool include_subfolders, std::uint64_t limit,
                                   const knowledge::IngestWalls& walls = {});

// Refuses (a permission error) when one of `roots` lies in the walls' folders.
base::Result<void> refuse_walled_roots(const std::vector<std::filesystem::path>& roots,
                                       const knowledge::IngestWalls& walls);

// The whole answer of a scan request (blocking); a root in the walls' folders is refused.
base::Result<AnonimScanResultDto> scan_sources(const AnonimScanReq& request,
                                               const knowledge::IngestWalls& walls = {});

}  // namespace varmello::anonymise
