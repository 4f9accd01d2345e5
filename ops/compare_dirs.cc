/*
 * Compares two local folders by scanning each into a map sorted by relative path and then walking
 * both maps in step, so that equal paths meet. Each path passes the filters (unlisted folders,
 * selection, pattern) before its status is worked out, so an excluded pair costs no content read.
 * Pairs of files go on to the metadata, digest or byte compare that the request names. A side
 * whose root cannot be listed ends the compare with an error, as does a failed content read, and
 * no partial response is returned.
 */
#include "ops/compare_dirs.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/regular_file.h"
#include "base/saturating.h"
#include "base/syscall.h"
#include "base/text.h"
#include "core/vfs_uri.h"
#include "ops/duplicates.h"
#include "ops/unicode_internal.h"
#include "ops/uri_paths_internal.h"
#include "vfs/file_system.h"

namespace varmello::ops {
namespace {

namespace fs = std::filesystem;
using base::Error;
using base::Result;

// Both sides are read in blocks of this one size, so that each pair of reads covers the same range
// of the two files.
constexpr std::size_t kCompareBlock = 131'072;

// How far a content compare reads a file: the size it reports now (a link: the file it leads
// to), with room for a file that grows meanwhile. A file of the system's own may report 0 bytes
// and stream without end (/proc/self/pagemap yields hundreds of gigabytes); past the limit its
// content is not the file's, and the pair counts as different.
std::uint64_t content_read_limit(const fs::path& path) {
  // If stat fails the size counts as 0, which leaves a limit of kCompareReadRoom alone, 1,048,576
  // bytes. The addition saturates, so a huge reported size cannot wrap round to a small limit.
  auto info = base::sys::stat(path);
  const std::uint64_t size = info ? static_cast<std::uint64_t>(info->st_size) : 0;
  return base::saturating_add<std::uint64_t>(size, kCompareReadRoom);
}

bool is_existing_folder(const fs::path& path) {
  auto info = base::sys::stat(path);
  return info && S_ISDIR(info->st_mode);
}

// The selected relative paths without leading and trailing "/"; empty ones select nothing.
std::vector<std::string> normalised_selection(const std::vector<std::string>& selected) {
  std::vector<std::string> out;
  for (const std::string& entry : selected) {
    std::string_view text = entry;
    while (!text.empty() && text.front() == '/') text.remove_prefix(1);
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    if (!text.empty()) out.emplace_back(text);
  }
  return out;
}

// An entry is selected by its own path or by a folder above it. The "/" check keeps siblings
// apart: selecting "src" takes "src" and "src/a.cc" but not "src2".
bool is_selected(const std::string& rel_path, const std::vector<std::string>& selection) {
  return std::any_of(selection.begin(), selection.end(), [&](const std::string& selected) {
    return rel_path == selected ||
           (rel_path.size() > selected.size() && rel_path.starts_with(selected) &&
            rel_path[selected.size()] == '/');
  });
}

// The pieces of a pattern, or none when it keeps everything.
std::optional<std::vector<std::string>> pattern_pieces(std::string_view pattern) {
  // The result distinguishes nullopt, no filter at all, from a list of pieces. "*.cc; *.h" gives
  // "*.cc" and "*.h". A pattern of separators alone, such as ";", gives an empty list, which
  // matches no file.
  std::string_view trimmed = base::trim_white_space(pattern);
  if (trimmed.empty() || trimmed == "*" || trimmed == "*.*") return std::nullopt;
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // `<=` is deliberate in effect: after a trailing separator `start` equals the size, where substr
  // still yields an empty piece, and the failed search then ends the loop.
  while (start <= trimmed.size()) {
    std::size_t end = trimmed.find_first_of(";,", start);
    std::string_view piece = base::trim_white_space(trimmed.substr(
        start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (!piece.empty()) pieces.emplace_back(piece);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return pieces;
}

bool matches_pattern(const std::string& rel_path, const std::vector<std::string>& pieces) {
  std::size_t slash = rel_path.rfind('/');
  std::string_view name = slash == std::string::npos ? std::string_view(rel_path)
                                                     : std::string_view(rel_path).substr(slash + 1);
  if (name.empty()) name = rel_path;
  return std::any_of(pieces.begin(), pieces.end(), [&](const std::string& piece) {
    return matches_glob(name, piece) || matches_glob(rel_path, piece);
  });
}

// Contents of special files (pipes, devices, sockets) are never read, and a file is not read
// past its limit: such a pair counts as different. Other failures to open or read end the
// compare.
Result<std::optional<std::string>> digest_if_regular(const fs::path& path) {
  auto digest = hash_file_blake3(path, content_read_limit(path));
  if (!digest) {
    // invalid_input becomes an empty optional rather than an error, so that compare_blake3 can
    // report the pair as different and the compare goes on.
    if (digest.error().kind() == base::ErrorKind::invalid_input) return std::nullopt;
    return std::move(digest).error();
  }
  return std::optional<std::string>(std::move(*digest));
}

Result<CompareEntryStatus> compare_blake3(const ScannedEntry& left, const ScannedEntry& right) {
  auto left_digest = TRY(digest_if_regular(left.path));
  auto right_digest = TRY(digest_if_regular(right.path));
  // A missing digest on either side has to be tested before the optionals are dereferenced. Two
  // files without digests are different too, never equal.
  if (!left_digest || !right_digest) return CompareEntryStatus::different;
  return *left_digest == *right_digest ? CompareEntryStatus::equal : CompareEntryStatus::different;
}

// Follows the same convention as digest_if_regular: an empty optional means there is no content to
// compare, and any other failure is passed up as an error.
Result<std::optional<base::UniqueFd>> open_if_regular(const fs::path& path) {
  auto fd = base::open_regular_file(path);
  if (!fd) {
    if (fd.error().kind() == base::ErrorKind::invalid_input) return std::nullopt;
    return std::move(fd).error();
  }
  return std::optional<base::UniqueFd>(std::move(*fd));
}

Result<CompareEntryStatus> compare_bytes(const ScannedEntry& left, const ScannedEntry& right) {
  auto left_fd = TRY(open_if_regular(left.path));
  auto right_fd = TRY(open_if_regular(right.path));
  if (!left_fd || !right_fd) return CompareEntryStatus::different;
  // The smaller limit applies to both files, since content equal so far may go on only as far as
  // both sides may be read.
  const std::uint64_t limit =
      std::min(content_read_limit(left.path), content_read_limit(right.path));
  std::uint64_t compared = 0;
  auto left_buffer = std::make_unique_for_overwrite<char[]>(kCompareBlock);
  auto right_buffer = std::make_unique_for_overwrite<char[]>(kCompareBlock);
  while (true) {
    std::size_t left_read = TRY(vfs::read_fully(left_fd->get(), left_buffer.get(), kCompareBlock));
    std::size_t right_read =
        TRY(vfs::read_fully(right_fd->get(), right_buffer.get(), kCompareBlock));
    // The counts are compared first, so std::equal never looks past the bytes read into the right
    // buffer. The buffers start uninitialised, and only the first left_read bytes of each are
    // examined.
    if (left_read != right_read ||
        !std::equal(left_buffer.get(), left_buffer.get() + left_read, right_buffer.get())) {
      return CompareEntryStatus::different;
    }
    // Both reads returned 0 here, so the files ended together with nothing different. Two empty
    // files get here on the first pass.
    if (left_read == 0) return CompareEntryStatus::equal;
    compared += left_read;
    // Stops files that keep yielding equal bytes. With a reported size of 0 the limit is 1,048,576
    // bytes, exactly eight full blocks; the ninth takes the total to 1,179,648 and the pair counts
    // as different.
    if (compared > limit) return CompareEntryStatus::different;
  }
}

// Equal needs the same size and times within the tolerance. With equal sizes, times of 5000 and
// 3000 ms differ by 2000 and are equal; 5001 and 3000 give newer_left. Sizes that differ within
// the tolerance give different. With ignore_date the size alone decides.
CompareEntryStatus compare_metadata(const ScannedEntry& left, const ScannedEntry& right,
                                    bool ignore_date) {
  if (ignore_date) {
    return left.size == right.size ? CompareEntryStatus::equal : CompareEntryStatus::different;
  }
  // The times are unsigned, so each difference is taken only in the direction that cannot wrap,
  // and at most one of the two is above 0.
  std::uint64_t later_left =
      left.modified_ms > right.modified_ms ? left.modified_ms - right.modified_ms : 0;
  std::uint64_t later_right =
      right.modified_ms > left.modified_ms ? right.modified_ms - left.modified_ms : 0;
  if (left.size == right.size && later_left <= kCompareTimeToleranceMs &&
      later_right <= kCompareTimeToleranceMs) {
    return CompareEntryStatus::equal;
  }
  if (later_left > kCompareTimeToleranceMs) return CompareEntryStatus::newer_left;
  if (later_right > kCompareTimeToleranceMs) return CompareEntryStatus::newer_right;
  return CompareEntryStatus::different;
}

// Expects a path present on both sides. Two folders are equal whatever they hold, because their
// children are compared as entries of their own. A folder against a file is different in every
// mode.
Result<CompareEntryStatus> classify_both(const ScannedEntry& left, const ScannedEntry& right,
                                         const DirCompareRequest& request) {
  if (left.is_dir && right.is_dir) return CompareEntryStatus::equal;
  if (left.is_dir != right.is_dir) return CompareEntryStatus::different;
  switch (request.mode) {
    case CompareMode::metadata:
      return compare_metadata(left, right, request.ignore_date);
    case CompareMode::blake3:
      // The sizes from the scan already settle this pair, so neither file is opened. The same
      // check serves byte_exact.
      if (left.size != right.size) return CompareEntryStatus::different;
      return compare_blake3(left, right);
    case CompareMode::byte_exact:
      if (left.size != right.size) return CompareEntryStatus::different;
      return compare_bytes(left, right);
  }
  // Reached only if `mode` holds a value outside the cases above.
  return CompareEntryStatus::different;
}

// Whether `rel_path` lies below one of `folders`.
bool is_below_any(const std::string& rel_path, const std::vector<std::string>& folders) {
  // The folder itself is not below itself: with "a" in the list, "a/b" is dropped while "a" and
  // "ab" stay.
  return std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) {
    return rel_path.size() > folder.size() && rel_path.starts_with(folder) &&
           rel_path[folder.size()] == '/';
  });
}

void count(CompareSummary& summary, CompareEntryStatus status) {
  switch (status) {
    case CompareEntryStatus::only_left:
      ++summary.only_left;
      break;
    case CompareEntryStatus::only_right:
      ++summary.only_right;
      break;
    case CompareEntryStatus::equal:
      ++summary.equal;
      break;
    // newer_left and newer_right land here as well, so the summary counts them as different while
    // the item keeps the exact status.
    default:
      ++summary.different;
      break;
  }
}

}  // namespace

// Keys are display text: invalid UTF-8 is replaced and "\" becomes "/". The `path` of each entry
// keeps the real name, which is what later opens use. Unlisted folders go through the same
// conversion, since compare_directories matches them against the keys as strings.
SideScan scan_side(const fs::path& folder, bool recursive, bool show_hidden) {
  SideScan scan;
  auto unlisted = [&](const std::string& relative) {
    std::string text = base::lossy_utf8(relative);
    std::replace(text.begin(), text.end(), '\\', '/');
    scan.unlisted.push_back(std::move(text));
  };
  scan.unreadable = !vfs::walk_tree(
      folder, recursive ? 0 : 1,
      [&](const vfs::WalkEntry& entry) {
        std::string relative = base::lossy_utf8(entry.relative);
        std::replace(relative.begin(), relative.end(), '\\', '/');
        std::string name = base::lossy_utf8(entry.name);
        // Skipping the children too keeps everything below a hidden folder out of the scan, even
        // entries whose own names have no leading dot.
        if (!show_hidden && name.starts_with('.')) return vfs::WalkStep::skip_children;
        if (relative.empty()) return vfs::WalkStep::skip_children;
        ScannedEntry scanned{
            .path = entry.path,
            .size = entry.is_dir() ? 0 : static_cast<std::uint64_t>(entry.info.st_size),
            .modified_ms = vfs::modified_ms(entry.info),
            .is_dir = entry.is_dir()};
        scan.entries.insert_or_assign(std::move(relative), std::move(scanned));
        // Tested after the insertion, so the map never exceeds the limit. A folder with exactly
        // 10,000 entries is also marked truncated.
        if (scan.entries.size() >= kCompareEntryLimit) {
          scan.truncated = true;
          return vfs::WalkStep::stop;
        }
        return vfs::WalkStep::enter;
      },
      unlisted);
  return scan;
}

bool matches_glob(std::string_view name, std::string_view pattern) {
  std::u32string text = internal::decode_utf8(internal::to_lower(name));
  std::u32string glob = internal::decode_utf8(internal::to_lower(pattern));
  std::size_t n = 0;
  std::size_t p = 0;
  std::optional<std::size_t> star;  // the pattern position of the last star
  std::size_t star_text = 0;        // the text position that star stood at
  // On a mismatch the last star takes one more character and matching restarts just after it. For
  // "aab" against "*ab", the star first takes nothing, "a" matches and "b" fails against the
  // second "a"; the star then takes the first "a" and "ab" matches. Only the last star is retried,
  // so no recursion is needed.
  while (n < text.size()) {
    if (p < glob.size() && (glob[p] == U'?' || glob[p] == text[n])) {
      ++p;
      ++n;
    } else if (p < glob.size() && glob[p] == U'*') {
      star = p;
      star_text = n;
      ++p;
    } else if (star) {
      p = *star + 1;
      n = ++star_text;
    } else {
      return false;
    }
  }
  while (p < glob.size() && glob[p] == U'*') ++p;
  // The text is used up here, so whatever is left of the pattern must have been stars.
  return p == glob.size();
}

Result<DirCompareResponse> compare_directories(const DirCompareRequest& request) {
  fs::path left_root = TRY(local_path_of(request.left_uri, "Left directory must be local://"));
  fs::path right_root = TRY(local_path_of(request.right_uri, "Right directory must be local://"));
  if (!is_existing_folder(left_root) || !is_existing_folder(right_root)) {
    return Error::invalid("Mindkét összehasonlítandó útvonalnak létező mappának kell lennie.");
  }
  SideScan left = scan_side(left_root, request.recursive, request.show_hidden);
  SideScan right = scan_side(right_root, request.recursive, request.show_hidden);
  // A side that could not be listed is unknown, not empty: every entry of the other side would
  // count as on one side only, and a mirror would delete it. The same holds below a folder that
  // could not be listed: what lies there on either side is left out of the compare.
  for (const auto& [side, root] : {std::pair{&left, &left_root}, std::pair{&right, &right_root}}) {
    // Left is checked first, so if both roots are unreadable the error names the left one.
    if (side->unreadable) {
      return Error::permission(std::string(kUnreadableCompareFolderPrefix) + root->native());
    }
  }
  // The lists are joined because a folder unreadable on one side hides its content on both:
  // entries found below it on the other side have nothing known to be compared with.
  std::vector<std::string> unlisted = left.unlisted;
  unlisted.insert(unlisted.end(), right.unlisted.begin(), right.unlisted.end());

  std::optional<std::vector<std::string>> selection;
  // A missing or empty list means no selection filter. A list such as {"/"} does set one, but
  // normalises to nothing and so keeps no entry.
  if (request.selected_rel_paths && !request.selected_rel_paths->empty()) {
    selection = normalised_selection(*request.selected_rel_paths);
  }
  std::optional<std::vector<std::string>> pieces;
  if (request.pattern) pieces = pattern_pieces(*request.pattern);
  std::string left_folder_uri = core::VfsUri::local(left_root).canonical();
  std::string right_folder_uri = core::VfsUri::local(right_root).canonical();

  DirCompareResponse response;
  response.left_uri = request.left_uri;
  response.right_uri = request.right_uri;
  response.mode = request.mode;
  response.truncated = left.truncated || right.truncated;

  auto l = left.entries.begin();
  auto r = right.entries.begin();
  // A merge of two sorted maps. Left {a, b} and right {b, c} give a on the left only, b as a pair
  // and c on the right only. It relies on both maps using the same key order. The end checks come
  // before the dereferences, and the pointers taken stay valid because the maps are not changed
  // here.
  while (l != left.entries.end() || r != right.entries.end()) {
    const ScannedEntry* left_entry = nullptr;
    const ScannedEntry* right_entry = nullptr;
    const std::string* rel_path = nullptr;
    if (r == right.entries.end() || (l != left.entries.end() && l->first < r->first)) {
      rel_path = &l->first;
      left_entry = &(l++)->second;
    } else if (l == left.entries.end() || r->first < l->first) {
      rel_path = &r->first;
      right_entry = &(r++)->second;
    } else {
      rel_path = &l->first;
      left_entry = &(l++)->second;
      right_entry = &(r++)->second;
    }

    if (is_below_any(*rel_path, unlisted)) continue;
    if (selection && !is_selected(*rel_path, *selection)) continue;
    if (pieces) {
      const ScannedEntry* shown = left_entry != nullptr ? left_entry : right_entry;
      // Folders pass whatever the pattern says. Where one side has a folder and the other a file,
      // the left entry decides which rule applies.
      if (!shown->is_dir && !matches_pattern(*rel_path, *pieces)) continue;
    }

    DirCompareItem item;
    item.rel_path = *rel_path;
    // A side without the entry gets the URI of its root folder, and its size and time are not
    // assigned below.
    item.left_uri =
        left_entry ? core::VfsUri::local(left_entry->path).canonical() : left_folder_uri;
    item.right_uri =
        right_entry ? core::VfsUri::local(right_entry->path).canonical() : right_folder_uri;
    if (left_entry) {
      item.left_size = left_entry->size;
      item.left_modified_ms = left_entry->modified_ms;
    }
    if (right_entry) {
      item.right_size = right_entry->size;
      item.right_modified_ms = right_entry->modified_ms;
    }
    if (left_entry && right_entry) {
      item.is_dir = left_entry->is_dir && right_entry->is_dir;
      // An error from reading either file leaves the whole function here, and the items gathered
      // so far are discarded.
      item.status = TRY(classify_both(*left_entry, *right_entry, request));
    } else if (left_entry) {
      item.is_dir = left_entry->is_dir;
      item.status = CompareEntryStatus::only_left;
    } else {
      item.is_dir = right_entry->is_dir;
      item.status = CompareEntryStatus::only_right;
    }
    count(response.summary, item.status);
    response.items.push_back(std::move(item));
  }
  return response;
}

}  // namespace varmello::ops
