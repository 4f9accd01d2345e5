#include "ops/file_diff.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "base/regular_file.h"
#include "base/saturating.h"
#include "base/syscall.h"
#include "base/text.h"
#include "ops/duplicates.h"
#include "ops/exif.h"
#include "ops/uri_paths_internal.h"
#include "vfs/file_system.h"

namespace varmello::ops {
namespace {

namespace fs = std::filesystem;
using base::Error;
using base::Result;

constexpr std::size_t kHexRowBytes = 16;

bool is_existing_regular_file(const fs::path& path) {
  auto info = base::sys::stat(path);
  return info && S_ISREG(info->st_mode);
}

// How much of a file the diff hashes: what it reported when measured, and the prefix limit on
// top for a file that grows meanwhile. A file of the system's own may report 0 bytes and stream
// without end (/proc/self/pagemap yields hundreds of gigabytes); it is refused at that point.
std::uint64_t hash_read_limit(const fs::path& path) {
  auto info = base::sys::stat(path);
  const std::uint64_t size = info ? static_cast<std::uint64_t>(info->st_size) : 0;
  return base::saturating_add<std::uint64_t>(size, kDiffPrefixLimit);
}

bool looks_like_text(std::string_view bytes) {
  return bytes.find('\0') == std::string_view::npos && base::is_valid_utf8(bytes);
}

std::string hex_of(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out.push_back(' ');
    auto byte = static_cast<unsigned char>(bytes[i]);
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0xF]);
  }
  return out;
}

std::string ascii_of(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    out.push_back(byte >= 32 && byte <= 126 ? c : '.');
  }
  return out;
}

// The bytes of `prefix` in [offset, offset + 16), fewer or none near its end.
std::string_view row_slice(std::string_view prefix, std::size_t offset) {
  if (offset >= prefix.size()) return {};
  return prefix.substr(offset, kHexRowBytes);
}

std::vector<HexDiffRow> hex_rows(std::string_view left, std::string_view right) {
  std::size_t length = std::min(std::max(left.size(), right.size()), kHexViewLimit);
  std::vector<HexDiffRow> rows;
  for (std::size_t offset = 0; offset < length; offset += kHexRowBytes) {
    std::string_view l = row_slice(left, offset);
    std::string_view r = row_slice(right, offset);
    rows.push_back({.offset = offset,
                    .left_hex = hex_of(l),
                    .right_hex = hex_of(r),
                    .left_ascii = ascii_of(l),
                    .right_ascii = ascii_of(r),
                    .differs = l != r});
  }
  return rows;
}

// Lines end at "\n" with a "\r" before it removed; a last line without an ending counts.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// The longest-common-subsequence diff of two line lists.
std::vector<FileDiffLine> line_diff(const std::vector<std::string_view>& left,
                                    const std::vector<std::string_view>& right) {
  const std::size_t m = left.size();
  const std::size_t n = right.size();
  const std::size_t width = n + 1;
  std::vector<std::uint32_t> table;
  auto cell = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * width + j]; };
  if (m > 0 && n > 0) {
    table.assign((m + 1) * width, 0);
    for (std::size_t i = m; i-- > 0;) {
      for (std::size_t j = n; j-- > 0;) {
        cell(i, j) =
            left[i] == right[j] ? cell(i + 1, j + 1) + 1 : std::max(cell(i + 1, j), cell(i, j + 1));
      }
    }
  }
  std::vector<FileDiffLine> lines;
  auto same = [&](std::size_t i, std::size_t j) {
    lines.push_back({"same", i + 1, j + 1, std::string(left[i])});
  };
  auto add = [&](std::size_t j) {
    lines.push_back({"add", std::nullopt, j + 1, std::string(right[j])});
  };
  auto del = [&](std::size_t i) {
    lines.push_back({"del", i + 1, std::nullopt, std::string(left[i])});
  };
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < m && j < n) {
    if (left[i] == right[j]) {
      same(i++, j++);
    } else if (cell(i + 1, j) < cell(i, j + 1)) {
      add(j++);
    } else {
      del(i++);
    }
  }
  while (i < m) del(i++);
  while (j < n) add(j++);
  return lines;
}

std::optional<std::uint64_t> count_lines(const fs::path& path) {
  auto fd = base::open_regular_file(path);
  if (!fd) return std::nullopt;
  auto text = base::sys::read_to_end(fd->get(), kDiffPrefixLimit + 1);
  if (!text || text->size() > kDiffPrefixLimit || !looks_like_text(*text)) return std::nullopt;
  std::uint64_t lines = static_cast<std::uint64_t>(std::count(text->begin(), text->end(), '\n'));
  if (!text->empty() && text->back() != '\n') ++lines;
  return lines;
}

}  // namespace

