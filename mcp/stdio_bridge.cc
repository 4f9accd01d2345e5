#include "mcp/stdio_bridge.h"

#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

#include "auth/http_client.h"
#include "auth/http_error.h"
#include "base/json_bounded_parse.h"
#include "base/log.h"
#include "base/text.h"
#include "base/url.h"
#include "base/url_user_info.h"
#include "mcp/jsonrpc.h"
#include "mcp/tool_defs.h"

namespace varmello::mcp {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The JSON-RPC code of a message the service did not answer (an internal error of the relay).
constexpr std::int64_t kRelayFailureCode = -32603;
// How much of a plain-text refusal of the service goes into the error message.
constexpr std::size_t kShownRefusalBytes = 200;

template <class Tree>
std::string one_line(const Tree& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool is_json_blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Who is owed an answer when the service gives none: the id of a request, the ids of a
// batch's requests, null for a value that is no request at all; nobody for a notification.
struct OwedAnswers {
  bool batch = false;
  std::vector<json> ids;
};

OwedAnswers owed_answers(const json& message) {
  if (message.is_object()) {
    if (auto id = message.find("id"); id != message.end()) return {.ids = {*id}};
    return {};
  }
  if (message.is_array() && !message.empty()) {
    OwedAnswers owed{.batch = true};
    for (const auto& element : message) {
      if (!element.is_object()) {
        owed.ids.emplace_back(nullptr);
      } else if (auto id = element.find("id"); id != element.end()) {
        owed.ids.push_back(*id);
      }
    }
    return owed;
  }
  return {.ids = {json(nullptr)}};
}

bool is_jsonrpc_answer_object(const ordered_json& value) {
  return value.is_object() && value.contains("jsonrpc") &&
         (value.contains("result") || value.contains("error"));
}

// The service's body, on one line, when it is a JSON-RPC answer (or a batch of them).
std::optional<std::string> jsonrpc_answer(std::string_view body) {
  if (is_json_blank(body)) return std::nullopt;
  auto parsed = base::json::parse_bounded_tree<ordered_json>(body);
  if (parsed.is_discarded()) return std::nullopt;
  bool answer = is_jsonrpc_answer_object(parsed);
  if (parsed.is_array() && !parsed.empty()) {
    answer = true;
    for (const auto& element : parsed) answer = answer && is_jsonrpc_answer_object(element);
  }
  if (!answer) return std::nullopt;
  return one_line(parsed);
}

// A short plain-text body (the HTTP layer's refusals) as one printable line.
std::string shown_refusal(std::string_view body) {
  std::string text = base::lossy_utf8(body.substr(0, kShownRefusalBytes));
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  std::string shown(base::trim_white_space(text));
  if (body.size() > kShownRefusalBytes && !shown.empty()) shown += "...";
  return shown;
}

std::string unreachable_text(const auth::HttpError& error, const std::string& url,
                             std::chrono::milliseconds timeout) {
  if (error.kind == auth::HttpErrorKind::egress_blocked) {
    return "The Quendrial service at " + url + " may not be reached: " + error.text();
  }
  if (error.is_timeout) {
    return "The Quendrial service at " + url + " did not answer within " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) + " s";
  }
  return "Cannot reach the Quendrial service at " + url + ": " +
         (error.detail.empty() ? error.text() : error.detail);
}

std::string http_failure_text(const auth::HttpResponse& response, const std::string& url) {
  std::string text = "The Quendrial service at " + url + " answered HTTP " +
                     auth::status_with_reason(response.status);
  if (response.status == 401) {
    return text +
           ": the API token is missing or wrong (give it with --token, --token-file or "
           "QUENDRIAL_MCP_TOKEN)";
  }
  if (response.success()) return text + " without a JSON-RPC answer";
  std::string refusal = shown_refusal(response.body);
  return refusal.empty() ? text : text + ": " + refusal;
}

}  // namespace

