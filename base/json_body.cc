/*
 * Decides whether a Content-Type value means JSON and builds the refusals, each a status with a
 * plain-text reason. read_json_body asks is_json_content_type before it looks at the body, and
 * hands a failed read to refusal_for_failure, which picks the status from the failure's kind.
 */
#include "base/json_body.h"

#include <ostream>

namespace varmello::base::json {

namespace {

bool is_token_char(char c) {
  // RFC 7230 tchar.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-':
    case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Folds only ASCII A to Z, so the result does not depend on the locale; other bytes must match
// exactly.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const BodyRefusal& refusal) {
  return out << "BodyRefusal(" << refusal.status << ", " << refusal.body << ")";
}

bool is_json_content_type(std::string_view content_type) {
  // Parameters are cut off at the semicolon before trimming; without one, find gives npos and
  // substr keeps the whole text.
  std::string_view essence = trim_spaces(content_type.substr(0, content_type.find(';')));
  std::size_t slash = essence.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view type = essence.substr(0, slash);
  std::string_view subtype = essence.substr(slash + 1);
  if (type.empty() || subtype.empty()) return false;
  for (char c : type) {
    if (!is_token_char(c)) return false;
  }
  // A slash is not a token character, so a second one, as in application/json/x, is refused here.
  for (char c : subtype) {
    if (!is_token_char(c)) return false;
  }
  if (!equals_ignoring_case(type, "application")) return false;
  if (equals_ignoring_case(subtype, "json")) return true;
  // The last plus starts the suffix: vnd.api+json gives json and passes, json+xml gives xml and
  // fails.
  std::size_t plus = subtype.rfind('+');
  return plus != std::string_view::npos && equals_ignoring_case(subtype.substr(plus + 1), "json");
}

BodyRefusal refusal_unsupported_media_type() {
  return {415, "Expected request with `Content-Type: application/json`"};
}

BodyRefusal refusal_body_too_large() {
  return {413, "Failed to buffer the request body: length limit exceeded"};
}

BodyRefusal refusal_body_unreadable(std::string_view reason) {
  return {400, "Failed to buffer the request body: " + std::string(reason)};
}

BodyRefusal refusal_for_failure(const ReadFailure& failure) {
  // Only the data kind gives 422; any other kind falls through to 400.
  if (failure.kind == FailureKind::data) {
    return {422, "Failed to deserialize the JSON body into the target type: " + failure.message()};
  }
  return {400, "Failed to parse the request body as JSON: " + failure.message()};
}

}  // namespace varmello::base::json
