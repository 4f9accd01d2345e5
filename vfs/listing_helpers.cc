/*
 * Helpers that turn raw names and bytes into what a listing or preview shows. name_extension is
 * the common first step: mime_type_for_name looks its result up in kMimeTable, while
 * build_preview_payload passes it to preview_hint together with the outcome of the text test.
 * sort_entries reorders a listing in place, and is_supported_archive judges a path by its final
 * name alone. The functions share no mutable state, so they can be called in any order.
 */
#include "vfs/listing_helpers.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/text.h"
#include "vfs/file_system.h"

namespace varmello::vfs {
namespace {

struct MimeRow {
  std::string_view extension;
  std::string_view mime;
};

// Rows are compared exactly with what name_extension returns, so an extension must be written here
// in lower case and without its dot. Source and markup files such as "html" and "js" are served as
// text/plain, which a browser shows as source instead of rendering or running it.
constexpr MimeRow kMimeTable[] = {
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"svg", "image/svg+xml"},
    {"webp", "image/webp"},
    {"bmp", "image/bmp"},
    {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},
    {"mov", "video/quicktime"},
    {"webm", "video/webm"},
    {"ogv", "video/ogg"},
    {"mkv", "video/x-matroska"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"m4a", "audio/mp4"},
    {"aac", "audio/aac"},
    {"flac", "audio/flac"},
    {"pdf", "application/pdf"},
    {"json", "application/json; charset=utf-8"},
    {"md", "text/markdown; charset=utf-8"},
    {"markdown", "text/markdown; charset=utf-8"},
    {"txt", "text/plain; charset=utf-8"},
    {"log", "text/plain; charset=utf-8"},
    {"rs", "text/plain; charset=utf-8"},
    {"ts", "text/plain; charset=utf-8"},
    {"tsx", "text/plain; charset=utf-8"},
    {"js", "text/plain; charset=utf-8"},
    {"jsx", "text/plain; charset=utf-8"},
    {"py", "text/plain; charset=utf-8"},
    {"sh", "text/plain; charset=utf-8"},
    {"ps1", "text/plain; charset=utf-8"},
    {"css", "text/plain; charset=utf-8"},
    {"html", "text/plain; charset=utf-8"},
    {"xml", "text/plain; charset=utf-8"},
    {"yaml", "text/plain; charset=utf-8"},
    {"yml", "text/plain; charset=utf-8"},
    {"toml", "text/plain; charset=utf-8"},
    {"ini", "text/plain; charset=utf-8"},
    {"sql", "text/plain; charset=utf-8"},
    {"csv", "text/plain; charset=utf-8"},
    {"tsv", "text/plain; charset=utf-8"},
};

// The preview's hint: a short list of its own, in which "jpg" gives "image/jpg".
std::string preview_hint(std::string_view extension, bool is_text) {
  constexpr std::array<std::string_view, 6> kImages = {"png", "jpg", "gif", "svg", "jpeg", "webp"};
  constexpr std::array<std::string_view, 5> kArchives = {"zip", "tar", "tgz", "gz", "7z"};
  if (!extension.empty()) {
    // The extension is tried before the content, so an SVG file that passes the text test still
    // gives "image/svg"; `is_text` decides only when no list matches.
    if (std::find(kImages.begin(), kImages.end(), extension) != kImages.end()) {
      return "image/" + std::string(extension);
    }
    if (extension == "pdf") return "application/pdf";
    if (std::find(kArchives.begin(), kArchives.end(), extension) != kArchives.end()) {
      return "application/archive";
    }
  }
  return is_text ? "text/plain" : "application/octet-stream";
}

}  // namespace

std::string name_extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // The npos test must come before the substr below, since npos + 1 wraps to 0 and would return
  // the whole name. In ".bashrc" the last dot is at 0, so there is no extension; in "..x" it is at
  // 1, which gives "x".
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string_view extension = name.substr(dot + 1);
  // Only the part after the dot is checked, so a name with invalid bytes earlier still has its
  // extension.
  if (!base::is_valid_utf8(extension)) return {};
  return base::ascii_lowercase(extension);
}

void sort_entries(std::vector<core::FileEntry>& entries) {
  // Sorting small keys with the names folded once, then moving each row once, keeps a listing
  // of 100,000 rows from folding names and moving rows at every comparison. The position
  // breaks ties, which makes the sort stable.
  struct SortKey {
    std::string_view name;  // folded, into `folded`
    std::size_t position;
    bool is_dir;
  };
  std::vector<std::string> folded;
  // The reserve is needed for correctness, not just speed: the keys hold views into these strings,
  // and a reallocation would move short strings stored inside their objects and leave the views
  // dangling.
  folded.reserve(entries.size());
  std::vector<SortKey> keys;
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    folded.push_back(base::ascii_lowercase(entries[i].name));
    keys.push_back({folded.back(), i, entries[i].is_dir});
  }
  std::sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    int order = a.name.compare(b.name);  // byte order; a prefix comes first
    return order != 0 ? order < 0 : a.position < b.position;
  });
  std::vector<core::FileEntry> sorted;
  sorted.reserve(entries.size());
  // Positions are distinct, so no row is moved from twice.
  for (const SortKey& key : keys) sorted.push_back(std::move(entries[key.position]));
  entries = std::move(sorted);
}

core::PreviewPayload build_preview_payload(std::string uri, std::string name, std::uint64_t size,
                                           std::string_view bytes, bool truncated) {
  // Empty input passes both tests and counts as text.
  bool is_text = bytes.find('\0') == std::string_view::npos && base::is_valid_utf8(bytes);
  core::PreviewPayload payload;
  // The hint reads `name`, so it must be computed before `name` is moved into the payload below.
  payload.mime_hint = preview_hint(name_extension(name), is_text);
  payload.uri = std::move(uri);
  payload.name = std::move(name);
  payload.size = size;
  payload.is_text = is_text;
  // For binary content text_preview stays unset, which differs from the empty string that an empty
  // text file gets.
  if (is_text) payload.text_preview = std::string(bytes);
  payload.truncated = truncated;
  return payload;
}

std::string mime_type_for_name(std::string_view name) {
  std::string extension = name_extension(name);
  if (!extension.empty()) {
    for (const auto& row : kMimeTable) {
      if (row.extension == extension) return std::string(row.mime);
    }
  }
  return "application/octet-stream";
}

bool is_supported_archive(const std::filesystem::path& path) {
  auto name = final_name_bytes(path);
  // Four bytes is the length of the shortest endings, so a file named just ".zip" is accepted here
  // although name_extension finds no extension in it.
  if (!name || name->size() < 4 || !base::is_valid_utf8(*name)) return false;
  std::string folded = base::ascii_lowercase(*name);
  return folded.ends_with(".zip") || folded.ends_with(".tar") || folded.ends_with(".tgz") ||
         folded.ends_with(".tar.gz");
}

}  // namespace varmello::vfs
