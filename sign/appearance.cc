/*
 * Turns signer details into PDF drawing operators for a visible signature box. Each piece of
 * caller text passes through the escape before it is placed between parentheses, so it cannot end
 * its string early. The stream selects its font as /F1, a name that the resources used with it
 * must define.
 */
#include "sign/appearance.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"

namespace varmello::sign {
namespace {

// Meant for code points outside printable ASCII; one without an entry here becomes "?".
char fold_accent(char32_t cp) {
  switch (cp) {
    case U'Á':
      return 'A';
    case U'É':
      return 'E';
    case U'Í':
      return 'I';
    case U'Ó':
    case U'Ö':
    case U'Ő':
      return 'O';
    case U'Ú':
    case U'Ü':
    case U'Ű':
      return 'U';
    case U'á':
      return 'a';
    case U'é':
      return 'e';
    case U'í':
      return 'i';
    case U'ó':
    case U'ö':
    case U'ő':
      return 'o';
    case U'ú':
    case U'ü':
    case U'ű':
      return 'u';
    default:
      return '?';
  }
}

}  // namespace

std::string pdf_escape_ascii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    // Moves `at` past the code point it reads, which is what ends the loop; "é" takes two bytes
    // but yields one letter.
    char32_t cp = base::next_code_point(text, at);
    if (cp == '(' || cp == ')' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp >= 0x20 && cp <= 0x7E) {
      out += static_cast<char>(cp);
    } else {
      out += fold_accent(cp);
    }
  }
  return out;
}

std::string build_signature_appearance_stream(std::string_view signer_name,
                                              std::string_view fingerprint_text,
                                              std::string_view level_label, double width,
                                              double height, std::string_view time_text) {
  double w = std::max(width, 120.0);
  double h = std::max(height, 46.0);
  std::string s;
  // q saves the graphics state and the final Q restores it, so these colours and widths do not
  // leak out.
  s += "q\n0.96 0.98 1.00 rg\n";
  s += fmt::format("0 0 {:.2f} {:.2f} re f\n", w, h);
  s += "0.11 0.43 0.88 RG\n1.2 w\n";
  // A 1.2 wide line inset by half its width keeps its outer edge on the box: 120 x 46 gives a
  // 118.8 x 44.8 frame.
  s +=
      fmt::format("0.6 0.6 {:.2f} {:.2f} re S\n", std::max(w - 1.2, 10.0), std::max(h - 1.2, 10.0));
  s += "BT\n/F1 8.5 Tf\n0.08 0.14 0.25 rg\n";
  // Each line has its own BT and ET, which resets the text position, so Td counts from the box
  // corner. At height 46 the baselines are 32, 21 and 7.
  s += fmt::format("8 {:.2f} Td (Quendrial Tessorin: {}) Tj\n", std::max(h - 14, 20.0),
                   pdf_escape_ascii(signer_name));
  s += "ET\nBT\n/F1 7.0 Tf\n0.25 0.33 0.46 rg\n";
  s += fmt::format("8 {:.2f} Td ({} | SHA256:{}) Tj\n", std::max(h - 25, 12.0),
                   pdf_escape_ascii(level_label), pdf_escape_ascii(fingerprint_text));
  s += "ET\nBT\n/F1 6.5 Tf\n0.35 0.42 0.52 rg\n";
  s += fmt::format("8 7 Td (Signed: {}) Tj\n", pdf_escape_ascii(time_text));
  s += "ET\nQ\n";
  return s;
}

}  // namespace varmello::sign
