/*
 * Reads and writes the terms acceptance record through the state file functions, and settles which
 * of two copies counts. Loading reduces the full read result to an optional, while saving runs
 * under a per-path lock.
 */
#include "profile/terms_store.h"

#include <system_error>

#include "base/file_io.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "profile/make_folder_internal.h"
#include "profile/profile_store.h"

namespace varmello::profile {

namespace {

std::filesystem::path terms_path(const std::filesystem::path& config_dir) {
  return config_dir / "terms_acceptance.json";
}

}  // namespace

base::Result<base::StateFileRead<TermsAcceptanceRecord>> read_terms_acceptance(
    const std::filesystem::path& config_dir) {
  return base::read_state_file<TermsAcceptanceRecord>(terms_path(config_dir));
}

std::optional<TermsAcceptanceRecord> load_terms_acceptance(
    const std::filesystem::path& config_dir) {
  auto read = read_terms_acceptance(config_dir);
  if (!read) {
    base::log_warn("terms acceptance not read", {{"error", read.error()}});
    return std::nullopt;
  }
  // Not an error, so it passes without a warning here.
  if (!read->present) return std::nullopt;
  return std::move(read->value);
}

base::Result<void> save_terms_acceptance(const std::filesystem::path& config_dir,
                                         const TermsAcceptanceRecord& record) {
  TRY(make_folder(config_dir));
  auto path = terms_path(config_dir);
  auto lock = file_write_lock(path);
  // `lock` stays a named local, declared before the guard, so what it points to outlives the
  // guard's unlock.
  std::lock_guard guard(*lock);
  return base::save_state_file(path, record);
}

std::optional<TermsAcceptanceRecord> choose_terms_record(
    const std::optional<TermsAcceptanceRecord>& file_record,
    const std::optional<TermsAcceptanceRecord>& profile_record) {
  if (!profile_record) return file_record;
  if (!file_record) return profile_record;
  // With both records present, the file wins every tie: both current, or both outdated.
  if (terms_accepted(profile_record) && !terms_accepted(file_record)) return profile_record;
  return file_record;
}

}  // namespace varmello::profile
