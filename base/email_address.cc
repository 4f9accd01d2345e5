#include "base/email_address.h"

#include "base/text.h"

namespace varmello::base {

namespace {

constexpr std::size_t kLocalPartLimit = 64;
constexpr std::size_t kDomainLabelLimit = 63;

bool is_ascii_letter_or_digit(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// RFC 5322 atext, with the non-ASCII letters of RFC 6532 (the text is valid UTF-8 as a whole).
bool is_atom_character(unsigned char c) {
  if (is_ascii_letter_or_digit(c) || c >= 0x80) return true;
  constexpr std::string_view kSpecials = "!#$%&'*+-/=?^_`{|}~";
  return kSpecials.find(static_cast<char>(c)) != std::string_view::npos;
}

// Atoms joined by single dots: no dot first, last or twice in a row.
bool is_dot_atom(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  char previous = '\0';
  for (char c : text) {
    if (c == '.' && previous == '.') return false;
    if (c != '.' && !is_atom_character(static_cast<unsigned char>(c))) return false;
    previous = c;
  }
  return true;
}

// A host name: labels of letters, digits and hyphens (an internationalised name in its UTF-8
// letters too), none empty, none starting or ending with a hyphen.
bool is_domain(std::string_view domain) {
  if (domain.empty()) return false;
  for (std::string_view label : split(domain, '.')) {
    if (label.empty() || label.size() > kDomainLabelLimit) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    for (unsigned char c : label) {
      if (!is_ascii_letter_or_digit(c) && c != '-' && c < 0x80) return false;
    }
  }
  return true;
}

}  // namespace

bool is_email_address(std::string_view address) {
  if (address.empty() || address.size() > kEmailAddressLimit || !is_valid_utf8(address)) {
    return false;
  }
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos || address.find('@') != at) return false;
  const std::string_view local = address.substr(0, at);
  if (local.size() > kLocalPartLimit) return false;
  return is_dot_atom(local) && is_domain(address.substr(at + 1));
}

std::string email_address_refusal(std::string_view address) {
  // A long text is shown by its beginning: the answer need not carry a whole pasted list.
  constexpr std::size_t kShown = 120;
  std::string shown = lossy_utf8(address.substr(0, kShown));
  if (address.size() > kShown) shown += "…";
  return "Érvénytelen e-mail cím: " + shown +
         ". Egy címzett mezőbe pontosan egy e-mail cím írható (például nev@pelda.hu), vessző, "
         "pontosvessző vagy név nélkül.";
}

Result<void> check_email_address(std::string_view address) {
  if (is_email_address(address)) return ok();
  return Error::invalid(email_address_refusal(address));
}

}  // namespace varmello::base
