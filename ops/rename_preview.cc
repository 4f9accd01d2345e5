/*
 * Works out what a bulk rename would do, without renaming anything. Each selected URI is resolved
 * to a local path, its name parts, times and EXIF data are gathered, and a new name is built from
 * the mask, the replacement, accent stripping and the case mode. A second pass over the finished
 * list marks conflicts, because a clash within the selection shows only once every destination is
 * known. Text builders stop one byte past the size limit, and that extra byte is how a caller
 * recognises a name that is too long.
 */
#include "ops/rename_preview.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <limits>
#include <map>
#include <set>

#include "base/clock.h"
#include "base/saturating.h"
#include "base/syscall.h"
#include "base/text.h"
#include "core/vfs_uri.h"
#include "ops/exif.h"
#include "ops/unicode_internal.h"
#include "vfs/file_system.h"

namespace varmello::ops {
namespace {

namespace fs = std::filesystem;
using base::Error;
using base::Result;

constexpr std::size_t kMinCounterWidth = 1;
constexpr std::size_t kMaxCounterWidth = 10;

// An unsigned decimal number with an optional leading "+".
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  // std::from_chars takes no plus sign, so one is removed here. "+5" gives 5, while "++5", "-5",
  // "5x" and a number too big for 64 bits give none.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "[Na-b]": characters a to b of the stem, counted from 1; none when the token is no range.
std::optional<std::string> stem_range(std::string_view token, std::string_view stem) {
  if (!token.starts_with('N')) return std::nullopt;
  std::string_view range = token.substr(1);
  std::size_t dash = range.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto first = parse_unsigned(range.substr(0, dash));
  auto last = parse_unsigned(range.substr(dash + 1));
  // Positions start at 1 and must not run backwards, so "N0-3" and "N4-2" are no ranges, and
  // expand_mask copies them as written.
  if (!first || !last || *first < 1 || *last < *first) return std::nullopt;
  std::u32string characters = internal::decode_utf8(stem);
  // Both ends are clamped to the length in characters, not bytes. For the stem "photo", "N2-4"
  // gives from 1, to 4 and so "hot"; "N9-12" gives 5 and 5, an empty text, which still counts as a
  // valid range.
  std::size_t from =
      static_cast<std::size_t>(std::min<std::uint64_t>(*first - 1, characters.size()));
  std::size_t to = static_cast<std::size_t>(std::min<std::uint64_t>(*last, characters.size()));
  return internal::encode_utf8(std::u32string_view(characters).substr(from, to - from));
}

// How much more a text of `size` may grow so that it ends at most one past `max_bytes`.
std::size_t room_left(std::size_t size, std::size_t max_bytes) {
  // With a limit of 10, a text of 8 may take 3 more and end at 11, which marks it as too long; a
  // text of 12 may take none. The saturating add keeps the largest possible limit from wrapping to
  // 0.
  return size > max_bytes ? 0 : base::saturating_add<std::size_t>(max_bytes - size, 1);
}

// Zeros are added to counters from 0 upwards only: 7 at width 3 gives "007", -7 gives "-7". A
// number wider than the width is kept whole.
std::string counter_text(std::int64_t counter, std::size_t width) {
  if (counter < 0) {
    // Adding 1 before negating keeps the smallest 64-bit value from overflowing.
    auto magnitude = static_cast<std::uint64_t>(-(counter + 1)) + 1;
    return "-" + std::to_string(magnitude);
  }
  std::string digits = std::to_string(counter);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    // A sum overflows only when both numbers have the same sign, so the sign of b tells which
    // limit was passed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

// Gives the time in the system's local zone and drops the milliseconds. A text that does not fit
// the buffer would come back empty.
std::string local_time_text(std::uint64_t ms, const char* format) {
  time_t seconds = static_cast<time_t>(ms / 1000);
  struct tm local = {};
  localtime_r(&seconds, &local);
  char buffer[64];
  std::size_t length = std::strftime(buffer, sizeof buffer, format, &local);
  return std::string(buffer, length);
}

char32_t first_lower(char32_t c) {
  // Takes one character even where the lower case has several, so that a folded text keeps the
  // length and the positions of the original.
  std::u32string lower = internal::lower_mapping(c);
  return lower.empty() ? c : lower.front();
}

// The fold table of accent stripping; every other character stays.
char32_t fold_accent(char32_t c) {
  // Covers single-character letters of Latin-1 and the Hungarian Ő, ő, Ű and ű. A base letter
  // followed by a separate combining accent passes through unchanged, and so do signs such as ×
  // (0xD7), which the ranges leave out.
  if (c >= 0xC0 && c <= 0xC5) return U'A';
  if (c == 0xC7) return U'C';
  if (c >= 0xC8 && c <= 0xCB) return U'E';
  if (c >= 0xCC && c <= 0xCF) return U'I';
  if (c == 0xD1) return U'N';
  if ((c >= 0xD2 && c <= 0xD6) || c == 0xD8 || c == 0x150) return U'O';
  if ((c >= 0xD9 && c <= 0xDC) || c == 0x170) return U'U';
  if (c >= 0xE0 && c <= 0xE5) return U'a';
  if (c == 0xE7) return U'c';
  if (c >= 0xE8 && c <= 0xEB) return U'e';
  if (c >= 0xEC && c <= 0xEF) return U'i';
  if (c == 0xF1) return U'n';
  if ((c >= 0xF2 && c <= 0xF6) || c == 0xF8 || c == 0x151) return U'o';
  if ((c >= 0xF9 && c <= 0xFC) || c == 0x171) return U'u';
  return c;
}

// A word starts after any character that is not alphanumeric, the dot included, so "my FILE.jpg"
// becomes "My File.Jpg". The mappings may return several characters, hence strings are appended.
std::string title_case(std::string_view name) {
  std::u32string out;
  bool in_word = false;
  for (char32_t c : internal::decode_utf8(name)) {
    if (!internal::is_alphanumeric(c)) {
      out.push_back(c);
      in_word = false;
      continue;
    }
    out += in_word ? internal::lower_mapping(c) : internal::upper_mapping(c);
    in_word = true;
  }
  return internal::encode_utf8(out);
}

std::string separated_case(std::string_view name, char32_t separator) {
  std::u32string out;
  // A run of other characters is only remembered and becomes one separator when the next kept
  // character arrives: "My  File - 2.TXT" gives "my_file_2.txt" with an underscore. The dot is
  // kept, so the extension stays apart.
  bool pending_separator = false;
  for (char32_t c : internal::decode_utf8(name)) {
    if (internal::is_alphanumeric(c) || c == U'.') {
      if (pending_separator && !out.empty()) out.push_back(separator);
      pending_separator = false;
      out += internal::lower_mapping(c);
    } else {
      pending_separator = true;  // a run at the very start is dropped, one at the end too
    }
  }
  while (!out.empty() && out.front() == separator) out.erase(out.begin());
  while (!out.empty() && out.back() == separator) out.pop_back();
  return internal::encode_utf8(out);
}

std::string sanitize_filename(std::string name) {
  for (char& c : name) {
    // A slash left in the name would make the destination a path in another folder. The bytes
    // replaced are ASCII and cannot occur inside a longer UTF-8 character, and the length does not
    // change.
    if (c == '\0' || c == '/' || c == '\\') c = '_';
  }
  return name;
}

std::string model_token(const std::string& model) {
  std::string token = model;
  std::replace_if(
      token.begin(), token.end(), [](char c) { return c == ' ' || c == '/'; }, '_');
  return token;
}

// One resolved entry of the selection.
struct SelectedEntry {
  std::string uri_text;
  fs::path path;
  bool is_dir;
};

// Keeps the order of the request, which later decides the counters. The first URI that fails ends
// the whole preview.
Result<std::vector<SelectedEntry>> resolve_selection(const std::vector<std::string>& uris) {
  std::vector<SelectedEntry> entries;
  for (const std::string& text : uris) {
    auto uri = core::VfsUri::parse(text);
    if (!uri) return uri.error().to_error();
    auto path = uri->as_local_path();
    if (!path) {
      return Error::invalid("Multi-rename currently supports local:// entries only (" + text + ")");
    }
    // Follows links, so a link to a folder counts as a folder, and a link whose target is missing
    // is reported as not found.
    auto info = base::sys::stat(*path);
    if (!info) return Error::not_found("File not found: " + base::path_to_text(*path));
    entries.push_back({text, std::move(*path), S_ISDIR(info->st_mode)});
  }
  return entries;
}

MaskValues mask_values(const SelectedEntry& entry, const std::string& name) {
  MaskValues values;
  std::size_t dot = name.rfind('.');
  // Folders are not split, nor are names whose only dot comes first: ".profile" is all stem.
  // Otherwise the last dot decides, so "a.tar.gz" gives "a.tar" and "gz".
  if (entry.is_dir || dot == std::string::npos || dot == 0) {
    values.stem = name;
  } else {
    values.stem = name.substr(0, dot);
    values.extension = name.substr(dot + 1);
  }
  fs::path folder = vfs::parent_folder(entry.path).value_or(".");
  values.folder_name = vfs::final_name_text(folder).value_or("");
  // Uses the link's own time, not its target's. Should the entry vanish after it was resolved, the
  // current time stands in.
  auto own = base::sys::lstat(entry.path);
  std::uint64_t modified = own ? vfs::modified_ms(*own) : base::unix_ms();
  values.date_text = local_time_text(modified, "%Y-%m-%d");
  values.time_text = local_time_text(modified, "%H%M%S");
  return values;
}

}  // namespace

std::string expand_mask(std::string_view mask, const MaskValues& values, std::int64_t counter,
                        std::size_t counter_width, std::size_t max_bytes) {
  std::string out;
  out.reserve(std::min(values.stem.size() + mask.size(), max_bytes));
  std::size_t i = 0;
  while (i < mask.size()) {
    // Checked before each step, so the text can pass the limit by no more than one token's text
    // before it is cut to one byte past it.
    if (out.size() > max_bytes) {
      out.resize(max_bytes + 1);
      return out;
    }
    // A "[" without a later "]" is an ordinary character and is copied alone.
    std::size_t close = mask[i] == '[' ? mask.find(']', i + 1) : std::string_view::npos;
    if (close == std::string_view::npos) {
      out.push_back(mask[i++]);
      continue;
    }
    std::string_view token = mask.substr(i + 1, close - i - 1);
    if (token == "N") {
      out += values.stem;
    } else if (token == "E") {
      out += values.extension;
    } else if (token == "C") {
      out += counter_text(counter, counter_width);
    } else if (token == "P") {
      out += values.folder_name;
    } else if (token == "YMD") {
      out += values.date_text;
    } else if (token == "hms") {
      out += values.time_text;
    } else if (token == "EXIF_DATE") {
      // A picture without an EXIF date falls back to the date of modification, while a missing
      // camera model leaves nothing in the name.
      out += values.exif_date.value_or(values.date_text);
    } else if (token == "EXIF_MODEL") {
      out += values.model_token.value_or("");
    } else if (auto range = stem_range(token, values.stem)) {
      out += *range;
    } else {
      out += mask.substr(i, close - i + 1);  // copied as written, brackets included
    }
    i = close + 1;
  }
  if (out.size() > max_bytes) out.resize(max_bytes + 1);
  return out;
}

std::string replace_occurrences(std::string_view name, std::string_view find,
                                std::string_view replacement, bool case_sensitive,
                                std::size_t max_bytes) {
  // An empty text would match at each position without moving `start` forward, so the loop could
  // run without end.
  if (find.empty()) return std::string(name);
  std::string out;
  if (case_sensitive) {
    std::size_t start = 0;
    // Matches go from left to right without overlapping, and inserted text is not searched again:
    // replacing "aa" by "a" in "aaa" gives "aa".
    while (out.size() <= max_bytes) {
      std::size_t at = name.find(find, start);
      if (at == std::string_view::npos) break;
      out.append(name.substr(start, at - start));
      out.append(replacement.substr(0, room_left(out.size(), max_bytes)));
      start = at + find.size();
    }
    if (out.size() <= max_bytes) out.append(name.substr(start));
    if (out.size() > max_bytes) out.resize(max_bytes + 1);
    return out;
  }
  std::u32string text = internal::decode_utf8(name);
  // The text to find is folded as the name is, one character for one: a capital whose lower
  // case runs to two characters ("İ" gives "i" and a combining dot) would otherwise never be
  // found, not even in a name that holds it as typed.
  std::u32string needle = internal::decode_utf8(find);
  for (char32_t& c : needle) c = first_lower(c);
  // `folded` has one character for each of `text`, so a match at i in one is at i in the other.
  // Searching uses `folded`; unmatched characters are copied from `text` and keep their case.
  std::u32string folded;
  folded.reserve(text.size());
  for (char32_t c : text) folded.push_back(first_lower(c));
  std::u32string result;
  std::u32string replacement_text = internal::decode_utf8(replacement);
  std::size_t i = 0;
  // Each character takes at least one byte: past the limit in characters, it is past it in bytes.
  while (i < text.size() && result.size() <= max_bytes) {
    if (!needle.empty() && i + needle.size() <= text.size() &&
        folded.compare(i, needle.size(), needle) == 0) {
      result.append(replacement_text, 0, room_left(result.size(), max_bytes));
      i += needle.size();
    } else {
      result.push_back(text[i++]);
    }
  }
  // The loop counted characters, and one may take several bytes, so the limit is applied again
  // here. The cut can fall inside a character; plan_multi_rename moves it to a boundary.
  std::string encoded = internal::encode_utf8(result);
  if (encoded.size() > max_bytes) encoded.resize(max_bytes + 1);
  return encoded;
}

std::string strip_accents(std::string_view name) {
  std::u32string text = internal::decode_utf8(name);
  for (char32_t& c : text) c = fold_accent(c);
  return internal::encode_utf8(text);
}

std::string apply_case_mode(std::string_view name, RenameCaseMode mode) {
  switch (mode) {
    case RenameCaseMode::unchanged:
      return std::string(name);
    case RenameCaseMode::lower:
      return internal::to_lower(name);
    case RenameCaseMode::upper:
      return internal::to_upper(name);
    case RenameCaseMode::title:
      return title_case(name);
    case RenameCaseMode::snake:
      return separated_case(name, U'_');
    case RenameCaseMode::kebab:
      return separated_case(name, U'-');
  }
  // Reached only by a mode value outside the listed ones; the name is then left as it is.
  return std::string(name);
}

std::string build_new_name(const MultiRenameRequest& request, std::string_view effective_mask,
                           const MaskValues& values, std::int64_t counter,
                           std::size_t counter_width) {
  // A step that builds a name past the limit ends the building: the name is a conflict then.
  std::string expanded =
      expand_mask(effective_mask, values, counter, counter_width, kMaxBuiltNameBytes);
  if (expanded.size() > kMaxBuiltNameBytes) return sanitize_filename(std::move(expanded));
  // Trims before the replacement, so the text to find meets the cleaned name. The dots go because
  // a mask like "[N].[E]" gives "README." for a file without an extension.
  std::string name(base::trim_white_space(expanded));
  while (!name.empty() && name.back() == '.') name.pop_back();
  name = replace_occurrences(name, request.find, request.replace, request.case_sensitive,
                             kMaxBuiltNameBytes);
  if (name.size() > kMaxBuiltNameBytes) return sanitize_filename(std::move(name));
  if (request.strip_accents) name = strip_accents(name);
  // A case mapping can lengthen the text after the last check here, so plan_multi_rename measures
  // the finished name again.
  name = apply_case_mode(name, request.case_mode);
  // Comes last, so that a slash brought in by the mask or the replacement is caught as well.
  return sanitize_filename(std::move(name));
}

Result<PlannedRename> plan_multi_rename(const MultiRenameRequest& request) {
  std::vector<SelectedEntry> selection = TRY(resolve_selection(request.uris));
  // A destination held by another selected entry is no conflict, since the two-phase rename moves
  // that entry away first; this is what allows swaps and chains.
  std::set<fs::path> sources;
  for (const SelectedEntry& entry : selection) sources.insert(entry.path);

  std::string_view trimmed_mask = base::trim_white_space(request.mask);
  std::string effective_mask = trimmed_mask.empty() ? default_mask() : std::string(trimmed_mask);
  // Clamped while still 64 bits wide, before the conversion to size_t.
  std::size_t width = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(request.counter_pad, kMinCounterWidth, kMaxCounterWidth));
  std::int64_t counter = request.counter_start;

