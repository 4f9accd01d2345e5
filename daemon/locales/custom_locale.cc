/*
 * Normalises locale codes and keeps one JSON file per code in a directory. Both readers pass
 * through decode_sorted, so they share the ordering and the dropping of undecodable texts, but a
 * failed read gives an empty list from load_saved_locales and an error from list_saved_locales.
 * Saving and deleting use the code as given, so validate_locale_code has to run first.
 */
#include "daemon/locales/custom_locale.h"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "base/syscall.h"
#include "base/text.h"
#include "daemon/workspaces/json_record_folder.h"

namespace varmello::daemon {

namespace {

bool is_code_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Two writes of one code would share its temporary file: writes of this process take turns.
std::mutex& write_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<CustomLocale> decode_sorted(const std::vector<std::string>& texts) {
  std::vector<CustomLocale> locales;
  for (const auto& text : texts) {
    auto locale = base::json::from_json<CustomLocale>(text);
    if (locale) locales.push_back(std::move(*locale));
  }
  // The code comes from the text, not the file name, so two files can carry the same one; the
  // stable sort keeps those in reading order.
  std::stable_sort(locales.begin(), locales.end(),
                   [](const CustomLocale& a, const CustomLocale& b) { return a.code < b.code; });
  return locales;
}

}  // namespace

base::Result<std::string> validate_locale_code(std::string_view code) {
  std::string_view trimmed = base::trim_white_space(code);
  // Length is measured in bytes after trimming: "  De-AT " counts 5 and passes, while "dé" fails
  // on the bytes of its accented letter.
  if (trimmed.size() < 2 || trimmed.size() > 16 ||
      !std::all_of(trimmed.begin(), trimmed.end(), is_code_character)) {
    return base::Error::invalid("Invalid locale code '" + std::string(code) +
                                "' (expected 2-16 alphanumeric/-/_ chars)");
  }
  return base::ascii_lowercase(trimmed);
}

std::vector<CustomLocale> load_saved_locales(const std::filesystem::path& dir) {
  auto texts = read_json_record_files(dir);
  return texts ? decode_sorted(*texts) : std::vector<CustomLocale>{};
}

base::Result<std::vector<CustomLocale>> list_saved_locales(const std::filesystem::path& dir) {
  std::error_code error;
  // A directory not created yet is an empty list; a path that exists but is no folder fails in the
  // read below.
  if (!std::filesystem::exists(dir, error)) return std::vector<CustomLocale>{};
  return decode_sorted(TRY(read_json_record_files(dir)));
}

base::Result<void> save_custom_locale(const std::filesystem::path& dir,
                                      const CustomLocale& locale) {
  std::lock_guard lock(write_mutex());
  return write_json_record_file(dir, locale.code, base::json::to_json_pretty(locale));
}

base::Result<void> delete_custom_locale(const std::filesystem::path& dir, std::string_view code) {
  std::filesystem::path file = json_record_path(dir, code);
  std::error_code error;
  std::filesystem::remove(file, error);
  // A file that is already gone counts as deleted, so repeating a delete succeeds.
  if (error && error != std::errc::no_such_file_or_directory) {
    return base::system_error("remove " + base::path_to_text(file), error.value());
  }
  return base::ok();
}

}  // namespace varmello::daemon
