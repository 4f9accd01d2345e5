#pragma once
// Whether an outside web page may be shown inside a frame of the application: payment and
// checkout pages never (they are safer in the system browser), pages whose X-Frame-Options or
// Content-Security-Policy frame-ancestors forbid it never, the others yes.

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace varmello::daemon {

struct SkarvelProbeReq {
  std::string url;
};
VARMELLO_RECORD(SkarvelProbeReq, JREQ(url));

struct SkarvelProbeResult {
  std::string url;
  std::string host;
  bool embeddable = false;
  std::string reason;
  bool is_first_party = false;
  bool is_checkout_domain = false;

  friend bool operator==(const SkarvelProbeResult&, const SkarvelProbeResult&) = default;
};
VARMELLO_RECORD(SkarvelProbeResult, JREQ(url), JREQ(host), JREQ(embeddable), JREQ(reason),
                JREQ(is_first_party), JREQ(is_checkout_domain));

inline constexpr std::string_view kCheckoutReason =
    "Fizetési / pénztár oldal — biztonságosabb külső rendszerböngészőben.";
inline constexpr std::string_view kCspReason =
    "A webhely CSP frame-ancestors szabálya tiltja a keretbe ágyazást.";
// A page whose headers could not be had is not shown in a frame: nothing says it may be.
inline constexpr std::string_view kUnreachableReason =
    "A webhely nem érhető el, ezért a beágyazhatóság nem ellenőrizhető.";

// The host (trimmed, lower-cased) is a payment provider's or one of its subdomains, or the
// lower-cased URL holds "/tarhely/#vasarlas" or "/checkout" anywhere.
bool is_checkout_payment_host(std::string_view host, std::string_view url);

// The host is one of the maker's own sites or a subdomain of one.
bool is_first_party_host(std::string_view host);

// The verdict for a page and the framing headers of its reply (none: not given).
SkarvelProbeResult parse_frame_embeddable(std::string_view url, std::string_view host,
                                          std::optional<std::string_view> x_frame_options,
                                          std::optional<std::string_view> content_security_policy);

}  // namespace varmello::daemon
