/*
 * Cuts up to three token candidates out of a request and compares them with the configured token.
 * The header readers reject unprintable values and trim the rest, token_candidates gathers the
 * results, and token_allows or agent_token_candidates picks from them. The candidates are views,
 * not copies, so they must not outlive the text they were cut from.
 */
#include "daemon/http/auth.h"

namespace varmello::daemon::http {

namespace {

// Header values count only when every byte is visible ASCII or a tab.
bool is_visible_text(std::string_view value) {
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 32 || byte > 126)) return false;
  }
  return true;
}

std::string_view trim_header_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<std::string_view> visible_header(const Request& request, std::string_view name) {
  auto value = request.header(name);
  if (!value || !is_visible_text(*value)) return std::nullopt;
  return trim_header_spaces(*value);
}

// Walks the pieces between "&" signs and stops at the first one keyed "token", even if its value
// is empty or wrong. The split is at the first "=", so "a=1&token=x=y" gives "x=y"; a bare "token"
// is passed over.
std::optional<std::string_view> query_token(std::optional<std::string_view> query) {
  if (!query) return std::nullopt;
  std::string_view rest = *query;
  for (;;) {
    std::size_t end = rest.find('&');
    std::string_view piece = rest.substr(0, end);
    std::size_t equals = piece.find('=');
    if (equals != std::string_view::npos && piece.substr(0, equals) == "token") {
      return piece.substr(equals + 1);
    }
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end + 1);
  }
}

// Compares without an early exit, so that the time taken does not tell how many leading
// characters of a guess were right. Only the length of the configured token can show.
bool equal_in_constant_time(std::string_view candidate, std::string_view expected) {
  // A length mismatch sets a bit that the loop can only add to. Without it, a candidate that is
  // short by trailing zero bytes would match, because missing characters are read as 0.
  unsigned char difference = candidate.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    unsigned char given = i < candidate.size() ? static_cast<unsigned char>(candidate[i]) : 0;
    difference |= static_cast<unsigned char>(given ^ static_cast<unsigned char>(expected[i]));
  }
  // Keeps the compiler from turning the loop back into an early-exit comparison.
  volatile unsigned char result = difference;
  return result == 0;
}

}  // namespace

TokenCandidates token_candidates(const Request& request) {
  TokenCandidates candidates;
  candidates.header = visible_header(request, kTokenHeader);
  if (auto authorization = visible_header(request, "authorization")) {
    std::string_view value = *authorization;
    // The value is already trimmed, so "Bearer " arrives as six characters and yields no
    // candidate.
    if (value.size() >= 7 && (value.substr(0, 7) == "Bearer " || value.substr(0, 7) == "bearer ")) {
      candidates.bearer = trim_header_spaces(value.substr(7));
    }
  }
  candidates.query = query_token(request.query());
  return candidates;
}

bool token_allows(std::string_view configured_token, const Request& request) {
  if (request.method() == Method::options) return true;
  if (configured_token.empty()) return true;
  TokenCandidates candidates = token_candidates(request);
  // One wrong candidate does not end the check; a later one may still match.
  for (const auto& candidate : {candidates.header, candidates.bearer, candidates.query}) {
    if (candidate && equal_in_constant_time(*candidate, configured_token)) return true;
  }
  return false;
}

std::vector<std::string_view> agent_token_candidates(const Request& request) {
  TokenCandidates candidates = token_candidates(request);
  std::vector<std::string_view> found;
  for (const auto& candidate : {candidates.header, candidates.bearer}) {
    // A header that is present but blank gives an empty view, which is dropped here. The same
    // token in both headers is listed twice.
    if (candidate && !candidate->empty()) found.push_back(*candidate);
  }
  return found;
}

Response unauthorized_response() { return text_response(401, "Unauthorized"); }

// The coroutine keeps references and a view, so the caller must keep the token, request and
// continuation alive until it finishes.
boost::asio::awaitable<Response> auth_middleware(std::string_view configured_token,
                                                 Request& request, const Next& next) {
  if (!token_allows(configured_token, request)) co_return unauthorized_response();
  co_return co_await next(request);
}

}  // namespace varmello::daemon::http
