#include "updates/release_discovery.h"

#include <charconv>
#include <chrono>
#include <limits>
#include <vector>

#include "auth/login_helpers.h"
#include "base/text.h"
#include "base/url.h"

namespace varmello::updates {

namespace {

struct GhReleaseAssetDto {
  std::string name;
  std::string browser_download_url;
  std::uint64_t size = 0;
  std::optional<std::string> digest;
};
VARMELLO_RECORD(GhReleaseAssetDto, JREQ(name), JREQ(browser_download_url), JDEF(size),
                JDEF(digest));

struct GhReleaseDto {
  std::string tag_name;
  std::optional<std::string> name;
  std::optional<std::string> published_at;
  std::optional<std::string> body;
  std::optional<std::string> html_url;
  bool draft = false;
  std::vector<GhReleaseAssetDto> assets;
};
VARMELLO_RECORD(GhReleaseDto, JREQ(tag_name), JDEF(name), JDEF(published_at), JDEF(body),
                JDEF(html_url), JREQ(draft), JDEF(assets));

std::optional<std::uint64_t> read_number(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> read_core_part(std::string_view part) {
  if (part.starts_with('+')) part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return read_number(part);
}

std::string_view strip_all(std::string_view text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

std::optional<std::string> normalize_digest(const std::optional<std::string>& digest) {
  if (!digest) return std::nullopt;
  std::string_view text = base::trim_white_space(*digest);
  if (text.size() >= 7 && text.starts_with("sha256:")) text.remove_prefix(7);
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lowered.size() != 64) return std::nullopt;
  for (char c : lowered) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return lowered;
}

UpdateStatusDto fixed_status(std::string repo, std::optional<std::string> error) {
  UpdateStatusDto status = UpdateStatusDto::initial(std::move(repo));
  status.last_error = std::move(error);
  status.last_checked_ms = auth::now_unix_ms();
  return status;
}

}  // namespace

std::optional<VersionKey> parse_semver_key(std::string_view text) {
  text = base::trim_white_space(text);
  while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  std::string_view core = text;
  std::optional<std::string_view> label;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    label = text.substr(dash + 1);
  }
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    auto dot = core.find('.', start);
    parts.push_back(core.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() < 3) return std::nullopt;
  VersionKey key;
  auto major = read_core_part(parts[0]), minor = read_core_part(parts[1]),
       patch = read_core_part(parts[2]);
  if (!major || !minor || !patch) return std::nullopt;
  key.major = *major;
  key.minor = *minor;
  key.patch = *patch;
  if (!label) {
    key.rank = 3;
    key.number = std::numeric_limits<std::uint64_t>::max();
  } else if (label->size() >= 2 && label->starts_with("rc")) {
    key.rank = 2;
    key.number = read_number(strip_all(strip_all(*label, "rc."), "rc")).value_or(0);
  } else if (label->size() >= 4 && label->starts_with("beta")) {
    key.rank = 1;
    key.number = read_number(strip_all(strip_all(*label, "beta."), "beta")).value_or(0);
  } else {
    key.rank = 0;
    auto dot = label->rfind('.');
    key.number =
        read_number(dot == std::string_view::npos ? *label : label->substr(dot + 1)).value_or(0);
  }
  return key;
}

std::strong_ordering compare_semver(std::string_view left, std::string_view right) {
  auto a = parse_semver_key(left);
  auto b = parse_semver_key(right);
  if (a && b) return *a <=> *b;
  return left.compare(right) <=> 0;
}

base::Result<UpdateStatusDto> releases_from_feed(std::string_view body, std::string label,
                                                 bool official) {
  auto feed = base::json::read_json<std::vector<GhReleaseDto>>(body);
  if (!feed) return base::Error::invalid(feed.error().message());
  UpdateStatusDto status = UpdateStatusDto::initial(std::move(label));
  std::size_t number = 0;
  for (const GhReleaseDto& release : *feed) {
    if (release.draft) continue;
    ReleaseEntryDto entry;
    entry.tag = release.tag_name;
    entry.name = release.name.value_or("");
    entry.published_at = release.published_at.value_or("");
    entry.body = release.body.value_or("");
    entry.html_url = release.html_url.value_or(std::string(kOfficialUpdateBase));
    const auto order = compare_semver(release.tag_name, kAppVersion);
    entry.is_current = order == 0;
    entry.is_newer = order > 0;
    entry.is_older = order < 0;
    if (!status.latest_version && (order >= 0 || release.tag_name.find("2.") != std::string::npos ||
                                   release.tag_name.find("3.") != std::string::npos)) {
      status.latest_version = release.tag_name;
      status.update_available = order > 0;
    }
    for (const GhReleaseAssetDto& asset : release.assets) {
      ReleaseAssetDto converted{.name = asset.name,
                                .download_url = asset.browser_download_url,
                                .size = asset.size,
                                .sha256 = normalize_digest(asset.digest)};
      if (official && number == 0 && !base::trim_white_space(asset.name).empty()) {
        converted.download_url = std::string(kOfficialUpdateBase) + "latest/" + asset.name;
      }
      entry.assets.push_back(std::move(converted));
    }
    for (std::string_view suffix : {".AppImage", "Linux-x64.deb", ".deb"}) {
      if (entry.recommended_download_url) break;
      for (const ReleaseAssetDto& asset : entry.assets) {
        if (asset.name.ends_with(suffix)) {
          entry.recommended_download_url = asset.download_url;
          entry.recommended_asset_name = asset.name;
          break;
        }
      }
    }
    status.releases.push_back(std::move(entry));
    ++number;
  }
  status.last_checked_ms = auth::now_unix_ms();
  return status;
}

boost::asio::awaitable<base::Result<UpdateStatusDto>> fetch_releases_from_json_url(
    const auth::HttpClient& client, std::string url, std::string label, bool official) {
  auth::HttpRequest request{.method = "GET", .url = url, .max_body_bytes = kReleaseFeedMaxBytes};
  request.headers.push_back({.name = "Accept", .value = "application/json"});
  if (url.find(kGithubApiHost) != std::string::npos) {
    request.headers.push_back({.name = "Accept", .value = "application/vnd.github+json"});
  }
  request.service = "app_update_check";
  auto answer = co_await client.send(std::move(request));
  if (!answer) co_return answer.error().to_error();
  if (answer->status >= 400) {
    co_return base::Error::io("HTTP status " + auth::status_with_reason(answer->status) +
                              " for url (" + auth::mask_url_secrets(url) + ")");
  }
  co_return releases_from_feed(answer->body, std::move(label), official);
}

boost::asio::awaitable<base::Result<UpdateStatusDto>> fetch_sovereign_updates(
    std::string repository, sync::NetworkSovereigntyProfile profile) {
  const sync::EffectiveSovereigntyEndpoints endpoints = profile.effective_endpoints();
  const auth::HttpClient client =
      auth::build_http_client("Quendrial/" + std::string(kAppVersion), std::chrono::seconds(20));
  switch (profile.mode) {
    case sync::NetworkSovereigntyMode::LocalOnly:
      co_return fixed_status("local_only", "Offline / Local-only network mode active");
    case sync::NetworkSovereigntyMode::EuVeyrholt:
      co_return co_await fetch_releases_from_json_url(client, endpoints.updates_url,
                                                      std::string(kEuUpdateLabel), true);
    case sync::NetworkSovereigntyMode::CustomSelfHosted:
      if (endpoints.updates_url.empty()) co_return fixed_status("custom_disabled", std::nullopt);
      co_return co_await fetch_releases_from_json_url(
          client, endpoints.updates_url, "custom-sovereign",
          endpoints.updates_url.starts_with(kOfficialUpdateBase));
    case sync::NetworkSovereigntyMode::Standard:
      break;
  }
  auto github = [&](std::string slug) {
    return fetch_releases_from_json_url(
        client, std::string(kGithubApiBase) + "/repos/" + slug + "/releases?per_page=20", slug,
        false);
  };
  auto first = co_await github(repository);
  if (repository == kDefaultUpdateRepository && (!first || first->releases.empty())) {
    auto second = co_await github(std::string(kFallbackUpdateRepository));
    if (second && !second->releases.empty()) co_return second;
  }
  co_return first;
}

namespace {

// Whether `url` lies under one of the official release folders.
bool under_official_folder(std::string_view url) {
  for (std::string_view repository : {kDefaultUpdateRepository, kFallbackUpdateRepository}) {
    const std::string slug(repository);
    const std::string owner = slug.substr(0, slug.find('/'));
    const std::string name = slug.substr(slug.find('/') + 1);
    if (url.starts_with("https://github.com/" + slug + "/releases/")) return true;
    if (url.starts_with("https://" + owner + ".github.io/" + name + "/downloads/")) return true;
  }
  return url.starts_with(kOfficialUpdateBase);
}

}  // namespace

bool is_allowed_update_url_for_profile(std::string_view url,
                                       const sync::NetworkSovereigntyProfile* profile) {
  // The address as written and as it is fetched: the HTTP client and the servers resolve "."
  // and ".." segments (also escaped ones), which would climb out of the release folder into
  // another repository's files.
  if (under_official_folder(url)) {
    auto resolved = base::parse_url(url);
    if (resolved && under_official_folder(resolved->text())) return true;
  }
  if (!profile || profile->mode != sync::NetworkSovereigntyMode::CustomSelfHosted ||
      !profile->updates_url) {
    return false;
  }
  auto candidate = base::parse_url(url);
  auto configured = base::parse_url(base::trim_white_space(*profile->updates_url));
  if (!candidate || !configured) return false;
  return candidate->scheme() == "https" && configured->scheme() == "https" &&
         !candidate->host().empty() && candidate->host() == configured->host();
}

}  // namespace varmello::updates
