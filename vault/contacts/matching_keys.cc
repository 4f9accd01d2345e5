/*
 * Reduces names, phone numbers and custom-field labels to comparable keys, and offers the trimming
 * and comparing helpers that the contact code builds on. Case is folded for A-Z alone, so accented
 * letters match only in the same case. White space is judged by one base function throughout,
 * which keeps "blank" the same everywhere.
 */
#include "vault/contacts/matching_keys.h"

#include "base/ids.h"
#include "base/text.h"

namespace varmello::vault {

std::string normalize_name_key(std::string_view name) {
  std::string key;
  std::string_view rest = base::trim_white_space(name);
  // `rest` is trimmed before each pass, so it starts with a word character and every pass consumes
  // at least one. "  Anna   Maria " becomes "anna maria".
  while (!rest.empty()) {
    // The next word runs up to the first white-space character; trimming the remainder skips
    // the whole run of white space after it.
    std::size_t end = 0;
    while (end < rest.size()) {
      const std::size_t length = base::utf8_character_length(rest, end);
      const std::string_view character = rest.substr(end, length);
      if (base::trim_white_space(character).empty()) break;
      end += length;
    }
    if (!key.empty()) key += ' ';
    key += rest.substr(0, end);
    rest = base::trim_white_space(rest.substr(end));
  }
  return base::ascii_lowercase(key);
}

// Prefixes are not reconciled: "+36 30 111 2222" gives "36301112222" but "06 30 111 2222" gives
// "06301112222", so the two stay different.
std::string normalize_phone_digits(std::string_view phone) {
  std::string digits;
  for (const char c : phone) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

std::string sanitize_custom_key(std::string_view key, std::string_view label) {
  const std::string_view source = base::trim_white_space(blank_text(key) ? label : key);
  std::string result;
  // "VAT No. (EU)" becomes "vat_no_eu": a run of other bytes yields one separator, none at the
  // start, and the loop below drops the trailing one.
  for (const char raw : source) {
    const char c = (raw >= 'A' && raw <= 'Z') ? static_cast<char>(raw - 'A' + 'a') : raw;
    if (base::is_ascii_alnum(c)) {
      result += c;
    } else if (!result.empty() && result.back() != '_') {
      result += '_';
    }
  }
  while (!result.empty() && result.back() == '_') result.pop_back();
  // The random part means that the same unusable key gives a different result on each call.
  if (result.empty()) return "field_" + base::new_uuid_v4().substr(0, 6);
  return result;
}

bool equals_ignoring_ascii_case(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    char a = left[i];
    char b = right[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

void push_unique_str(std::vector<std::string>& list, std::string_view value) {
  const std::string_view trimmed = base::trim_white_space(value);
  if (trimmed.empty()) return;
  for (const std::string& entry : list) {
    if (equals_ignoring_ascii_case(entry, trimmed)) return;
  }
  list.emplace_back(trimmed);
}

std::string trimmed_text(std::string_view text) {
  return std::string(base::trim_white_space(text));
}

std::string trimmed_or(std::string_view text, std::string_view fallback) {
  std::string value = trimmed_text(text);
  return value.empty() ? std::string(fallback) : value;
}

std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t taken = 0; taken < count && at < text.size(); ++taken) {
    // Advancing by whole characters keeps the cut off the middle of one: four characters of
    // "Kovács" take five bytes.
    at += base::utf8_character_length(text, at);
  }
  return std::string(text.substr(0, at));
}

bool blank_text(std::string_view text) { return base::trim_white_space(text).empty(); }

}  // namespace varmello::vault
