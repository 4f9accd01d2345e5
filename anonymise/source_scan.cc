/*
 * Turns the locations of a request into a bounded, duplicate-free list of files, each with its
 * media kind and size, and totals them for a scan result. Locations are first resolved to existing
 * paths, then checked against the walls, then walked, and the entries found are counted by kind.
 * File contents are never opened here; only names, types and sizes are read. One file limit is
 * shared by all roots of a scan, and reaching it shows in the truncated flag instead of an error.
 */
#include "anonymise/source_scan.h"

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <set>
#include <system_error>

#include "base/text.h"

namespace varmello::anonymise {

namespace fs = std::filesystem;

namespace {

// Lower case, without the dot. The array size has to match the number of entries: a larger one
// would leave empty strings at the end, and files without an extension would then count as
// documents.
constexpr std::array<std::string_view, 28> kDocumentExts = {
    "md",   "markdown", "txt",  "doc",  "xls",  "csv",  "tsv",  "ppt", "odt", "ods",
    "odp",  "rtf",      "pdf",  "htm",  "xml",  "yml",  "log",  "eml", "sql", "ini",
    "docx", "xlsx",     "pptx", "html", "json", "yaml", "toml", "conf"};
constexpr std::array<std::string_view, 9> kImageExts = {"png",  "jpg",  "tif",  "bmp", "gif",
                                                        "jpeg", "webp", "heic", "tiff"};
constexpr std::array<std::string_view, 8> kVideoExts = {"mp4", "mov", "mkv",  "avi",
                                                        "m4v", "mpg", "webm", "mpeg"};
constexpr std::uint64_t kBudgetCeiling = 500;

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view ext) {
  return std::find(list.begin(), list.end(), ext) != list.end();
}

std::string text_of(const fs::path& path) { return base::lossy_utf8(path.string()); }

// The error_code overload keeps a failed look-up from throwing.
bool path_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::status(path, error));
}

// Applies to files and folders alike. Leaving out "anonim_md" and ".anon.md" keeps a later run
// from taking in the Markdown an earlier one wrote.
bool skipped_name(std::string_view name) {
  return name == ".git" || name == "target" || name == "node_modules" || name == "anonim_md" ||
         name.starts_with(".DS_Store") || name.ends_with(".anon.md") || name.ends_with(".anon.png");
}

AnonimScanFileDto entry_of(const fs::path& path, std::string rel_path) {
  AnonimScanFileDto entry;
  entry.path = text_of(path);
  const std::string name = path.filename().string();
  entry.file_name = !name.empty() && base::is_valid_utf8(name) ? name : "file";
  const std::string ext = path.extension().string();
  // A name ending in a bare dot has the extension ".", which counts as none. "Scan.PDF" gives
  // "pdf", the form the extension lists are written in.
  if (ext.size() > 1 && base::is_valid_utf8(ext)) entry.ext = base::ascii_lowercase(ext.substr(1));
  const MediaKind kind = classify_media_kind(entry.ext);
  entry.media_kind = std::string(kind.kind);
  entry.supported = kind.supported;
  std::error_code error;
  const auto size = fs::file_size(path, error);
  // A file whose size can't be read stays in the list with size 0.
  entry.byte_size = error ? 0 : size;
  std::replace(rel_path.begin(), rel_path.end(), '\\', '/');
  // A root that is itself a file comes with an empty relative path and is shown under its file
  // name.
  entry.rel_path = rel_path.empty() ? entry.file_name : std::move(rel_path);
  return entry;
}

// Depth first, in directory order; stops once `budget` entries are found (`truncated` set when
// one more regular file turned up).
void walk(const fs::path& root, const fs::path& folder, int depth_left, std::uint64_t budget,
          const knowledge::IngestWalls& walls, std::vector<AnonimScanFileDto>& out, bool& truncated,
          bool& stop) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  // A folder that can't be opened adds nothing and doesn't fail the scan.
  if (error) return;
  for (; !stop && it != fs::directory_iterator(); it.increment(error)) {
    if (error) return;
    const fs::path& path = it->path();
    if (skipped_name(base::lossy_utf8(path.filename().string()))) continue;
    std::error_code type_error;
    // The link itself is examined, not its target, so symbolic links match neither test below and
    // are passed over. The walk therefore can't loop through a link or leave the root by one;
    // pipes and devices drop out too.
    const fs::file_status status = it->symlink_status(type_error);
    if (type_error) continue;
    if (fs::is_directory(status)) {
      if (depth_left > 1 && !walls.refuses(path)) {
        walk(root, path, depth_left - 1, budget, walls, out, truncated, stop);
      }
      continue;
    }
    if (!fs::is_regular_file(status) || walls.refuses(path)) continue;
    AnonimScanFileDto entry = entry_of(path, text_of(path.lexically_relative(root)));
    // Tested only once another regular file is in hand: with a budget of 250, a folder of exactly
    // 250 files is not truncated, while a 251st file sets the flag. Since stop is shared by
    // reference, all outer levels of the recursion end as well.
    if (out.size() >= budget) {
      truncated = true;
      stop = true;
      return;
    }
    out.push_back(std::move(entry));
  }
}

}  // namespace

// Expects a lower-case extension without its dot. Unsupported files are still listed by the scan,
// as "other".
MediaKind classify_media_kind(std::string_view ext) {
  if (listed(kDocumentExts, ext)) return {"document", true};
  if (listed(kImageExts, ext)) return {"image", true};
  if (listed(kVideoExts, ext)) return {"video", true};
  return {"other", false};
}

