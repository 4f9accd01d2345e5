/*
 * Checks the finished links against literal strings, then the encoder beneath them on its own, so
 * that a failure shows which of the two is wrong.
 */
#include "base/mailto.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/url.h"

namespace varmello::base {
namespace {

TEST(Mailto, EachAddressStaysOneAddress) {
  struct Case {
    std::vector<std::string> addresses;
    std::optional<std::string_view> subject, body;
    std::string expected;
  };
  // A "%" in an address is encoded too: "x%41" becomes "x%2541", which decodes once to what was
  // given rather than to "xA". An empty subject differs from an absent one and still writes
  // "?subject=".
  const Case cases[] = {
      {{"a@b.c"}, std::nullopt, std::nullopt, "mailto:a@b.c"},
      {{"a@b.c?bcc=evil@x.y"}, "S", "B", "mailto:a@b.c%3Fbcc%3Devil@x.y?subject=S&body=B"},
      {{"a@b.c&bcc=e@x.y", "d@e.f"}, std::nullopt, "x", "mailto:a@b.c%26bcc%3De@x.y,d@e.f?body=x"},
      {{"a,b@c.d", "x%41@y.z"}, "", std::nullopt, "mailto:a%2Cb@c.d,x%2541@y.z?subject="},
      {{"\"j d\"@x.y#f", "a@b.c\r\nBcc: e@x.y"},
       std::nullopt,
       std::nullopt,
       "mailto:%22j%20d%22@x.y%23f,a@b.c%0D%0ABcc%3A%20e@x.y"},
      {{},
       "Tessorin alá",
       "1\n2 é/&?=#",
       "mailto:?subject=Tessorin%20al%C3%A1&body=1%0A2%20%C3%A9%2F%26%3F%3D%23"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(mailto_url(c.addresses, c.subject, c.body), c.expected);
  }
}

TEST(Mailto, PercentEncodeKeepsOnlyTheUnreservedAndTheNamedCharacters) {
  EXPECT_EQ(percent_encode("a-b._~ é/"), "a-b._~%20%C3%A9%2F");
  EXPECT_EQ(percent_encode("a@b:c", "@"), "a@b%3Ac");
  // The lengths are given because a view made from a bare literal would end at its first NUL.
  EXPECT_EQ(percent_encode(std::string_view("\0%", 2), std::string_view("\0", 1)), "%00%25");
}

}  // namespace
}  // namespace varmello::base