Result<PrefixBytes> read_prefix_bytes(const fs::path& path) {
  struct stat info = TRY(base::sys::stat(path));
  base::UniqueFd fd = TRY(base::open_regular_file(path));
  PrefixBytes prefix;
  prefix.size = static_cast<std::uint64_t>(info.st_size);
  std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(prefix.size, kDiffPrefixLimit));
  prefix.bytes.resize(wanted);
  std::size_t got = TRY(vfs::read_fully(fd.get(), prefix.bytes.data(), wanted));
  if (got < wanted) {
    return Error::io("failed to fill whole buffer: " + base::path_to_text(path));
  }
  prefix.truncated = prefix.size > kDiffPrefixLimit;
  return prefix;
}

Result<FileDiffResponse> diff_files(std::string_view left_uri, std::string_view right_uri,
                                    DiffView view) {
  fs::path left = TRY(local_path_of(left_uri, "Left file must be local://"));
  fs::path right = TRY(local_path_of(right_uri, "Right file must be local://"));
  if (!is_existing_regular_file(left) || !is_existing_regular_file(right)) {
    return Error::invalid(
        "Mindkét kijelölt elemnek létező fájlnak kell lennie az összehasonlításhoz.");
  }
  FileDiffResponse response;
  response.left_blake3 = TRY(hash_file_blake3(left, hash_read_limit(left)));
  response.right_blake3 = TRY(hash_file_blake3(right, hash_read_limit(right)));
  response.identical = response.left_blake3 == response.right_blake3;
  PrefixBytes left_prefix = TRY(read_prefix_bytes(left));
  PrefixBytes right_prefix = TRY(read_prefix_bytes(right));

  response.is_binary = view == DiffView::force_hex || !looks_like_text(left_prefix.bytes) ||
                       !looks_like_text(right_prefix.bytes);
  response.hex_rows = hex_rows(left_prefix.bytes, right_prefix.bytes);
  response.truncated = left_prefix.truncated || right_prefix.truncated;
  if (!response.is_binary) {
    std::vector<std::string_view> left_lines = split_lines(left_prefix.bytes);
    std::vector<std::string_view> right_lines = split_lines(right_prefix.bytes);
    if (left_lines.size() > kDiffLineLimit || right_lines.size() > kDiffLineLimit) {
      response.truncated = true;
      if (left_lines.size() > kDiffLineLimit) left_lines.resize(kDiffLineLimit);
      if (right_lines.size() > kDiffLineLimit) right_lines.resize(kDiffLineLimit);
    }
    response.text_lines = line_diff(left_lines, right_lines);
  }
  response.left_name = vfs::final_name_text(left).value_or("");
  response.right_name = vfs::final_name_text(right).value_or("");
  response.left_size = left_prefix.size;
  response.right_size = right_prefix.size;
  return response;
}

Result<FileInspectResponse> inspect_file(std::string_view uri, InspectHash hash) {
  fs::path path = TRY(local_path_of(uri, "Inspect requires local:// path"));
  struct stat info = TRY(base::sys::lstat(path));
  FileInspectResponse response;
  response.uri = std::string(uri);
  response.name = vfs::final_name_text(path).value_or("");
  response.is_dir = S_ISDIR(info.st_mode);
  response.modified_ms = vfs::modified_ms(info);
  if (response.is_dir) return response;

  response.size = static_cast<std::uint64_t>(info.st_size);
  // Pipes, devices and sockets are never read: the hash, EXIF and line readers open regular
  // files only, and give nothing for anything else.
  response.exif = extract_jpeg_exif(path);
  // The limits are measured on the content that is read: through a link, the size of the file
  // it leads to (a short link to a large file is not hashed unless asked). A link that leads
  // nowhere has no content.
  std::uint64_t content_size = response.size;
  if (S_ISLNK(info.st_mode)) {
    auto target = base::sys::stat(path);
    if (!target) return response;
    content_size = static_cast<std::uint64_t>(target->st_size);
  }
  if (content_size <= kInspectHashLimit || hash == InspectHash::always) {
    // The hash stops at the limit however little the file reported: a file of the system's own
    // (under /proc) may stream far more than its size. Asked for at any size, it reads the size
    // reported with room for a file that grows meanwhile, and at least the limit.
    const std::uint64_t read_limit =
        hash == InspectHash::always ? std::max(content_size + kDiffPrefixLimit, kInspectHashLimit)
                                    : kInspectHashLimit;
    if (auto digest = hash_file_blake3(path, read_limit)) response.blake3 = std::move(*digest);
  }
  if (content_size <= kDiffPrefixLimit) response.line_count = count_lines(path);
  return response;
}

}  // namespace varmello::ops
