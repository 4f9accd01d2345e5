#pragma once
// Finding files and folders by name in a local folder tree, bounded in depth, time and
// entries so that the search box answers quickly over any tree; and the kind filter that the
// local walk and the catalogue hits share.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/browse/browse_records.h"

namespace varmello::daemon {

struct SearchWalkBounds {
  std::chrono::steady_clock::duration time_limit = std::chrono::milliseconds(1800);
  std::uint64_t entry_limit = 6000;
};

// Whether an entry passes the kind filter ("all" or empty: everything; "folder"/"dir": folders;
// "image", "video", "audio", "doc"/"document", "archive": files by extension; any other kind:
// every file). Kind and extension are trimmed and lower-cased; the extension loses leading dots.
bool kind_matches_entry(std::string_view kind, bool is_dir, std::string_view extension);

// The entries below `root` (down to `max_depth` levels) whose ASCII-lower-cased name contains
// `needle` (every entry when it is empty) and that pass the kind filter, in walk order, at most
// `limit`. Names starting with "." are not reported, but their folders are entered. The walk
// ends at the time or entry bound of `bounds`. Blocking.
std::vector<BrowseSearchHitDto> search_local_dir_bounded(const std::filesystem::path& root,
                                                         std::string_view needle,
                                                         std::string_view kind,
                                                         std::size_t max_depth, std::size_t limit,
                                                         std::string_view source_label,
                                                         const SearchWalkBounds& bounds = {});

}  // namespace varmello::daemon
