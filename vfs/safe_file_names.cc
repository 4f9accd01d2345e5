/*
 * Turns outside text into a single plain ASCII file name and finds a numbered variant of a name
 * that is already taken. The two functions are independent: free_file_name does not clean its
 * input, so outside text has to go through sanitize_filename first.
 */
#include "vfs/safe_file_names.h"

#include <system_error>

#include "base/clock.h"
#include "base/text.h"

namespace varmello::vfs {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFallbackName = "attachment.bin";
constexpr std::size_t kMaxNameCharacters = 160;

bool is_kept_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '-' || c == '.' || c == '_';
}

// The last component of a "/"-separated path, "." components skipped; empty for none or "..".
std::string_view last_component(std::string_view text) {
  std::string_view last;
  std::size_t start = 0;
  // "<=" gives empty text one pass; after a trailing "/" the part is empty and skipped, so "a/b/"
  // yields "b".
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  return last == ".." ? std::string_view() : last;
}

std::string_view trim_dots(std::string_view text) {
  const std::size_t first = text.find_first_not_of('.');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of('.') - first + 1);
}

bool exists_without_following(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

}  // namespace

std::string sanitize_filename(std::string_view name) {
  const std::string_view component = last_component(base::trim_white_space(name));
  // Checked before cleaning, because the loop below relies on well-formed sequences: "é" is two
  // bytes, the first becomes "_" and the second is dropped.
  if (component.empty() || !base::is_valid_utf8(component)) return std::string(kFallbackName);
  std::string cleaned;
  for (char c : component) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      cleaned.push_back(is_kept_character(c) ? c : '_');
    } else if ((byte & 0xC0) != 0x80) {
      cleaned.push_back('_');  // one "_" per character, at its first byte
    }
  }
  std::string result(trim_dots(base::trim_white_space(cleaned)));
  // Every character is one ASCII byte by now, so the cut cannot split one.
  if (result.size() > kMaxNameCharacters) result.resize(kMaxNameCharacters);
  if (result.empty()) return std::string(kFallbackName);
  return result;
}

std::string free_file_name(const fs::path& folder, std::string_view name) {
  std::string stem(name);
  std::string extension;
  const std::size_t dot = name.rfind('.');
  // A leading dot starts no extension: ".profile" becomes ".profile_1", while "a.tar.gz" becomes
  // "a.tar_1.gz".
  if (dot != std::string_view::npos && dot > 0) {
    stem = std::string(name.substr(0, dot));
    extension = std::string(name.substr(dot));
  }
  if (stem.empty()) stem = "file";
  for (int n = 1; n <= 9999; ++n) {
    std::string candidate = stem + "_" + std::to_string(n) + extension;
    if (!exists_without_following(folder / candidate)) return candidate;
  }
  return stem + "_" + std::to_string(base::unix_ms() % 100'000) + extension;
}

}  // namespace varmello::vfs
