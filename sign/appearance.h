#pragma once
// Text for PDF content streams: the printable-ASCII escape used between parentheses, and the
// content stream of the visible signature box.

#include <string>
#include <string_view>

namespace varmello::sign {

// Only bytes 0x20..0x7E: parentheses and backslash escaped, Hungarian accented letters folded
// to their base letter, everything else "?".
std::string pdf_escape_ascii(std::string_view text);

// The signature box's content stream for a box of width x height points (raised to at least
// 120 x 46).
std::string build_signature_appearance_stream(std::string_view signer_name,
                                              std::string_view fingerprint_text,
                                              std::string_view level_label, double width,
                                              double height, std::string_view time_text);

}  // namespace varmello::sign