  PlannedRename plan;
  // Counts how many entries want each destination. Unchanged entries count too: if a.jpg stays and
  // b.jpg would become a.jpg, both are marked.
  std::map<fs::path, std::size_t> destinations;
  std::vector<bool> too_long_names;
  for (const SelectedEntry& entry : selection) {
    std::string name = vfs::final_name_text(entry.path).value_or("");
    MaskValues values = mask_values(entry, name);
    RenamePreviewItem item;
    // Folders hold no EXIF data and are not opened for it.
    if (!entry.is_dir) {
      if (auto exif = extract_jpeg_exif(entry.path)) {
        item.exif_date = exif->date_taken;
        if (exif->camera_model) item.exif_model = model_token(*exif->camera_model);
      }
    }
    values.exif_date = item.exif_date;
    values.model_token = item.exif_model;
    item.new_name = build_new_name(request, effective_mask, values, counter, width);
    // Shown cut at the limit, on a character's boundary.
    const bool too_long = item.new_name.size() > kMaxBuiltNameBytes;
    if (too_long) {
      // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back until it
      // stands before a first byte.
      std::size_t cut = kMaxBuiltNameBytes;
      while (cut > 0 && (static_cast<unsigned char>(item.new_name[cut]) & 0xC0) == 0x80) --cut;
      item.new_name.resize(cut);
    }
    // Kept apart from the item, because the shortened name no longer shows that it was too long.
    too_long_names.push_back(too_long);
    // Moves on for every entry, changed or not, so a number depends only on the position: start 10
    // and step 5 give 10, 15, 20. At the limit of 64 bits it stays put instead of wrapping.
    counter = saturating_add(counter, request.counter_step);

    fs::path folder = vfs::parent_folder(entry.path).value_or(".");
    fs::path destination = folder / item.new_name;
    ++destinations[destination];
    item.source_uri = entry.uri_text;
    item.source_path = base::path_to_text(entry.path);
    item.dest_path = base::path_to_text(destination);
    // Must come before `name` is moved into old_name on the next line.
    item.changed = item.new_name != name;
    item.old_name = std::move(name);
    plan.preview.items.push_back(std::move(item));
    // Added in step with the items, so index i means the same entry in both lists; the next loop
    // relies on that.
    plan.paths.emplace_back(entry.path, std::move(destination));
  }

