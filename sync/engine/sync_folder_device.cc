#include "sync/engine/sync_folder_device.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <variant>

#include "base/file_io.h"
#include "base/syscall.h"

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;

// The device `sync_dir` lies on, a link to a folder followed.
std::optional<std::uint64_t> device_of(const fs::path& sync_dir) {
  auto status = base::sys::stat(sync_dir);
  if (!status || !S_ISDIR(status->st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(status->st_dev);
}

std::optional<std::uint64_t> recorded_device(const fs::path& device_file) {
  auto text = base::read_file_limited(device_file, 64);
  if (!text) return std::nullopt;
  std::string_view digits = *text;
  while (!digits.empty() && (digits.back() == '\n' || digits.back() == ' ')) {
    digits.remove_suffix(1);
  }
  std::uint64_t device = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), device);
  if (error != std::errc{} || end != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  return device;
}

// Whether any file that `state` records as present is there below `sync_dir`: a regular file of
// the recorded size at its path. Folders do not count, nor does a file of another size: what the
// service itself writes into an empty mount point (a chat record, a folder for it) is no sign of
// the drive's content.
bool holds_a_recorded_file(const fs::path& sync_dir, const SyncState& state) {
  return std::any_of(state.entries.begin(), state.entries.end(), [&](const auto& record) {
    const auto* present = std::get_if<EntryPresent>(&record.second);
    if (!present) return false;
    auto status = base::sys::lstat(sync_dir / record.first);
    return status && S_ISREG(status->st_mode) &&
           static_cast<std::uint64_t>(status->st_size) == present->size;
  });
}

bool records_a_file(const SyncState& state) {
  return std::any_of(state.entries.begin(), state.entries.end(),
                     [](const auto& record) { return is_present(record.second); });
}

}  // namespace

base::Result<void> refuse_other_sync_folder(const fs::path& sync_dir, const SyncState& state,
                                            const fs::path& device_file) {
  auto recorded = recorded_device(device_file);
  auto now = device_of(sync_dir);
  if (!recorded || !now || *recorded == *now) return base::ok();
  if (!records_a_file(state) || holds_a_recorded_file(sync_dir, state)) return base::ok();
  return base::Error::not_found(std::string(kOtherSyncFolderPrefix) + sync_dir.native());
}

void remember_sync_folder_device(const fs::path& sync_dir, const fs::path& device_file) {
  auto now = device_of(sync_dir);
  if (!now || recorded_device(device_file) == now) return;
  (void)base::write_file_atomic(device_file, std::to_string(*now) + "\n");
}

}  // namespace varmello::sync
