/*
 * Table-driven checks of what the probe concludes about a page from its URL, host and two response
 * headers. The first test calls is_checkout_payment_host directly; the others go through
 * parse_frame_embeddable, which combines the header verdict with the checkout and first-party
 * flags. Header values are passed as arguments, with nullopt standing for an absent header.
 */
#include "daemon/network/web_embed_probe.h"

#include <gtest/gtest.h>

namespace varmello::daemon {
namespace {

TEST(WebEmbedProbe, CheckoutPagesAreRecognisedByHostOrPath) {
  struct Case {
    std::string_view host;
    std::string_view url;
    bool checkout;
  };
  // Hosts match without regard to case or outer spaces (" PayPal.com "), and subdomains count, but
  // "notpaypal.com" must fail, so a bare suffix comparison is not enough.
  const Case cases[] = {
      {"checkout.stripe.com", "https://checkout.stripe.com/pay", true},
      {"eu.billing.stripe.com", "https://eu.billing.stripe.com/", true},
      {" PayPal.com ", "https://paypal.com/", true},
      {"notpaypal.com", "https://notpaypal.com/", false},
      {"shop.example", "https://shop.example/cart?next=/checkout", true},
      {"shop.example", "https://shop.example/TARHELY/#vasarlas", true},
      // "//checkout..." holds "/checkout" too.
      {"checkout.example", "https://checkout.example/", true},
      {"checkoutx.example", "https://checkoutx.example/checkout", true},
      {"example.org", "https://example.org/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(is_checkout_payment_host(c.host, c.url), c.checkout);
  }
}

TEST(WebEmbedProbe, TheVerdictFollowsTheHeadersInOrder) {
  struct Case {
    std::optional<std::string_view> xfo;
    std::optional<std::string_view> csp;
    bool embeddable;
    std::string_view reason;
  };
  // Case::reason is only a view, so this string has to outlive the table; a temporary built inside
  // a row would leave it dangling.
  const std::string csp_reason(kCspReason);
  // X-Frame-Options refuses first: "sameorigin" wins even beside "frame-ancestors *". ALLOW-FROM
  // refuses nothing, and a later frame-ancestors 'self' still refuses after an earlier "*".
  const Case cases[] = {
      {std::nullopt, std::nullopt, true, ""},
      {" deny ", std::nullopt, false, "A webhely tiltja a beágyazást (X-Frame-Options: DENY)."},
      {"sameorigin", "frame-ancestors *", false,
       "A webhely tiltja a beágyazást (X-Frame-Options: SAMEORIGIN)."},
      {"ALLOW-FROM https://a.example", std::nullopt, true, ""},
      {std::nullopt, "default-src 'self'; frame-ancestors 'self'", false, csp_reason},
      {std::nullopt, "frame-ancestors 'none'", false, csp_reason},
      {std::nullopt, "FRAME-ANCESTORS *", true, ""},
      {std::nullopt, "frame-ancestors https://app.quendrial.app", true, ""},
      {std::nullopt, "frame-ancestors quendrial://localhost", true, ""},
      {std::nullopt, "frame-ancestors *; frame-ancestors 'self'", false, csp_reason},
      {std::nullopt, "default-src 'self'", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.xfo.value_or("-")) + " | " + std::string(c.csp.value_or("-")));
    auto result = parse_frame_embeddable("https://news.example/", "news.example", c.xfo, c.csp);
    EXPECT_EQ(result.embeddable, c.embeddable);
    EXPECT_EQ(result.reason, c.reason);
    EXPECT_FALSE(result.is_checkout_domain);
  }
}

TEST(WebEmbedProbe, FirstPartyIsOnlyAFlag) {
  // Being first party does not lift a DENY.
  auto first = parse_frame_embeddable("https://docs.quendrial.app/", "docs.quendrial.app", "DENY",
                                      std::nullopt);
  EXPECT_TRUE(first.is_first_party);
  EXPECT_FALSE(first.embeddable);
  // With neither header present the checkout path alone refuses the page, and gives its own
  // reason.
  auto paying = parse_frame_embeddable("https://quendrial.app/checkout", "quendrial.app",
                                       std::nullopt, std::nullopt);
  EXPECT_TRUE(paying.is_first_party);
  EXPECT_TRUE(paying.is_checkout_domain);
  EXPECT_EQ(paying.reason, kCheckoutReason);
  // Compares the exact text, so the order of the keys is fixed too.
  EXPECT_EQ(base::json::to_json(paying),
            R"({"url":"https://quendrial.app/checkout","host":"quendrial.app","embeddable":false,)"
            R"("reason":")" +
                std::string(kCheckoutReason) +
                R"(","is_first_party":true,"is_checkout_domain":true})");
}

}  // namespace
}  // namespace varmello::daemon
