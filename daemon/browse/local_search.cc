/*
 * Walks a local folder tree and turns matching entries into search hits, with one callback doing
 * the budget check, the filters and the building of the record. Tests on the name and kind come
 * first, and lstat is called once an entry has passed them. The kind filter works on plain strings
 * and touches no files, so hits that do not come from a walk can go through it too.
 */
#include "daemon/browse/local_search.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "base/text.h"
#include "core/vfs_uri.h"
#include "vfs/folder_walk.h"

namespace varmello::daemon {

namespace {

namespace fs = std::filesystem;

// These lists hold lower-case extensions without a dot and are compared exactly, so a caller must
// fold and strip the extension first, as kind_matches_entry does.
constexpr std::array<std::string_view, 9> kImageExtensions = {"png",  "jpg",  "gif",  "bmp", "svg",
                                                              "jpeg", "webp", "heic", "tiff"};
constexpr std::array<std::string_view, 6> kVideoExtensions = {"mp4", "mov", "mkv",
                                                              "avi", "m4v", "webm"};
constexpr std::array<std::string_view, 6> kAudioExtensions = {"mp3", "wav", "ogg",
                                                              "m4a", "aac", "flac"};
constexpr std::array<std::string_view, 12> kDocumentExtensions = {
    "md", "pdf", "doc", "xls", "ppt", "txt", "csv", "rtf", "odt", "docx", "xlsx", "pptx"};
constexpr std::array<std::string_view, 6> kArchiveExtensions = {"gz",  "7z",  "zip",
                                                                "tar", "rar", "zst"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view extension) {
  return std::find(list.begin(), list.end(), extension) != list.end();
}

// The extension after the last dot of the file name, lower-cased; empty without one, when the
// only dot starts the name, or when it is not valid UTF-8.
std::string extension_of(const fs::path& path) {
  // path::extension() keeps the dot: "a.tar.gz" gives ".gz", "notes." gives "." and ".bashrc"
  // gives nothing, so a length of 0 or 1 means there is no extension.
  const std::string extension = path.extension().string();
  if (extension.size() <= 1) return {};
  std::string_view bare = std::string_view(extension).substr(1);
  if (!base::is_valid_utf8(bare)) return {};
  return base::ascii_lowercase(bare);
}

// A time before 1970 becomes 0, since the unsigned cast would turn negative seconds into a huge
// number. Example: 12 s and 345,678,901 ns give 12,345.
std::uint64_t modified_ms(const struct stat& status) {
  if (status.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(status.st_mtim.tv_sec) * 1000 +
         static_cast<std::uint64_t>(status.st_mtim.tv_nsec) / 1'000'000;
}

}  // namespace

bool kind_matches_entry(std::string_view kind, bool is_dir, std::string_view extension) {
  const std::string key = base::ascii_lowercase(base::trim_white_space(kind));
  std::string_view bare = base::trim_white_space(extension);
  // With nothing but dots, find_first_not_of gives npos; std::min turns that into the full length,
  // so the view ends up empty instead of being cut past its end.
  bare.remove_prefix(std::min(bare.find_first_not_of('.'), bare.size()));
  const std::string ext = base::ascii_lowercase(bare);
  if (key.empty() || key == "all") return true;
  if (key == "folder" || key == "dir") return is_dir;
  // The is_dir test keeps a folder named "holiday.png" out of the images; the other file kinds do
  // the same.
  if (key == "image") return !is_dir && listed(kImageExtensions, ext);
  if (key == "video") return !is_dir && listed(kVideoExtensions, ext);
  if (key == "audio") return !is_dir && listed(kAudioExtensions, ext);
  if (key == "doc" || key == "document") return !is_dir && listed(kDocumentExtensions, ext);
  if (key == "archive") return !is_dir && listed(kArchiveExtensions, ext);
  return !is_dir;
}

std::vector<BrowseSearchHitDto> search_local_dir_bounded(
    const fs::path& root, std::string_view needle, std::string_view kind, std::size_t max_depth,
    std::size_t limit, std::string_view source_label, const SearchWalkBounds& bounds) {
  std::vector<BrowseSearchHitDto> hits;
  const auto deadline = std::chrono::steady_clock::now() + bounds.time_limit;
  std::uint64_t visited = 0;
  vfs::walk_folder(root, max_depth, [&](const vfs::FolderWalkStep& step) {
    // Checked before an entry is counted, so skipped and hidden entries use up the budget as well:
    // with an entry limit of 6000 the 6001st step ends the walk. A `limit` of 0 gives no hits.
    if (std::chrono::steady_clock::now() >= deadline || visited >= bounds.entry_limit ||
        hits.size() >= limit) {
      return false;
    }
    ++visited;
    const fs::path& path = step.entry.path();
    std::string name = base::lossy_utf8(path.filename().native());
    if (name.starts_with('.')) return true;
    // The needle must arrive lower-cased, because only the name is folded here: "Report" as needle
    // would find nothing.
    if (!needle.empty() && base::ascii_lowercase(name).find(needle) == std::string::npos) {
      return true;
    }
    std::error_code error;
    // is_directory follows links, so the second test is what makes a link to a folder count as a
    // file.
    const bool is_dir = step.entry.is_directory(error) && !step.entry.is_symlink(error);
    std::string extension = extension_of(path);
    if (!kind_matches_entry(kind, is_dir, extension)) return true;
    struct stat status {};
    // lstat describes a link itself, not its target. An entry that vanished since the walk read it
    // is still reported, with size and time 0.
    const bool has_status = ::lstat(path.c_str(), &status) == 0;
    std::string uri = core::VfsUri::local(path).canonical();
    hits.push_back(BrowseSearchHitDto{
        .name = std::move(name),
        .uri = uri,
        .local_uri = uri,
        .is_dir = is_dir,
        .size = has_status && !is_dir ? static_cast<std::uint64_t>(status.st_size) : 0,
        .modified_ms = has_status ? modified_ms(status) : 0,
        .extension = std::move(extension),
        .source_label = std::string(source_label),
        .volume_id = "local",
        .is_online = true,
        .transport = "local"});
    return true;
  });
  return hits;
}

}  // namespace varmello::daemon
