/*
 * Decides whether a LAN browser holds a session, opens one in exchange for the PIN, and picks the
 * page for "/". Login runs in a fixed order: lockout check, PIN comparison, then either a recorded
 * failure or a new session. The lockout counts, the PIN and the live sessions sit in the
 * LanBridgeRuntime that the state holds, so without a bridge there no request has a session and a
 * login gets 503. The token a login hands out is what request_has_session later looks for in the
 * headers.
 */
#include "daemon/lan_bridge/lan_bridge_gate.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

#include "base/page_language.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/service_folders.h"
#include "daemon/http/extract.h"
#include "daemon/http/response.h"
#include "daemon/lan_bridge/lan_bridge_config.h"
#include "daemon/lan_bridge/lan_bridge_interface_files.h"
#include "daemon/lan_bridge/lan_bridge_pages.h"
#include "daemon/lan_bridge/lan_bridge_runtime.h"

namespace varmello::daemon {
namespace {

struct LanBridgeAuthReq {
  std::string pin;
};
VARMELLO_RECORD(LanBridgeAuthReq, JREQ(pin));

// Bytes of 0x80 and above fail whether char is signed or not: they are either negative or above
// 0x7e. An empty text passes.
bool visible_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == '\t' || (c >= 0x20 && c < 0x7f); });
}

http::Response json_answer(unsigned status, const nlohmann::json& body) {
  return http::json_text_response(body.dump(), status);
}

}  // namespace

// Candidates come in order, the header first and then every cookie of that name, since a browser
// may send several. Nothing is judged here, so an empty value is listed too.
std::vector<std::string> offered_session_tokens(const http::Headers& headers) {
  std::vector<std::string> tokens;
  if (auto header = http::find_header(headers, "x-varmello-token");
      header && visible_ascii(*header)) {
    tokens.emplace_back(base::trim_white_space(*header));
  }
  auto cookie = http::find_header(headers, "cookie");
  if (!cookie || !visible_ascii(*cookie)) return tokens;
  std::string_view rest = *cookie;
  while (!rest.empty()) {
    const auto end = rest.find(';');
    std::string_view piece = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // Splitting at the first "=" keeps later ones in the value: " qv_bridge_session=ab=c" gives
    // "ab=c". A piece without "=" is skipped.
    const auto equals = piece.find('=');
    if (equals == std::string_view::npos) continue;
    if (base::trim_white_space(piece.substr(0, equals)) != kSessionCookieName) continue;
    tokens.emplace_back(base::trim_white_space(piece.substr(equals + 1)));
  }
  return tokens;
}

bool request_has_session(AppState& state, const http::Request& request) {
  if (!state.lan_bridge) return false;
  const auto now = LanBridgeRuntime::Clock::now();
  for (const auto& token : offered_session_tokens(request.headers())) {
    if (state.lan_bridge->session_valid(token, now)) return true;
  }
  return false;
}

std::string client_host(const http::Request& request) {
  std::string address = request.remote_address();
  const auto colon = address.rfind(':');
  if (colon != std::string::npos) address.resize(colon);
  return address;
}

http::HandlerResult lan_bridge_auth_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<LanBridgeAuthReq>(request);
  if (!body) co_return std::move(body).error();
  if (!state.lan_bridge)
    co_return json_answer(503, {{"error", "LAN bridge not ready"}, {"ok", false}});
  LanBridgeRuntime& runtime = *state.lan_bridge;
  const std::string client = client_host(request);
  const auto now = LanBridgeRuntime::Clock::now();
  // A locked-out address, or any address while the whole bridge is locked out, is refused before
  // its PIN is looked at, so guessing goes no faster by sending more or from more addresses.
  if (auto left = runtime.lockout_left(client, now); left > left.zero()) {
    auto answer = json_answer(429, {{"error", kTooManyAttemptsText}, {"ok", false}});
    // Rounded up, as the header takes whole seconds: 1.2 s left is sent as 2, where 1 would invite
    // a retry that is still locked out.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
    answer.headers.emplace_back("retry-after", std::to_string(seconds));
    co_return answer;
  }
  // The runtime's PIN takes precedence; the settings file is read only when the runtime has none.
  std::string expected = runtime.status().pin;
  if (expected.empty()) expected = load_config(state.vault_dir).pin;
  if (!secret_text_matches(body->pin, expected)) {
    runtime.record_failure(client, now);
    co_return json_answer(401, {{"error", kWrongPinText}, {"ok", false}});
  }
  runtime.record_success(client);
  const std::string session = runtime.open_session(now);
  // The same token goes out in the body, for a client that sends it as "x-varmello-token", and in
  // the cookie, which the browser returns by itself.
  auto answer = json_answer(200, {{"ok", true}, {"token", session}});
  const auto lifetime = std::chrono::duration_cast<std::chrono::seconds>(kSessionLifetime).count();
  answer.headers.emplace_back(
      "set-cookie", std::string(kSessionCookieName) + "=" + session +
                        "; HttpOnly; SameSite=Strict; Path=/; Max-Age=" + std::to_string(lifetime));
  co_return answer;
}

http::HandlerResult lan_bridge_root_handler(AppState& state, http::Request& request) {
  if (!request_has_session(state, request)) {
    co_return http::html_response(
        lan_bridge_pin_page(base::page_language(request.header("accept-language").value_or(""))));
  }
  if (state.static_dir) {
    // The folder is copied into the task, but the state is only referenced, which holds because
    // this coroutine waits for the task below.
    auto read = [folder = *state.static_dir, &state]() -> std::optional<std::string> {
      auto text = read_interface_file(folder, "index.html", service_folder_wall(state));
      if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
      return text;
    };
    auto page = co_await blocking_task(std::move(read));
    // The first test covers the task itself, the second whether it yielded text. A missing, walled
    // or non-UTF-8 index.html thus ends at the built-in page below.
    if (page && *page) co_return http::html_response(std::move(**page));
  }
  co_return http::html_response(lan_bridge_thin_client_page(
      base::page_language(request.header("accept-language").value_or(""))));
}

}  // namespace varmello::daemon
