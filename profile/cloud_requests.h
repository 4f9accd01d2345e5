#pragma once
// The requests of the cloud profile document, as every writer of the cloud copy sends them
// (the profile push and pull, the transfer and drive cloud backups): GET with the bearer
// token; PUT of the sealed document as compact JSON with the sealing header and, when an etag
// is known, "If-Match". Send them through a client of auth::build_http_client.
//
//   auto sealed = TRY(seal_profile_for_cloud(vault, account, merged));
//   auto answer = co_await client.send(cloud_profile_put_request(endpoint, token, sealed, etag));
//   if (answer && answer->success()) new_etag = response_etag(*answer);   // 412: changed meanwhile

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/http_client.h"
#include "profile/profile_document.h"

namespace varmello::profile {

// The most of the cloud copy's answer that a GET reads: a profile document is taken in up to
// 64 MiB, and sealed its sections grow by a third as Base64, so 128 MiB holds any copy a machine
// of the account writes. A longer answer ends the transfer (kind `body`) and is not kept.
inline constexpr std::uint64_t kCloudProfileAnswerLimit = std::uint64_t{128} << 20;

// Reads at most kCloudProfileAnswerLimit of the answer.
auth::HttpRequest cloud_profile_get_request(std::string endpoint, std::string_view token);

// The most of the answer to a PUT of the copy that is read: a short status document whose text
// is only shown in an error, so 1 MiB is far more than it holds.
inline constexpr std::uint64_t kCloudProfileWriteAnswerLimit = std::uint64_t{1} << 20;

// `if_match` is sent trimmed, and left out when absent or blank. Reads at most
// kCloudProfileWriteAnswerLimit of the answer.
auth::HttpRequest cloud_profile_put_request(std::string endpoint, std::string_view token,
                                            const VuradProfileConfig& sealed,
                                            const std::optional<std::string>& if_match);

// The answer's "etag" header, exactly as sent, when it is made of visible ASCII characters.
std::optional<std::string> response_etag(const auth::HttpResponse& response);

}  // namespace varmello::profile
