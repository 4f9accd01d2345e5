#include "profile/json_record_folder.h"

#include <limits>
#include <optional>
#include <system_error>

#include "base/file_io.h"
#include "base/log.h"
#include "base/state_file.h"
#include "base/syscall.h"
#include "base/text.h"

namespace varmello::profile {

base::Result<void> create_record_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return base::system_error("create " + base::path_to_text(folder), error.value());
  return base::ok();
}

base::Result<std::vector<std::filesystem::path>> list_json_record_files(
    const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return base::system_error("list " + base::path_to_text(folder), error.value());
  std::vector<std::filesystem::path> files;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::filesystem::path& path = it->path();
    if (path.extension() == ".json") files.push_back(path);
  }
  return files;
}

base::Result<void> read_json_record_files(
    const std::filesystem::path& folder,
    const std::function<base::Result<void>(std::string_view text)>& take,
    SetAsideFiles* set_aside) {
  auto files = TRY(list_json_record_files(folder));
  for (const auto& path : files) {
    auto text = base::read_file(path);
    if (!text) {
      base::log_warn("record file could not be read", {{"file", path}, {"error", text.error()}});
      continue;
    }
    if (!base::is_valid_utf8(*text)) {
      (void)set_aside_damaged(path, "stream did not contain valid UTF-8", set_aside);
      continue;
    }
    auto taken = take(*text);
    if (!taken) (void)set_aside_damaged(path, taken.error().to_string(), set_aside);
  }
  return base::ok();
}

std::filesystem::path json_record_path(const std::filesystem::path& folder, std::string_view name) {
  return folder / (std::string(name) + ".json");
}

base::Result<void> write_json_record_file(
    const std::filesystem::path& folder, std::string_view name, std::string_view text,
    const std::function<base::Result<void>(std::string_view text)>& take) {
  TRY(create_record_folder(folder));
  const std::filesystem::path file = json_record_path(folder, name);
  // A file that cannot be read now (EIO, a folder in its place) is an error and is kept.
  auto stored = TRY(base::read_state_file_text(file, std::numeric_limits<std::size_t>::max()));
  if (stored.text) {
    std::optional<std::string> reason;
    if (!base::is_valid_utf8(*stored.text)) {
      reason = "stream did not contain valid UTF-8";
    } else if (auto taken = take(*stored.text); !taken) {
      reason = taken.error().to_string();
    }
    if (reason && !set_aside_damaged(file, *reason, nullptr)) {
      return base::Error::io("Damaged file could not be set aside: " + base::path_to_text(file));
    }
  }
  // Owner-only: a workspace holds its data sources' connection texts, passwords included.
  return base::write_file_atomic_via(file, folder / (std::string(name) + ".json.tmp"), text,
                                     base::FileMode::private_0600);
}

}  // namespace varmello::profile
