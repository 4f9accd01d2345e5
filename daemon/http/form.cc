/*
 * Splits form text into decoded key and value pairs, and writes a single value into a JSON text in
 * the kind its member expects. The number helpers decide whether a value may stand unquoted and
 * bring it to a form JSON accepts; a value that does not fit goes in as a string.
 */
#include "daemon/http/form.h"

#include "base/encoding.h"
#include "base/text.h"

namespace varmello::daemon::http {

namespace {

std::string decode_component(std::string_view text, bool plus_as_space) {
  return base::percent_decode(text,
                              plus_as_space ? base::PlusSign::blank : base::PlusSign::literal);
}

// A number in JSON's grammar, leading zeros allowed: -?digits(.digits)?([eE][+-]?digits)?
bool is_json_number(std::string_view text) {
  std::size_t i = 0;
  // Moves i past a run of digits and fails on an empty run, which is what refuses "-", "1." and
  // "1e".
  auto digits = [&] {
    std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (!digits()) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

// JSON does not allow leading zeros; "007" means 7 here.
std::string without_leading_zeros(std::string_view number) {
  std::string sign;
  if (!number.empty() && number.front() == '-') {
    sign = "-";
    number.remove_prefix(1);
  }
  std::size_t integer_end = number.find_first_of(".eE");
  if (integer_end == std::string_view::npos) integer_end = number.size();
  // The last integer digit is kept: "-007.5" becomes "-7.5" and "000" becomes "0".
  std::size_t zeros = 0;
  while (zeros + 1 < integer_end && number[zeros] == '0') ++zeros;
  return sign + std::string(number.substr(zeros));
}

}  // namespace

std::string percent_decode(std::string_view text) { return decode_component(text, false); }

std::vector<FormPair> parse_form_urlencoded(std::string_view text) {
  std::vector<FormPair> pairs;
  while (!text.empty()) {
    std::size_t end = text.find('&');
    std::string_view piece = text.substr(0, end);
    // Without the case for npos, end + 1 would wrap to 0 and the loop would never end.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (piece.empty()) continue;
    std::size_t equals = piece.find('=');
    std::string_view key = piece.substr(0, equals);
    std::string_view value =
        equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
    // Decoding comes after the split, so an escaped %26 or %3D stays part of its text. UTF-8 is
    // repaired last because decoded escapes can yield invalid bytes.
    pairs.push_back({base::lossy_utf8(decode_component(key, true)),
                     base::lossy_utf8(decode_component(value, true))});
  }
  return pairs;
}

namespace detail {

void append_form_value(std::string& json, std::string_view value, FormValueKind kind) {
  switch (kind) {
    case FormValueKind::boolean:
      if (value == "true" || value == "false") {
        json += value;
        return;
      }
      break;
    case FormValueKind::number:
      // The value goes in unquoted only after all of it matched the grammar, so a text like
      // 1,"x":2 cannot add a member to the object.
      if (is_json_number(value)) {
        json += without_leading_zeros(value);
        return;
      }
      break;
    case FormValueKind::text:
      break;
  }
  base::json::append_quoted(json, value);
}

}  // namespace detail

}  // namespace varmello::daemon::http
