/*
 * Backs the capture routes with folder, name and encoding work, holding no state between calls. A
 * save passes the requested name through the file name rule and the page's text through the Base64
 * decoder before the route writes the bytes. The latest-image lookup goes the other way: it scans
 * a folder, picks one file, reads it with a size limit and encodes it into a data URL. Expected
 * failures come back as Result errors, while finding no image is a success holding an empty
 * optional.
 */
#include "daemon/capture/capture_files.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "base/encoding.h"
#include "base/file_io.h"
#include "base/path_within.h"
#include "base/text.h"
#include "base/walled_folders.h"

namespace varmello::daemon {
namespace fs = std::filesystem;

namespace {

// A value that is not UTF-8 counts as unset, so the caller moves on to its next choice. The text
// is copied because a later change to the environment may invalidate getenv's pointer.
std::optional<std::string> valid_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !base::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// Gives the 6-bit value of a character of the standard alphabet, or -1. "=" also gives -1, so the
// decoder has to handle padding before it calls this.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

fs::path default_omberlayne_dir() {
  fs::path home;
  if (auto value = valid_env("HOME")) {
    home = *value;
  } else if (auto profile = valid_env("USERPROFILE")) {
    home = *profile;
  } else {
    std::error_code error;
    home = fs::temp_directory_path(error);
  }
  fs::path folder = home / "Quendrial" / "Omberlayne";
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  return folder;
}

std::string path_text(const fs::path& path) { return base::lossy_utf8(path.native()); }

std::string local_uri_of(const fs::path& path) {
  std::string text = path_text(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  return "local://" + text;
}

// The save route takes bodies of up to 64 MiB: no capture is larger.
constexpr std::size_t kMaxLatestCaptureBytes = 64u * 1024 * 1024;

base::Result<std::optional<OmberlayneImageDto>> latest_omberlayne_capture_in_dir(
    const fs::path& folder, const base::WalledFolders* walls) {
  std::error_code error;
  // The error code overload does not throw; a folder that cannot be examined is answered like a
  // missing one, as no image.
  if (!fs::is_directory(folder, error)) return std::optional<OmberlayneImageDto>();
  fs::directory_iterator entries(folder, error);
  if (error) return base::Error::io(error.message());
  std::optional<fs::path> best;
  fs::file_time_type best_time{};
  std::string best_mime;
  for (const fs::directory_entry& entry : entries) {
    std::error_code entry_error;
    // This follows links, so a link to a regular file passes here; that is why the walls are
    // checked below.
    if (!entry.is_regular_file(entry_error)) continue;
    const std::string extension = entry.path().extension().native();
    // The extension includes its dot, so a size below 2 means none or a lone ".". A file named
    // just ".png" has no extension and is skipped too.
    if (extension.size() < 2 || !base::is_valid_utf8(extension)) continue;
    const std::string lower = base::ascii_lowercase(extension.substr(1));
    std::string mime;
    if (lower == "png") {
      mime = "image/png";
    } else if (lower == "jpg" || lower == "jpeg") {
      mime = "image/jpeg";
    } else {
      continue;
    }
    // Checked before the times are compared, so a walled link that is newer cannot hide an older
    // real capture.
    if (walls && walls->holds(base::canonical_or_normal(entry.path()))) continue;
    fs::file_time_type time = entry.last_write_time(entry_error);
    if (entry_error) time = fs::file_time_type{};
    // Directory order is unspecified, so the path breaks ties: with equal times "b.PNG" wins over
    // "a.png", whichever is met first.
    if (!best || time > best_time || (time == best_time && entry.path() > *best)) {
      best = entry.path();
      best_time = time;
      best_mime = std::move(mime);
    }
  }
  if (!best) return std::optional<OmberlayneImageDto>();
  // Read no further than the largest image a capture can be: a link here to a file of the
  // system's own that reports 0 bytes and streams without end (/proc/self/pagemap) would fill
  // memory.
  std::string bytes = TRY(base::read_file_limited(*best, kMaxLatestCaptureBytes));
  return std::optional<OmberlayneImageDto>(OmberlayneImageDto{
      .name = base::lossy_utf8(best->filename().native()),
      .mime = best_mime,
      .data_url = "data:" + best_mime + ";base64," + base::base64_encode(bytes),
      .saved_path = path_text(*best),
      .local_uri = local_uri_of(*best),
  });
}

base::Result<std::string> capture_file_name(std::string_view requested) {
  const std::string_view trimmed = base::trim_white_space(requested);
  const std::size_t slash = trimmed.find_last_of("/\\");
  // Both separators count on every platform: "a\b.png" gives "b.png", and "sub/" leaves an empty
  // name that takes the default below.
  std::string name(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
  // Only the last component is kept, so leading folders are dropped, never followed; a name
  // that could still lead out or that the file system cannot hold (one holding "..", a NUL or
  // bytes that are not UTF-8) is saved under the default name instead.
  if (name.empty() || name == "." || name.find("..") != std::string::npos ||
      name.find('\0') != std::string::npos || !base::is_valid_utf8(name)) {
    name = "capture.png";
  }
  return name;
}

base::Result<std::string> decode_base64_lenient(std::string_view text) {
  if (const std::size_t comma = text.find(','); comma != std::string_view::npos) {
    text.remove_prefix(comma + 1);
  }
  std::string compact;
  compact.reserve(text.size());
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') continue;
    compact.push_back(c);
  }
  // Besides refusing cut-off text, this keeps the reads of four characters per group below within
  // bounds.
  if (compact.size() % 4 != 0) return base::Error::invalid("Invalid base64 length");
  std::string bytes;
  bytes.reserve(compact.size() / 4 * 3);
  for (std::size_t at = 0; at < compact.size(); at += 4) {
    int values[4];
    for (int k = 0; k < 4; ++k) {
      const char c = compact[at + k];
      // Padding stands for 0 only in the last two places; in the first two, "=" gives -1 and is
      // refused.
      values[k] = (k >= 2 && c == '=') ? 0 : base64_value(c);
      if (values[k] < 0) return base::Error::invalid("Invalid base64 byte");
    }
    // Four 6-bit values make three bytes. "QUJD" is 16, 20, 9, 3: 16*4 + 20/16 = 65, then
    // (20%16)*16 + 9/4 = 66, then (9%4)*64 + 3 = 67, which is "ABC".
    bytes.push_back(static_cast<char>(values[0] * 4 + values[1] / 16));
    // A padded place yields no byte, so "QQ==" gives only "A". Bits left over before the padding
    // are dropped unchecked: "QR==" gives "A" as well.
    if (compact[at + 2] != '=') bytes.push_back(static_cast<char>((values[1] % 16) * 16 + values[2] / 4));
    if (compact[at + 3] != '=') bytes.push_back(static_cast<char>((values[2] % 4) * 64 + values[3]));
  }
  return bytes;
}

}  // namespace varmello::daemon
