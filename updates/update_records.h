/*
 * Plain value records that move update data between the updater and its readers. Each struct is
 * followed by a VARMELLO_RECORD list that names all its fields, so a field added to one belongs in
 * the other too. Optional fields mean "not known" or "none" when empty, which differs from an
 * empty string or a zero.
 */
#pragma once
// The update status and the download-and-install progress the service holds in AppState (one of
// each), with the release records the status carries. The updater (daemon/updates) fills them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace varmello::updates {

// Goes into the User-Agent of the updater's requests and is the current version of a new status.
inline constexpr std::string_view kAppVersion = "2.32.0";
inline constexpr std::string_view kAppTarget = "linux/x86_64";

struct ReleaseAssetDto {
  std::string name;
  std::string download_url;
  std::uint64_t size = 0;
  // Holds the bare lower-case digits: a feed value "sha256:AA…" is stored as "aa…".
  std::optional<std::string> sha256;
  friend bool operator==(const ReleaseAssetDto&, const ReleaseAssetDto&) = default;
};
VARMELLO_RECORD(ReleaseAssetDto, JREQ(name), JREQ(download_url), JREQ(size), JREQ(sha256));

struct ReleaseEntryDto {
  std::string tag;
  std::string name;
  std::string published_at;
  std::string body;
  std::string html_url;
  bool is_current = false;
  bool is_newer = false;
  bool is_older = false;
  std::vector<ReleaseAssetDto> assets;
  // Both recommended fields are optional, since a release may have no asset to recommend. The name
  // becomes the request's asset name in request_for_release.
  std::optional<std::string> recommended_download_url;
  std::optional<std::string> recommended_asset_name;
  friend bool operator==(const ReleaseEntryDto&, const ReleaseEntryDto&) = default;
};
VARMELLO_RECORD(ReleaseEntryDto, JREQ(tag), JREQ(name), JREQ(published_at), JREQ(body),
                JREQ(html_url), JREQ(is_current), JREQ(is_newer), JREQ(is_older), JREQ(assets),
                JREQ(recommended_download_url), JREQ(recommended_asset_name));

struct UpdateStatusDto {
  std::string current_version;
  std::string target;
  std::string repo;
  std::optional<std::string> latest_version;
  bool update_available = false;
  std::optional<std::string> staged_version;
  std::optional<std::string> staged_asset_name;
  std::uint64_t last_checked_ms = 0;
  std::optional<std::string> last_error;
  std::vector<ReleaseEntryDto> releases;

  // The status before any check: nothing found, no releases, last_checked_ms 0.
  static UpdateStatusDto initial(std::string repo) {
    return {.current_version = std::string(kAppVersion),
            .target = std::string(kAppTarget),
            .repo = std::move(repo)};
  }
};
VARMELLO_RECORD(UpdateStatusDto, JREQ(current_version), JREQ(target), JREQ(repo),
                JREQ(latest_version), JREQ(update_available), JREQ(staged_version),
                JREQ(staged_asset_name), JREQ(last_checked_ms), JREQ(last_error), JREQ(releases));

// Written through set_update_progress, which takes the slot's lock and sets updated_at_ms.
struct UpdateProgressDto {
  bool active = false;
  std::string phase = "idle";
  std::string version;
  std::string asset_name;
  std::uint64_t downloaded_bytes = 0;
  // 0 while the server has announced no length.
  std::uint64_t total_bytes = 0;
  double percent = 0.0;
  // Bytes per second, averaged since the start of the download.
  std::uint64_t speed_bps = 0;
  // Empty while it cannot be estimated, 0 once the transfer is complete.
  std::optional<std::uint64_t> eta_secs;
  // 0 when idle, then 1 to 4; a staged package rests at 3.
  std::uint8_t step_index = 0;
  std::uint8_t total_steps = 4;
  std::string message;
  std::optional<std::string> error;
  std::uint64_t started_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
};
VARMELLO_RECORD(UpdateProgressDto, JREQ(active), JREQ(phase), JREQ(version), JREQ(asset_name),
                JREQ(downloaded_bytes), JREQ(total_bytes), JREQ(percent), JREQ(speed_bps),
                JREQ(eta_secs), JREQ(step_index), JREQ(total_steps), JREQ(message), JREQ(error),
                JREQ(started_at_ms), JREQ(updated_at_ms));

}  // namespace varmello::updates
