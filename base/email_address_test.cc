/*
 * Runs one table of addresses through both is_email_address and check_email_address, then checks
 * the wording of the refusal. The table pairs accepted forms with near misses, so a loosened or
 * tightened rule shows up as a single failing row.
 */
#include "base/email_address.h"

#include <gtest/gtest.h>

#include <string>

namespace varmello::base {
namespace {

TEST(EmailAddress, OneAddressIsTakenAndAnythingMoreIsRefused) {
  struct Case {
    std::string address;
    bool one_address;
  };
  // The limits are tested from both sides: a local part of 64 and 65 bytes, a label of 63 and 64,
  // a whole address of 2 + 63 + 1 + 63 + 1 + 63 + 1 + 60 = 254 and one byte more. The row with a
  // NUL gives its length, 18, because a plain literal would end at the NUL and pass as a good
  // address. "\xff" is refused by the UTF-8 check alone, since bytes from 0x80 up count as atom
  // characters.
  const Case cases[] = {
      {"anna@example.com", true},
      {"b@x", true},
      {"first.last+tag@mail.example.co.uk", true},
      {"o'brien@example.ie", true},
      {"a?bcc=x@example.com", true},  // atext: a mailto link encodes it, it stays one address
      {"józsef@példa.hu", true},
      {"signer@example.com, victim@evil.example", false},
      {"signer@example.com,victim@evil.example", false},
      {"signer@example.com; victim@evil.example", false},
      {"signer@example.com;victim@evil.example", false},
      {"Anna <anna@example.com>", false},
      {"<anna@example.com>", false},
      {"\"a,b\"@example.com", false},
      {"a@[192.0.2.1]", false},
      {"anna@example.com\r\nBcc: e@evil.example", false},
      {"anna@example.com ", false},
      {" anna@example.com", false},
      {"anna@exa mple.com", false},
      {"anna", false},
      {"@example.com", false},
      {"anna@", false},
      {"a@b@example.com", false},
      {".anna@example.com", false},
      {"anna.@example.com", false},
      {"an..na@example.com", false},
      {"anna@example..com", false},
      {"anna@.example.com", false},
      {"anna@example.com.", false},
      {"anna@-example.com", false},
      {"anna@example-.com", false},
      {"anna@exa_mple.com", false},
      {"anna@example.com?bcc=e@evil.example", false},
      {std::string("anna@example.com\0x", 18), false},
      {std::string(64, 'a') + "@example.com", true},
      {std::string(65, 'a') + "@example.com", false},
      {"a@" + std::string(63, 'b') + ".example", true},
      {"a@" + std::string(64, 'b') + ".example", false},
      {"a@" + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(63, 'd') + "." +
           std::string(60, 'e'),
       true},  // 254 bytes
      {"a@" + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(63, 'd') + "." +
           std::string(61, 'e'),
       false},  // 255 bytes
      {"\xff@example.com", false},
      {"", false},
  };
  for (const auto& [address, one_address] : cases) {
    SCOPED_TRACE(address);
    EXPECT_EQ(is_email_address(address), one_address);
    // The two functions must agree on each row, so a caller may use either.
    EXPECT_EQ(check_email_address(address).has_value(), one_address);
  }
}

TEST(EmailAddress, TheRefusalNamesTheTextAndSaysWhatATakes) {
  auto refused = check_email_address("signer@example.com, victim@evil.example");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::invalid_input);
  EXPECT_EQ(refused.error().message(),
            "Érvénytelen e-mail cím: signer@example.com, victim@evil.example. Egy címzett mezőbe "
            "pontosan egy e-mail cím írható (például nev@pelda.hu), vessző, pontosvessző vagy név "
            "nélkül.");
  // A long paste is named by its beginning.
  const std::string text = email_address_refusal(std::string(10'000, 'a'));
  // Only 120 of the 10,000 bytes are quoted; the rest of the text is the fixed sentence.
  EXPECT_LT(text.size(), 400u);
  // The ellipsis marks the cut, and the full stop after it belongs to the sentence.
  EXPECT_NE(text.find(std::string(120, 'a') + "…."), std::string::npos);
}

}  // namespace
}  // namespace varmello::base