  // The first reason that fits is the one reported. The checks of the name itself come before
  // those of the destination, as an empty or dotted name gives no usable path to look up.
  for (std::size_t i = 0; i < plan.preview.items.size(); ++i) {
    RenamePreviewItem& item = plan.preview.items[i];
    const auto& [source, destination] = plan.paths[i];
    if (too_long_names[i]) {
      item.conflict = std::string(kConflictNameTooLong);
    } else if (item.new_name.empty()) {
      item.conflict = std::string(kConflictEmptyName);
    } else if (item.new_name == "." || item.new_name == "..") {
      // A replacement can build these; as a destination they would name the folder itself or
      // the one above it.
      item.conflict = std::string(kConflictInvalidName);
    } else if (destinations[destination] > 1) {
      item.conflict = std::string(kConflictWithinSelection);
    } else if (destination == source) {
      // renaming onto itself
    } else if (base::sys::lstat(destination) && !sources.contains(destination)) {
      // lstat: a link whose target is missing stands there too, and the rename would fail on it.
      item.conflict = std::string(kConflictTargetExists);
    }
    // The two counts are independent: an entry can be both changed and in conflict.
    if (item.changed) ++plan.preview.changed_count;
    if (item.conflict) ++plan.preview.conflict_count;
  }
  return plan;
}

Result<MultiRenamePreview> preview_multi_rename(const MultiRenameRequest& request) {
  PlannedRename plan = TRY(plan_multi_rename(request));
  // `preview` is a member of a local, so without std::move it would be copied; the path pairs are
  // dropped here.
  return std::move(plan.preview);
}

}  // namespace varmello::ops
