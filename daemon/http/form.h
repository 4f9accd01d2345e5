#pragma once
// application/x-www-form-urlencoded texts (query strings and form bodies) read into records
// declared for the JSON codec. The pairs are handed to the codec as a JSON object whose values
// take the JSON kind of the member they fill ("true" for a bool, digits for a number, a string
// otherwise), so the codec's rules hold unchanged: unknown keys ignored, a listed key given
// twice refused ("duplicate field `code`"), required keys enforced, ranges checked.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/json.h"

namespace varmello::daemon::http {

struct FormPair {
  std::string key;
  std::string value;
  friend bool operator==(const FormPair&, const FormPair&) = default;
};

// The pairs of a form text, as the URL standard's form parser reads them: split at "&", the
// first "=" divides key and value (a piece without "=" has an empty value), empty pieces
// skipped, "+" is a space, percent escapes decoded (a malformed escape stays as written), and
// byte sequences that are not UTF-8 replaced by U+FFFD.
std::vector<FormPair> parse_form_urlencoded(std::string_view text);

// A percent-decoded text; "+" stays "+". Malformed escapes stay as written.
std::string percent_decode(std::string_view text);

namespace detail {

enum class FormValueKind { text, boolean, number };

template <class M>
constexpr FormValueKind form_value_kind() {
  if constexpr (base::json::detail::IsOptional<M>::value) {
    return form_value_kind<typename M::value_type>();
  } else if constexpr (base::json::HasCodec<M>) {
    return FormValueKind::text;
  } else if constexpr (std::is_same_v<M, bool>) {
    return FormValueKind::boolean;
  } else if constexpr (std::is_integral_v<M> || std::is_floating_point_v<M>) {
    return FormValueKind::number;
  } else {
    return FormValueKind::text;
  }
}

template <class R>
FormValueKind form_value_kind_of_key(std::string_view key) {
  FormValueKind kind = FormValueKind::text;
  bool found = false;
  std::apply(
      [&](const auto&... field) {
        (
            [&] {
              using Member = typename std::remove_cvref_t<decltype(field)>::Member;
              if (!found && field.key == key) {
                found = true;
                kind = form_value_kind<Member>();
              }
            }(),
            ...);
      },
      describe(base::json::Tag<R>{}).fields);
  return kind;
}

// Appends `value` to a JSON text as the kind of value the member expects when it has that
// form, else as a JSON string (which the codec then refuses with its own text).
void append_form_value(std::string& json, std::string_view value, FormValueKind kind);

}  // namespace detail

// Reads the pairs into record R. A failure's text names the key: "limit: invalid type: string
// \"x\", expected u32", "duplicate field `code`", "missing field `uri`".
template <class R>
std::expected<R, std::string> read_form_record(const std::vector<FormPair>& pairs) {
  std::string json = "{";
  for (const FormPair& pair : pairs) {
    if (json.size() > 1) json += ',';
    base::json::append_quoted(json, pair.key);
    json += ':';
    detail::append_form_value(json, pair.value, detail::form_value_kind_of_key<R>(pair.key));
  }
  json += '}';
  auto record = base::json::read_json<R>(json);
  if (!record) {
    const base::json::ReadFailure& failure = record.error();
    return std::unexpected(failure.path.empty() ? failure.text
                                                : failure.path + ": " + failure.text);
  }
  return std::move(*record);
}

}  // namespace varmello::daemon::http
