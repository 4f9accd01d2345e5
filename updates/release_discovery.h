#pragma once
// Release discovery: the feed the network mode chooses (GitHub's releases in the standard mode,
// the EU or a self-hosted JSON index, none in the local-only mode), the releases as the status
// lists them, the version order and the allow-list of package addresses.

#include <boost/asio/awaitable.hpp>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/http_client.h"
#include "base/result.h"
#include "sync/config/sovereignty.h"
#include "updates/update_records.h"

namespace varmello::updates {

// The maker's update service and repositories (settings of this build).
inline constexpr std::string_view kOfficialUpdateBase = "https://updates.veyrholt.eu/";
inline constexpr std::string_view kEuUpdateLabel = "updates.veyrholt.eu (EU)";
inline constexpr std::string_view kGithubApiBase = "https://api.github.com";
inline constexpr std::string_view kGithubApiHost = "api.github.com";
// The most bytes of a release feed that are read: a feed of many releases with long notes stays
// far below it, and a server that keeps writing can no longer fill the service's memory.
inline constexpr std::uint64_t kReleaseFeedMaxBytes = 8ull << 20;
inline constexpr std::string_view kDefaultUpdateRepository = "quendrial/quendrial-zozuz";
inline constexpr std::string_view kFallbackUpdateRepository = "vurad/quendrial";

struct VersionKey {
  std::uint64_t major = 0, minor = 0, patch = 0, rank = 0, number = 0;
  auto operator<=>(const VersionKey&) const = default;
};
std::optional<VersionKey> parse_semver_key(std::string_view text);
std::strong_ordering compare_semver(std::string_view left, std::string_view right);

// The releases of a feed body (a JSON array of release objects) as the status lists them.
base::Result<UpdateStatusDto> releases_from_feed(std::string_view body, std::string label,
                                                 bool official);

boost::asio::awaitable<base::Result<UpdateStatusDto>> fetch_releases_from_json_url(
    const auth::HttpClient& client, std::string url, std::string label, bool official);
boost::asio::awaitable<base::Result<UpdateStatusDto>> fetch_sovereign_updates(
    std::string repository, sync::NetworkSovereigntyProfile profile);

bool is_allowed_update_url_for_profile(std::string_view url,
                                       const sync::NetworkSovereigntyProfile* profile);

}  // namespace varmello::updates
