#pragma once
// One e-mail address, as every place that sends mail (or saves an address mail will go to)
// takes it: the addr-spec of RFC 5322 in its dot-atom form, "local@domain", with the UTF-8
// letters of RFC 6532 allowed. A list ("a@x.example, b@y.example", or with ";"), a display name
// ("Anna <a@x.example>"), a quoted local part, an address literal ("a@[192.0.2.1]"), blanks and
// line breaks are refused: a provider, a mail client or a "mailto:" link would read each of
// them as something other than the one recipient the field names.
//
//   is_email_address("anna@example.com")                         == true
//   is_email_address("signer@example.com, victim@evil.example")  == false

#include <string>
#include <string_view>

#include "base/result.h"

namespace varmello::base {

// The longest address RFC 5321 lets a mail server take (local part at most 64 bytes).
inline constexpr std::size_t kEmailAddressLimit = 254;

bool is_email_address(std::string_view address);

// The refusal of a text that is not one address, naming it: "Érvénytelen e-mail cím: {} ..."
// (its English twin is in the page's table of the service's texts).
std::string email_address_refusal(std::string_view address);

// Nothing for one address; otherwise an invalid-input error with email_address_refusal's text.
Result<void> check_email_address(std::string_view address);

}  // namespace varmello::base
