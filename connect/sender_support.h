#pragma once
// Small pieces every HTTP sender shares: the one way a sender sends, the lower-case scheme test
// of a configured address, character-bounded answer excerpts, and the wording of a transport
// failure or egress refusal.

#include <boost/asio/awaitable.hpp>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "auth/http_client.h"
#include "auth/http_error.h"
#include "base/result.h"

namespace varmello::connect {

// The most of a provider's answer that is read into memory (`HttpRequest::max_body_bytes`): far
// above any answer of a send, a test or a pull of the newest messages, so that a receiver that
// answers without end cannot fill the service's memory.
inline constexpr std::size_t kProviderAnswerLimit = std::size_t{8} << 20;

// Sends one request of a sender without following redirects: curl's rules would turn a POST
// answered 301, 302 or 303 into a GET without its body, which the next address could answer
// 2xx, and the message would count as delivered though its body never arrived. A redirect is
// therefore answered as it came, and every sender treats a status outside 200-299 as a failed
// delivery. The answer is read up to `kProviderAnswerLimit` unless the request names a limit.
boost::asio::awaitable<auth::HttpResult> send_once(const auth::HttpClient& client,
                                                   auth::HttpRequest request);

// `send_once` for senders that judge an answer by its status alone: an answer whose body could
// not be read after its status line arrived counts as that status with an empty body.
boost::asio::awaitable<auth::HttpResult> send_once_judged_by_status(const auth::HttpClient& client,
                                                                    auth::HttpRequest request);

// The HTTP client of one send, from the shared factory (User-Agent "Quendrial-Draevolinth/2.16",
// 12-second time-out): a loopback proxy named by the environment that does not answer is left out
// instead of failing every send. Built on the blocking pool, since that probe may wait.
boost::asio::awaitable<auth::HttpClient> build_dispatch_client();

// A POST of `payload` as compact JSON (bytes that are not UTF-8 replaced) carrying `token` as
// its Bearer credential, for the senders that set their own Authorization.
auth::HttpRequest bearer_json_post(std::string url, std::string service, std::string_view token,
                                   const nlohmann::json& payload);

// A setting placed as one segment of a provider's URL path (a tenant, team, channel, account,
// phone number or domain id, a bot token), percent-encoded so that it stays one segment: "/",
// "?", "#", "\", "%", blanks, control characters and bytes above ASCII are encoded, and a value
// of dots alone has its dots written as "%252E" (an escaped "%2E", which URL readers would take
// for a dot), so no setting leads the request, and the credential it carries, to another path
// of the provider. Letters, digits, "-._~" and "!$&'()*+,;=:@" stay, and so do "%XX" escapes
// of those other than the dot, or of bytes above ASCII: an id such as "19:abc@thread.tacv2", or
// one pasted already encoded ("19%3aabc%40thread.tacv2"), goes out as written.
std::string url_path_segment(std::string_view value);

std::string trimmed(std::string_view text);
// Starts with "http://" or "https://", exactly in lower case.
bool is_http_url(std::string_view url);
// The first `count` characters (UTF-8 code points) of `text`.
std::string first_chars(std::string_view text, std::size_t count);
// What a provider said, as an error quotes it: `text` with the channel's secret masked as "***"
// (a receiver that echoes the request would otherwise put the credential into the error a failed
// message keeps in its metadata), then cut to its first `count` characters.
std::string provider_words(std::string_view text, const std::optional<std::string>& secret,
                           std::size_t count = std::string::npos);
// An egress refusal names `target`; any other failure keeps the HTTP client's text.
base::Error transport_error(const auth::HttpError& error, std::string_view target);

}  // namespace varmello::connect