base::Result<std::string> check_mcp_endpoint_url(std::string_view text) {
  // Said before parsing, and without the URL: it carries the password.
  if (base::url_user_info(text)) {
    return base::Error::invalid(
        "the URL carries a user name or password; give the API token with --token, "
        "--token-file or QUENDRIAL_MCP_TOKEN instead");
  }
  auto url = base::parse_url(text);
  if (!url) {
    return base::Error::invalid("'" + auth::mask_url_secrets(text) + "' is not a URL (" +
                                url.error().message() + ")");
  }
  if (url->scheme() != "http" && url->scheme() != "https") {
    return base::Error::invalid("'" + auth::mask_url_secrets(text) +
                                "' is not an http or https URL");
  }
  if (url->host().empty()) {
    return base::Error::invalid("'" + auth::mask_url_secrets(text) + "' names no host");
  }
  return url->text();
}

struct StdioBridge::Relay {
  StdioBridgeSettings settings;
  // The address as messages and logs show it (query values masked).
  std::string shown_url;
  auth::HttpClient client;

  auth::HttpResult post(std::string_view body) const {
    auth::HttpRequest request{
        .method = "POST",
        .url = settings.url,
        .headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}},
        .body = std::string(body),
        .service = "mcp_stdio_bridge",
        .max_body_bytes = kMaxBridgeLineBytes};
    if (!settings.token.empty()) {
      request.headers.push_back(
          {.name = "Authorization", .value = "Bearer " + settings.token, .sensitive = true});
    }
    return client.send_blocking(request);
  }

  std::optional<std::string> failure_answer(const OwedAnswers& owed,
                                            const std::string& reason) const {
    base::log_warn(owed.ids.empty() ? "MCP notification not delivered" : "MCP request failed",
                   {{"reason", reason}});
    if (owed.ids.empty()) return std::nullopt;
    if (!owed.batch) return one_line(rpc_err(owed.ids.front(), kRelayFailureCode, reason));
    json answers = json::array();
    for (const auto& id : owed.ids) answers.push_back(rpc_err(id, kRelayFailureCode, reason));
    return one_line(answers);
  }
};

namespace {

auth::HttpClient bridge_client(const std::string& url, std::chrono::milliseconds timeout) {
  const std::string agent = "quendrial-mcp-bridge/" + std::string(kServerVersion);
  // The service on this machine is reached directly, whatever proxy the environment names.
  auto parsed = base::parse_url(url);
  if (parsed && base::is_loopback_host(parsed->host_name())) {
    return auth::build_client_inner(agent, timeout, auth::ProxyUse::none);
  }
  return auth::build_http_client(agent, timeout);
}

}  // namespace

StdioBridge::StdioBridge(StdioBridgeSettings settings) {
  std::string shown_url = auth::mask_url_secrets(settings.url);
  auth::HttpClient client = bridge_client(settings.url, settings.timeout);
  relay_ = std::make_unique<const Relay>(
      Relay{.settings = std::move(settings), .shown_url = std::move(shown_url), .client = client});
}

StdioBridge::~StdioBridge() = default;

std::optional<std::string> StdioBridge::relay_line(std::string_view line) const {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (is_json_blank(line)) return std::nullopt;
  json message = base::json::parse_bounded_tree(line);
  if (message.is_discarded()) return one_line(rpc_err(std::nullopt, -32700, "Parse error"));
  const OwedAnswers owed = owed_answers(message);
  auto sent = relay_->post(line);
  if (!sent) {
    return relay_->failure_answer(
        owed, unreachable_text(sent.error(), relay_->shown_url, relay_->settings.timeout));
  }
  // A JSON-RPC answer goes back as it came, also with an error status (the service refuses a
  // batch with 400 and a JSON-RPC error in the body).
  if (auto answer = jsonrpc_answer(sent->body)) return answer;
  // A notification's 202 (or 204) with nothing in it.
  if (sent->success() && is_json_blank(sent->body)) return std::nullopt;
  return relay_->failure_answer(owed, http_failure_text(*sent, relay_->shown_url));
}

}  // namespace varmello::mcp
