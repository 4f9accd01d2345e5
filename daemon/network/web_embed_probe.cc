/*
 * Turns a page's URL, host and two framing headers into a verdict with a reason text, working on
 * strings alone and sending nothing. Checks run in a fixed order: checkout pages first, then
 * X-Frame-Options, then Content-Security-Policy, and the first one that objects returns its
 * reason. Both host checks share one domain matcher, which expects its tables in lower case.
 */
#include "daemon/network/web_embed_probe.h"

#include <array>

#include "base/text.h"

namespace varmello::daemon {

namespace {

// The maker's own sites: the cloud service, the identity service, the company site and six more.
constexpr std::array<std::string_view, 9> kFirstPartyDomains = {
    "quendrial.app", "quendrial.id", "quendrial.com", "quendrial.eu", "quendrial.hu",
    "zozuz.app",     "zozuz.com",    "varmello.app",  "varmello.com",
};
// Stripe's hosted checkout and billing pages, Barion, PayPal and SimplePay.
constexpr std::array<std::string_view, 5> kPaymentHosts = {
    "checkout.stripe.com", "billing.stripe.com", "secure.barion.com", "paypal.com", "simplepay.hu",
};
constexpr std::array<std::string_view, 2> kCheckoutPaths = {"/tarhely/#vasarlas", "/checkout"};
// Any of these in a frame-ancestors directive lets the application frame the page: a wildcard,
// the cloud web application, the cloud domain's subdomains, the desktop windows' scheme.
constexpr std::array<std::string_view, 4> kFrameAncestorAllowances = {
    "frame-ancestors *", "app.quendrial.app", "*.quendrial.app", "quendrial://"};

template <std::size_t N>
bool matches_domain(std::string_view host, const std::array<std::string_view, N>& domains) {
  std::string name = base::ascii_lowercase(base::trim_white_space(host));
  for (std::string_view domain : domains) {
    if (name == domain || (name.size() > domain.size() && name.ends_with(domain) &&
                           name[name.size() - domain.size() - 1] == '.')) {
      return true;
    }
  }
  return false;
}

bool csp_forbids_framing(std::string_view policy) {
  for (std::string_view directive : base::split(policy, ';')) {
    std::string text = base::ascii_lowercase(base::trim_white_space(directive));
    if (text.size() < 15 || !text.starts_with("frame-ancestors")) continue;
    bool allowed = false;
    for (std::string_view allowance : kFrameAncestorAllowances) {
      allowed = allowed || text.find(allowance) != std::string::npos;
    }
    // One directive without a listed allowance is enough to forbid, whatever the others say;
    // "frame-ancestors 'none'" ends here. A policy with no such directive forbids nothing.
    if (!allowed) return true;
  }
  return false;
}

}  // namespace

bool is_checkout_payment_host(std::string_view host, std::string_view url) {
  if (matches_domain(host, kPaymentHosts)) return true;
  std::string lower = base::ascii_lowercase(url);
  for (std::string_view path : kCheckoutPaths) {
    if (lower.find(path) != std::string::npos) return true;
  }
  return false;
}

bool is_first_party_host(std::string_view host) { return matches_domain(host, kFirstPartyDomains); }

SkarvelProbeResult parse_frame_embeddable(std::string_view url, std::string_view host,
                                          std::optional<std::string_view> x_frame_options,
                                          std::optional<std::string_view> content_security_policy) {
  // The first-party flag is only reported and does not sway the verdict; embeddable stays false
  // through every early return.
  SkarvelProbeResult result{.url = std::string(url),
                            .host = std::string(host),
                            .is_first_party = is_first_party_host(host)};
  if (is_checkout_payment_host(host, url)) {
    result.reason = std::string(kCheckoutReason);
    result.is_checkout_domain = true;
    return result;
  }
  if (x_frame_options) {
    std::string value = base::ascii_uppercase(base::trim_white_space(*x_frame_options));
    // A substring search also catches repeated headers joined into one value, such as "SAMEORIGIN,
    // DENY".
    if (value.find("DENY") != std::string::npos || value.find("SAMEORIGIN") != std::string::npos) {
      result.reason = "A webhely tiltja a beágyazást (X-Frame-Options: " + value + ").";
      return result;
    }
  }
  if (content_security_policy && csp_forbids_framing(*content_security_policy)) {
    result.reason = std::string(kCspReason);
    return result;
  }
  // Absent headers lead here too, so a caller that got no reply has to clear the flag itself, as
  // unreachable() in the route does.
  result.embeddable = true;
  return result;
}

}  // namespace varmello::daemon
