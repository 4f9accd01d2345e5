/*
 * Stores workspaces and custom locales as JSON record files, with the shared folder functions
 * doing the scanning and writing. Ids and codes are validated separately, before they become file
 * names; the save and delete functions do not check them again. Each kind of record has its own
 * mutex, so work on locales does not wait for work on workspaces. Loads decode each file into a
 * vector and sort it, since a directory scan promises no order.
 */
#include "profile/workspace_files.h"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "base/clock.h"
#include "base/json.h"
#include "base/state_file.h"
#include "base/syscall.h"
#include "base/text.h"
#include "profile/json_record_folder.h"

namespace varmello::profile {

namespace {

// The characters of workspace ids and locale codes.
bool is_id_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Decodes the text and drops the record, leaving just success or the error; the write functions
// take it as their test of whether a text is a sound record.
base::Result<void> reads_as_workspace(std::string_view text) {
  TRY(base::read_state_record<WorkspaceDto>(text));
  return base::ok();
}

base::Result<void> reads_as_locale(std::string_view text) {
  TRY(base::read_state_record<CustomLocale>(text));
  return base::ok();
}

// Saves, seeds and deletes of workspaces in this process take turns: two writers of one id would
// otherwise share its temporary file, and a delete could count a workspace that a save is
// replacing.
std::mutex& workspace_write_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The caller must hold workspace_write_mutex. That mutex is not recursive, which is why this body
// is separate from load_or_seed_workspaces: delete_workspace needs it while already holding the
// lock.
base::Result<std::vector<WorkspaceDto>> load_or_seed_locked(const std::filesystem::path& dir,
                                                            SkippedRecordFiles* skipped) {
  TRY(create_record_folder(dir));
  std::vector<WorkspaceDto> workspaces;
  TRY(read_json_record_files(
      dir,
      [&](std::string_view text) -> base::Result<void> {
        // When decoding fails, TRY returns before the push, so the vector never gains a half-read
        // record.
        workspaces.push_back(TRY(base::read_state_record<WorkspaceDto>(text)));
        return base::ok();
      },
      skipped));
  // Also true when files exist but every one of them was skipped.
  if (workspaces.empty()) {
    WorkspaceDto seeded = default_workspace(base::unix_ms());
    // A "default.json" that is there and was skipped (damaged, or not readable now) is left as
    // it is: the default stands in for it in this answer and is not written over it.
    std::filesystem::path seed_file = json_record_path(dir, seeded.id);
    // lstat looks at the name itself, so even a dangling symbolic link counts as present and stops
    // the seeding.
    if (!base::sys::lstat(seed_file)) {
      TRY(write_json_record_file(dir, seeded.id, base::json::to_json_pretty(seeded),
                                 reads_as_workspace, base::state_record_keys<WorkspaceDto>()));
    }
    // Outside the check above, so the answer holds the default whether or not it was written.
    workspaces.push_back(std::move(seeded));
  }
  // Byte order, not numeric order: "ws-10" comes before "ws-2".
  std::stable_sort(workspaces.begin(), workspaces.end(),
                   [](const WorkspaceDto& a, const WorkspaceDto& b) { return a.id < b.id; });
  return workspaces;
}

}  // namespace

base::Result<std::string> validate_workspace_id(std::string_view id) {
  std::string_view trimmed = base::trim_white_space(id);
  // Length is measured after trimming: 48 characters pass and 49 fail. Neither "/" nor "." is an
  // id character, so an accepted id stays a single file name inside the directory.
  if (trimmed.empty() || trimmed.size() > 48 ||
      !std::all_of(trimmed.begin(), trimmed.end(), is_id_character)) {
    return base::Error::invalid("Invalid workspace id '" + std::string(id) + "'");
  }
  // Lower-casing makes "Work" and "work" the same record and the same file.
  return base::ascii_lowercase(trimmed);
}

// The time is a parameter, so the result depends on nothing but its input; fields not set here
// keep the defaults of their declarations.
WorkspaceDto default_workspace(std::uint64_t now_ms) {
  WorkspaceDto workspace;
  workspace.id = "default";
  workspace.name = "Alapértelmezett munkaterület";
  workspace.description =
      "Helyi fájlkezelő munkaterület (" + std::string(kIdentityWebHost) + " modell)";
  workspace.installed_apps = {"viewer-editor", "archive-manager"};
  workspace.pinned_widgets = {"storage-meter"};
  workspace.updated_at_ms = now_ms;
  return workspace;
}

base::Result<std::vector<WorkspaceDto>> load_or_seed_workspaces(const std::filesystem::path& dir,
                                                                SkippedRecordFiles* skipped) {
  std::lock_guard lock(workspace_write_mutex());
  return load_or_seed_locked(dir, skipped);
}

base::Result<void> save_workspace(const std::filesystem::path& dir, const WorkspaceDto& workspace) {
  std::lock_guard lock(workspace_write_mutex());
  return write_json_record_file(dir, workspace.id, base::json::to_json_pretty(workspace),
                                reads_as_workspace, base::state_record_keys<WorkspaceDto>());
}

base::Result<void> delete_workspace(const std::filesystem::path& dir, std::string_view id) {
  std::lock_guard lock(workspace_write_mutex());
  // Counting and removing happen under one lock, so two deletes in this process cannot both see
  // two workspaces and leave none. The load may seed: on an empty directory it writes the default,
  // the count is 1, and the delete is refused.
  auto workspaces = TRY(load_or_seed_locked(dir, nullptr));
  if (workspaces.size() < 2) return base::Error::conflict("At least one workspace must remain");
  std::filesystem::path file = json_record_path(dir, id);
  std::error_code error;
  // A missing file makes remove return false with `error` clear, so it falls through to success.
  std::filesystem::remove(file, error);
  if (error) return base::system_error("remove " + base::path_to_text(file), error.value());
  return base::ok();
}

// Custom locales.

namespace {

// Two writes of one code would share its temporary file: writes of this process take turns.
std::mutex& locale_write_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Takes the lock itself, so a caller must not already hold locale_write_mutex. Unlike the
// workspace load, it seeds nothing: an empty result is valid.
base::Result<std::vector<CustomLocale>> read_sorted(const std::filesystem::path& dir,
                                                    SkippedRecordFiles* skipped) {
  std::vector<CustomLocale> locales;
  std::lock_guard lock(locale_write_mutex());
  TRY(read_json_record_files(
      dir,
      [&](std::string_view text) -> base::Result<void> {
        locales.push_back(TRY(base::read_state_record<CustomLocale>(text)));
        return base::ok();
      },
      skipped));
  std::stable_sort(locales.begin(), locales.end(),
                   [](const CustomLocale& a, const CustomLocale& b) { return a.code < b.code; });
  return locales;
}

}  // namespace

base::Result<std::string> validate_locale_code(std::string_view code) {
  std::string_view trimmed = base::trim_white_space(code);
  // " HU " trims to two characters and ends as "hu"; "h" is too short. The code becomes a file
  // name, so the character set matters here as it does for workspace ids.
  if (trimmed.size() < 2 || trimmed.size() > 16 ||
      !std::all_of(trimmed.begin(), trimmed.end(), is_id_character)) {
    return base::Error::invalid("Invalid locale code '" + std::string(code) +
                                "' (expected 2-16 alphanumeric/-/_ chars)");
  }
  return base::ascii_lowercase(trimmed);
}

std::vector<CustomLocale> load_saved_locales(const std::filesystem::path& dir,
                                             SkippedRecordFiles* skipped) {
  auto locales = read_sorted(dir, skipped);
  // The error is dropped here, so a caller that must tell a failed scan from an empty folder needs
  // list_saved_locales.
  return locales ? std::move(*locales) : std::vector<CustomLocale>{};
}

base::Result<std::vector<CustomLocale>> list_saved_locales(const std::filesystem::path& dir,
                                                           SkippedRecordFiles* skipped) {
  std::error_code error;
  // Saving creates the folder, so before the first save its absence is the normal state and not a
  // failure.
  if (!std::filesystem::exists(dir, error)) return std::vector<CustomLocale>{};
  return read_sorted(dir, skipped);
}

base::Result<void> save_custom_locale(const std::filesystem::path& dir,
                                      const CustomLocale& locale) {
  std::lock_guard lock(locale_write_mutex());
  return write_json_record_file(dir, locale.code, base::json::to_json_pretty(locale),
                                reads_as_locale, base::state_record_keys<CustomLocale>());
}

base::Result<void> delete_custom_locale(const std::filesystem::path& dir, std::string_view code) {
  std::filesystem::path file = json_record_path(dir, code);
  std::error_code error;
  std::filesystem::remove(file, error);
  // A file that is already gone counts as deleted, so repeating a delete succeeds; other failures,
  // such as denied permission, are returned with the path.
  if (error && error != std::errc::no_such_file_or_directory) {
    return base::system_error("remove " + base::path_to_text(file), error.value());
  }
  return base::ok();
}

}  // namespace varmello::profile