base::Result<fs::path> resolve_target_path(std::string_view location) {
  const std::string_view text = base::trim_white_space(location);
  if (text.empty()) return base::Error::invalid("Hiányzó fájl vagy mappa útvonal.");
  std::string path(text);
  if (const auto scheme_end = path.find("://"); scheme_end != std::string::npos) {
    path = path.substr(scheme_end + 3);
  }
  std::replace(path.begin(), path.end(), '\\', '/');
  if (!path.empty() && path_exists(path)) return fs::path(path);
  // The trimmed text is tried unchanged as well, for names that really contain a backslash or
  // "://".
  if (path_exists(fs::path(text))) return fs::path(text);
  return base::Error::not_found(fmt::format("A megadott fájl vagy mappa nem található: {}", text));
}

base::Result<std::vector<fs::path>> resolve_target_paths_multi(
    std::string_view path, const std::vector<std::string>& paths) {
  std::vector<fs::path> result;
  // The normal forms of the locations taken: one look-up per location, so that a request naming
  // thousands of them is not held by comparing each with all before it.
  std::set<std::string> taken;
  const auto add = [&](std::string_view location) {
    auto resolved = resolve_target_path(location);
    // A location that doesn't resolve is dropped silently as long as another one does.
    if (!resolved) return;
    if (!taken.insert(resolved->lexically_normal().native()).second) return;
    result.push_back(std::move(*resolved));
  };
  for (const std::string& location : paths) add(location);
  if (!base::trim_white_space(path).empty()) add(path);
  if (!result.empty()) return result;
  // Nothing resolved, so the single path is resolved again for the error it gives, either missing
  // or not found.
  auto single = TRY(resolve_target_path(path));
  return std::vector<fs::path>{std::move(single)};
}

ScanFiles collect_scan_files_multi(const std::vector<fs::path>& roots, bool include_subfolders,
                                   std::uint64_t limit, const knowledge::IngestWalls& walls) {
  // A limit of 0 still allows one file, and anything above 500 is cut to 500.
  const std::uint64_t bounded = std::clamp<std::uint64_t>(limit, 1, 500);
  // The root counts as a level, so 6 reaches files up to five folders below it, and 1 only those
  // directly in it.
  const int depth = include_subfolders ? 6 : 1;
  ScanFiles scan;
  std::set<std::string> seen;
  for (const fs::path& root : roots) {
    if (scan.files.size() >= bounded) {
      scan.truncated = true;
      break;
    }
    // What earlier roots left over: with a limit of 250 and 100 files taken, this root may add
    // 150.
    const std::uint64_t budget = std::min(bounded - scan.files.size(), kBudgetCeiling);
    std::vector<AnonimScanFileDto> entries;
    std::error_code error;
    if (walls.refuses(root)) continue;
    // A file named directly is taken even if its name is one the walk skips; a folder with such a
    // name yields nothing.
    if (fs::is_regular_file(root, error)) {
      entries.push_back(entry_of(root, ""));
    } else if (!skipped_name(base::lossy_utf8(root.filename().string()))) {
      bool stop = false;
      walk(root, root, depth, budget, walls, entries, scan.truncated, stop);
    }
    for (AnonimScanFileDto& entry : entries) {
      // Overlapping roots can find a file twice. The first find wins and keeps the path relative
      // to its own root.
      if (seen.insert(entry.path).second) scan.files.push_back(std::move(entry));
    }
  }
  return scan;
}

// One walled root refuses the whole request, whereas the collecting step merely passes over walled
// places, such as those nested below an allowed root.
base::Result<void> refuse_walled_roots(const std::vector<fs::path>& roots,
                                       const knowledge::IngestWalls& walls) {
  for (const fs::path& root : roots) {
    if (walls.refuses(root)) {
      return base::Error::permission(
          "A szolgáltatás saját mappái (beállítások, kulcsok, adatok) nem anonimizálhatók: " +
          text_of(root) + " (The service's own configuration and data folders are never read.)");
    }
  }
  return {};
}

base::Result<AnonimScanResultDto> scan_sources(const AnonimScanReq& request,
                                               const knowledge::IngestWalls& walls) {
  const auto roots = TRY(resolve_target_paths_multi(request.path, request.paths));
  TRY(refuse_walled_roots(roots, walls));
  ScanFiles scan = collect_scan_files_multi(roots, request.include_subfolders,
                                            request.max_files.value_or(250), walls);
  AnonimScanResultDto result;
  std::error_code error;
  result.root_path =
      roots.size() == 1 ? text_of(roots.front()) : fmt::format("{} kijelölt elem", roots.size());
  result.is_single_file = roots.size() == 1 && fs::is_regular_file(roots.front(), error);
  result.include_subfolders = request.include_subfolders;
  result.truncated = scan.truncated;
  // The totals cover the collected files only, so they are partial when truncated is set.
  for (const AnonimScanFileDto& file : scan.files) {
    result.total_bytes += file.byte_size;
    if (file.media_kind == "document")
      ++result.docs_count;
    else if (file.media_kind == "image")
      ++result.images_count;
    else if (file.media_kind == "video")
      ++result.videos_count;
    else
      ++result.other_count;
  }
  // The count has to be read before the list is moved into the result.
  result.total_files = scan.files.size();
  result.files = std::move(scan.files);
  return result;
}

}  // namespace varmello::anonymise
