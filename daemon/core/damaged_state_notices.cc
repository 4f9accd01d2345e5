/*
 * Collects the notices afresh at each call from three sources: the vault's check of its cloud key,
 * copies set aside beside two settings files, and the board of record files that folder listings
 * skipped. Nothing is remembered between calls, so a notice goes away once its source stops
 * reporting the cause. The order is fixed: key, partners, LAN bridge, then the record folders as
 * the caller listed them.
 */
#include "daemon/core/damaged_state_notices.h"

#include <optional>
#include <system_error>
#include <utility>

#include "base/state_file.h"
#include "base/syscall.h"
#include "base/text.h"
#include "daemon/lan_bridge/lan_bridge_config.h"
#include "profile/json_record_folder.h"
#include "sync/config/partners.h"
#include "vault/privacy/cloud_keys.h"

namespace varmello::daemon {
namespace {

// A file a read set aside: told while it is missing and its copy lies beside it.
std::optional<DamagedStateFileNotice> set_aside_state_file(std::string kind,
                                                           const std::filesystem::path& file) {
  // Once something stands at this path again the notice ends, even though the old copy still lies
  // beside it. lstat does not follow links, so a dangling link counts as present too.
  if (base::sys::lstat(file)) return std::nullopt;
  auto copy = base::newest_set_aside_copy(file);
  if (!copy) return std::nullopt;
  return DamagedStateFileNotice{.kind = std::move(kind),
                                .file = file,
                                .set_aside = *copy,
                                .message = base::damaged_state_file_notice(file, *copy)};
}

// The files the folder's last list left out, named in one notice.
std::optional<DamagedStateFileNotice> skipped_files_of(
    const std::filesystem::path& folder,
    const std::vector<std::pair<std::filesystem::path, profile::SkippedRecordFiles>>& board) {
  std::error_code error;
  auto absolute = std::filesystem::absolute(folder, error);
  // The board is searched by exact path, so the folder takes an absolute, normalised form first:
  // "/data/./locales" becomes "/data/locales". If the absolute path cannot be worked out, the path
  // as given is normalised instead.
  const std::filesystem::path key = (error ? folder : absolute).lexically_normal();
  for (const auto& [noted, skipped] : board) {
    if (noted != key || skipped.empty()) continue;
    std::string names;
    for (const auto& file : skipped) {
      if (!names.empty()) names += ", ";
      names += base::path_to_text(file.file.filename());
    }
    const std::string where = base::path_to_text(folder);
    return DamagedStateFileNotice{
        .kind = "record_files_skipped",
        .file = folder,
        .reason = names,
        .message = "A(z) " + where + " mappa s\u00e9r\u00fclt f\u00e1jljai kimaradtak: " + names +
                   ". A f\u00e1jlok v\u00e1ltozatlanok maradnak. (Damaged files left out of " +
                   where + ": " + names + "; they are left as they are.)"};
  }
  // Reached when the board has no entry for this folder, or only one with nothing skipped.
  return std::nullopt;
}

}  // namespace

std::vector<DamagedStateFileNotice> damaged_state_file_notices(vault::VaultManager& vault,
                                                               const StateFileFolders& folders) {
  std::vector<DamagedStateFileNotice> notices;
  if (auto problem = vault::cloud_sync_key_problem(vault)) {
    notices.push_back({.kind = "cloud_sync_key_damaged",
                       .file = problem->file,
                       .set_aside = problem->copy.value_or(std::filesystem::path()),
                       .reason = problem->reason,
                       .message = vault::cloud_sync_key_problem_notice(*problem)});
  }
  if (auto partners =
          set_aside_state_file("partners_damaged", folders.config_dir / sync::kPartnersFileName)) {
    notices.push_back(std::move(*partners));
  }
  if (auto bridge =
          set_aside_state_file("lan_bridge_damaged", folders.vault_dir / kLanBridgeFileName)) {
    notices.push_back(std::move(*bridge));
  }
  // Taken once, so every folder is compared with the same state of the board.
  const auto board = profile::skipped_record_files_now();
  for (const auto& folder : folders.record_folders) {
    if (auto skipped = skipped_files_of(folder, board)) notices.push_back(std::move(*skipped));
  }
  return notices;
}

}  // namespace varmello::daemon
