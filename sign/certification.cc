/*
 * Answers whether a document already carries a certification that forbids every change. The
 * structured route follows the catalog through resolved objects to the permission; the textual
 * route visits each /ByteRange and searches a window of raw bytes around it. Either one is enough
 * for a yes, and a missing or unreadable step in the first only hands over to the second. Nothing
 * is modified or stored.
 */
#include "sign/certification.h"

#include <cctype>
#include <string>

#include "sign/signed_bytes.h"

namespace varmello::sign {
namespace {

constexpr std::size_t kWindowBefore = 512;
constexpr std::size_t kWindowAfter = 256;

// The /P of the DocMDP transform among a signature dictionary's /Reference entries (2, the
// standard's default, when the transform names none); none without a DocMDP transform.
std::optional<std::uint64_t> doc_mdp_permission(const pdf::PdfStructure& structure,
                                                const pdf::Dictionary& signature) {
  // Missing or unreadable references end the search with no permission, while a single bad entry
  // in the array is just skipped.
  const std::string* references = signature.find("Reference");
  if (!references) return std::nullopt;
  auto resolved = structure.resolve(*references);
  if (!resolved) return std::nullopt;
  auto items = pdf::parse_array(*resolved);
  if (!items) return std::nullopt;
  for (const std::string& item : *items) {
    auto text = structure.resolve(item);
    if (!text) continue;
    auto reference = pdf::parse_dictionary(*text);
    if (!reference) continue;
    const std::string* method = reference->find("TransformMethod");
    if (!method || *method != "/DocMDP") continue;
    const std::string* params = reference->find("TransformParams");
    // From here on the transform is known to be DocMDP, so each gap in its parameters gives the
    // default 2 and not "none".
    if (!params) return 2;
    auto params_text = structure.resolve(*params);
    if (!params_text) return 2;
    auto dictionary = pdf::parse_dictionary(*params_text);
    const std::string* permission = dictionary ? dictionary->find("P") : nullptr;
    if (!permission) return 2;
    return pdf::parse_unsigned(*permission).value_or(2);
  }
  return std::nullopt;
}

bool catalog_certifies_without_changes(const pdf::PdfStructure& structure,
                                       const pdf::Dictionary& catalog) {
  const std::string* perms_value = catalog.find("Perms");
  if (!perms_value) return false;
  auto perms_text = structure.resolve(*perms_value);
  if (!perms_text) return false;
  auto perms = pdf::parse_dictionary(*perms_text);
  const std::string* signature_value = perms ? perms->find("DocMDP") : nullptr;
  if (!signature_value) return false;
  auto signature_text = structure.resolve(*signature_value);
  if (!signature_text) return false;
  auto signature = pdf::parse_dictionary(*signature_text);
  // An empty optional never equals 1, so a signature without a DocMDP transform counts as not
  // certifying.
  return signature && doc_mdp_permission(structure, *signature) == 1;
}

}  // namespace

bool names_permission(std::string_view text, char digit) {
  const std::string needle = std::string("/P ") + digit;
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + 1)) {
    std::size_t after = at + needle.size();
    // Rejects a longer number: for digit 1, "/P 12 0 R" has "2" right after the match. The end of
    // the text counts as a boundary.
    if (after < text.size() && !pdf::is_white_space(text[after]) &&
        !pdf::is_delimiter(text[after])) {
      continue;
    }
    // Looks for a generation number and R. "/P 1 0 R" is a reference and is passed over; "/P 1 /V"
    // has no digits next, so it is a permission.
    std::size_t next = pdf::skip_white_space(text, after);
    std::size_t end = next;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    std::size_t r = pdf::skip_white_space(text, end);
    bool reference = end > next && r < text.size() && text[r] == 'R';
    if (!reference) return true;
  }
  return false;
}

bool names_doc_mdp_transform(std::string_view text) {
  for (std::size_t at = text.find("/TransformMethod"); at != std::string_view::npos;
       at = text.find("/TransformMethod", at + 1)) {
    // 16 is the length of "/TransformMethod"; white space before the value is optional in PDF.
    std::size_t value = pdf::skip_white_space(text, at + 16);
    if (text.substr(value).starts_with("/DocMDP")) return true;
  }
  return false;
}

std::optional<std::uint8_t> permission_near(std::string_view text) {
  // Order gives the strictest permission precedence: a window naming both 3 and 1 yields 1,
  // wherever each stands.
  for (char digit : {'1', '2', '3'}) {
    if (names_permission(text, digit)) return static_cast<std::uint8_t>(digit - '0');
  }
  return std::nullopt;
}

std::string_view permission_window(std::string_view pdf, std::size_t at) {
  // For `at` 600 the window runs from 88 to 856; for `at` 100 it starts at 0 and ends at 356.
  // substr cuts the end at the end of the file, and the guard prevents unsigned wrap-around.
  const std::size_t start = at > kWindowBefore ? at - kWindowBefore : 0;
  return pdf.substr(start, at - start + kWindowAfter);
}

bool is_certified_without_changes(std::string_view pdf, const pdf::PdfStructure& structure,
                                  const pdf::Dictionary& catalog) {
  if (catalog_certifies_without_changes(structure, catalog)) return true;
  for (std::size_t at = pdf.find("/ByteRange"); at != std::string_view::npos;
       at = pdf.find("/ByteRange", at + 10)) {
    auto range = read_byte_range(pdf, at);
    // A /ByteRange that cannot be read or used is skipped, and the search goes on to later ones.
    if (!range || !is_usable_byte_range(*range, pdf.size())) continue;
    const std::string_view window = permission_window(pdf, at);
    // Both marks must be in the same window, since a bare "/P 1" can belong to something other
    // than a certification.
    if (permission_near(window) == 1 && names_doc_mdp_transform(window)) return true;
  }
  return false;
}

}  // namespace varmello::sign
