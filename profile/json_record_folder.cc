/*
 * Lists, reads and writes folders that keep one JSON file per record. A read passes each text to
 * the caller's `take` and collects the files it had to leave out, both for the caller and on a
 * board shared by the whole process, from which skipped_record_files_now answers. A write puts the
 * file it replaces through the same checks, so a damaged one is moved aside and unknown members of
 * a sound one are carried over. The board is guarded by its own mutex; the file work runs outside
 * that lock.
 */
#include "profile/json_record_folder.h"

#include <limits>
#include <map>
#include <mutex>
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
  // A failure to open the folder is an error, but one in the middle of the walk only ends it: the
  // files found so far are answered as a success.
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::filesystem::path& path = it->path();
    if (path.extension() == ".json") files.push_back(path);
  }
  return files;
}

namespace {

// The mutex guards the map. A folder has an entry only while its last read left something out.
struct SkippedBoard {
  std::mutex mutex;
  std::map<std::filesystem::path, SkippedRecordFiles> folders;
};

// Built on first use, which the language makes safe between threads, and shared by all callers in
// the process.
SkippedBoard& skipped_board() {
  static SkippedBoard board;
  return board;
}

// Replaces the folder's entry with the result of the latest read, or removes it when nothing was
// skipped. The key is the absolute path with "." and ".." folded, so "data/x" and "data/./x" share
// an entry; if the absolute path cannot be had, the given path serves.
void remember_skipped(const std::filesystem::path& folder, const SkippedRecordFiles& skipped) {
  std::error_code error;
  auto absolute = std::filesystem::absolute(folder, error);
  const std::filesystem::path key = (error ? folder : absolute).lexically_normal();
  SkippedBoard& board = skipped_board();
  std::lock_guard lock(board.mutex);
  if (skipped.empty()) {
    board.folders.erase(key);
  } else {
    board.folders[key] = skipped;
  }
}

}  // namespace

// The answer is a copy made while the lock is held, so the caller can use it while other threads
// read folders.
std::vector<std::pair<std::filesystem::path, SkippedRecordFiles>> skipped_record_files_now() {
  SkippedBoard& board = skipped_board();
  std::lock_guard lock(board.mutex);
  return {board.folders.begin(), board.folders.end()};
}

base::Result<void> read_json_record_files(
    const std::filesystem::path& folder,
    const std::function<base::Result<void>(std::string_view text)>& take,
    SkippedRecordFiles* skipped) {
  // When the listing fails the function ends here, and the board keeps what the previous read
  // reported.
  auto files = TRY(list_json_record_files(folder));
  SkippedRecordFiles left_out;
  for (const auto& path : files) {
    // Stays empty for a sound file. The checks run in order, so `take` sees only text that was
    // read and is valid UTF-8.
    std::optional<std::string> reason;
    auto text = base::read_file(path);
    if (!text) {
      reason = text.error().to_string();
    } else if (!base::is_valid_utf8(*text)) {
      reason = "stream did not contain valid UTF-8";
    } else if (auto taken = take(*text); !taken) {
      reason = taken.error().to_string();
    }
    if (!reason) continue;
    // Left where it is: another program (or a newer version) may have written it, and the
    // other records of the folder do not need it.
    base::log_warn("record file skipped", {{"file", path}, {"reason", *reason}});
    left_out.push_back({.file = path, .reason = std::move(*reason)});
  }
  remember_skipped(folder, left_out);
  // Appended, so one caller can gather the skipped files of several folders in the same list,
  // whereas the board entry above is replaced.
  if (skipped) skipped->insert(skipped->end(), left_out.begin(), left_out.end());
  return base::ok();
}

// Keeps only the paths and leaves the encoding to the header function for files set aside, so both
// lists have one format; the reasons are not sent.
std::string skipped_files_header_value(const SkippedRecordFiles& skipped) {
  SetAsideFiles files;
  for (const auto& file : skipped) files.push_back(file.file);
  return set_aside_header_value(files);
}

std::filesystem::path json_record_path(const std::filesystem::path& folder, std::string_view name) {
  return folder / (std::string(name) + ".json");
}

base::Result<void> write_json_record_file(
    const std::filesystem::path& folder, std::string_view name, std::string_view text,
    const std::function<base::Result<void>(std::string_view text)>& take,
    const std::vector<std::string_view>& known_keys) {
  TRY(create_record_folder(folder));
  const std::filesystem::path file = json_record_path(folder, name);
  // A file that cannot be read now (EIO, a folder in its place) is an error and is kept.
  auto stored = TRY(base::read_state_file_text(file, std::numeric_limits<std::size_t>::max()));
  // Stays an empty object when there is no earlier file or it is damaged, so nothing is carried
  // over then.
  std::string unknown_members = "{}";
  if (stored.text) {
    std::optional<std::string> reason;
    if (!base::is_valid_utf8(*stored.text)) {
      reason = "stream did not contain valid UTF-8";
    } else if (auto taken = take(*stored.text); !taken) {
      reason = taken.error().to_string();
    } else {
      // Example: with the known keys "id" and "name", a stored {"id": "a", "color": 1} gives back
      // "color", which is joined to the new text below.
      unknown_members = base::unknown_state_file_members(*stored.text, known_keys);
    }
    // If the damaged file cannot be moved away the save stops here, because the rename below would
    // replace the only copy of it.
    if (reason && !set_aside_damaged(file, *reason, nullptr)) {
      return base::Error::io("Damaged file could not be set aside: " + base::path_to_text(file));
    }
  }
  // Owner-only: a workspace holds its data sources' connection texts, passwords included.
  return base::write_file_atomic_via(
      file, folder / (std::string(name) + ".json.tmp"),
      base::with_unknown_state_file_members(std::string(text), unknown_members),
      base::FileMode::private_0600);
}

}  // namespace varmello::profile
