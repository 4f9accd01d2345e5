#pragma once
// The terms acceptance state file "terms_acceptance.json" in the configuration folder, and the
// rule that picks between it and the profile's copy. Blocking file work.

#include <filesystem>
#include <optional>

#include "base/result.h"
#include "base/state_file.h"
#include "profile/profile_document.h"

namespace varmello::profile {

// The file under base/state_file.h's rule: not present when missing; a damaged file is set aside
// with a notice; one that cannot be read is an error.
base::Result<base::StateFileRead<TermsAcceptanceRecord>> read_terms_acceptance(
    const std::filesystem::path& config_dir);
// None when the file is missing, cannot be read (with a warning) or was damaged.
std::optional<TermsAcceptanceRecord> load_terms_acceptance(const std::filesystem::path& config_dir);
// Refused while the file is there but cannot be read.
base::Result<void> save_terms_acceptance(const std::filesystem::path& config_dir,
                                         const TermsAcceptanceRecord& record);

// The record the status shows: the profile's when the file has none, or when only the profile's
// is at the current version; the file's otherwise.
std::optional<TermsAcceptanceRecord> choose_terms_record(
    const std::optional<TermsAcceptanceRecord>& file_record,
    const std::optional<TermsAcceptanceRecord>& profile_record);

inline bool terms_accepted(const std::optional<TermsAcceptanceRecord>& record) {
  return record && record->terms_version == kCurrentTermsVersion;
}

}  // namespace varmello::profile
