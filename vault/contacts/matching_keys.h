#pragma once
// The matching keys and list helpers the contact operations share: a name key, a phone key, the
// storable key of a custom field and an append-if-absent for tag-like lists. None holds state
// or touches the database.

#include <string>
#include <string_view>
#include <vector>

namespace varmello::vault {

// The words of `name` (split at runs of Unicode white space) joined by one space, A-Z lowered.
std::string normalize_name_key(std::string_view name);

// The ASCII digits of `phone`, in order.
std::string normalize_phone_digits(std::string_view phone);

// The key (or, when the key is blank, the label) as lower-case ASCII letters and digits with
// single inner "_" separators; "field_" and six random hexadecimal digits when nothing is left.
std::string sanitize_custom_key(std::string_view key, std::string_view label);

// Appends the trimmed `value` unless it is blank or `list` holds it ignoring ASCII case.
void push_unique_str(std::vector<std::string>& list, std::string_view value);

// Whether the two texts are equal once A-Z are lowered (same byte length, other bytes equal).
bool equals_ignoring_ascii_case(std::string_view left, std::string_view right);

// The trimmed text, or `fallback` when nothing is left.
std::string trimmed_or(std::string_view text, std::string_view fallback);

// The first `count` characters (Unicode scalar values, never a split one) of `text`.
std::string first_characters(std::string_view text, std::size_t count);

// The trimmed text, and whether a text is empty once trimmed.
std::string trimmed_text(std::string_view text);
bool blank_text(std::string_view text);

}  // namespace varmello::vault
