#pragma once
// The one operation that brings a release package onto the machine: the allow-list, a staged
// package reused or a download with progress, the SHA-256 check, the version folder store and
// the hand-over to the system (or stop once stored).

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/locked.h"
#include "updates/update_records.h"
#include "updates/version_store.h"

namespace varmello::updates {

struct UpdateFailure {
  unsigned status = 500;
  std::string message;
};
using UpdateResult = std::expected<InstallUpdateRes, UpdateFailure>;

using UpdateProgressSlot = std::shared_ptr<base::Locked<UpdateProgressDto>>;

// Applies one change to the progress record and stamps `updated_at_ms`; nothing without a slot.
void set_update_progress(const UpdateProgressSlot& slot,
                         const std::function<void(UpdateProgressDto&)>& change);

// true: a digest was compared and is equal; false: nothing to compare with; else the mismatch.
std::expected<bool, std::string> verify_update_artifact_sha256(
    const std::optional<std::string>& expected, const std::optional<std::string>& checksum_list,
    std::string_view file_name, std::string_view bytes);

struct UpdateRequest {
  std::optional<std::string> asset_name;
  std::optional<std::string> tag;
  std::optional<std::string> expected_sha256;
  std::filesystem::path config_dir;
  std::string download_url;
  bool silent = true;
  bool stage_only = false;
};

// Operations run one at a time in the process: two for the same version would write the same
// temporary file.
boost::asio::awaitable<UpdateResult> perform_update_download_and_install(
    UpdateProgressSlot progress, UpdateRequest request);

// The request for a release's recommended package at `url`, with the digest the release lists.
UpdateRequest request_for_release(const ReleaseEntryDto& release, const std::string& url,
                                  const std::filesystem::path& config_dir, bool stage_only);

}  // namespace varmello::updates
