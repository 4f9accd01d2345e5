/*
 * Decides from text alone which host a URL names and whether that host counts as private or as
 * this machine. extract_host_for_egress yields the host, and the classifiers fold its case and
 * compare it with name endings or parse it as an address. A LAN name passes the name rules without
 * proof of where it leads; needs_resolution_for_egress marks such names, and
 * is_private_or_vpn_address can then judge the addresses they resolve to.
 */
#include "auth/egress_rules.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <optional>

#include "base/text.h"
#include "base/url.h"

namespace varmello::auth {

namespace {

bool ends_with_any(std::string_view name, std::initializer_list<std::string_view> suffixes) {
  for (std::string_view suffix : suffixes) {
    if (name.ends_with(suffix)) return true;
  }
  return false;
}

// Standard textual forms only: a dotted quad of decimal numbers (no leading zeros, no shortened
// or numeric forms) or an IPv6 address without zone.
std::optional<std::array<std::uint8_t, 4>> parse_ipv4(std::string_view text) {
  // inet_pton needs a terminated string, which a view does not promise.
  std::string copy(text);
  std::array<std::uint8_t, 4> bytes{};
  if (::inet_pton(AF_INET, copy.c_str(), bytes.data()) != 1) return std::nullopt;
  return bytes;
}

std::optional<std::array<std::uint8_t, 16>> parse_ipv6(std::string_view text) {
  std::string copy(text);
  std::array<std::uint8_t, 16> bytes{};
  if (::inet_pton(AF_INET6, copy.c_str(), bytes.data()) != 1) return std::nullopt;
  return bytes;
}

bool ipv4_is_private(const std::array<std::uint8_t, 4>& a, bool with_carrier_grade_nat) {
  if (a == std::array<std::uint8_t, 4>{0, 0, 0, 0}) return true;
  if (a[0] == 10 || a[0] == 127) return true;
  if (with_carrier_grade_nat && a[0] == 100 && a[1] >= 64 && a[1] <= 127) return true;
  if (a[0] == 169 && a[1] == 254) return true;
  if (a[0] == 172 && a[1] >= 16 && a[1] <= 31) return true;
  return a[0] == 192 && a[1] == 168;
}

bool ipv6_is_unspecified_or_loopback(const std::array<std::uint8_t, 16>& a) {
  for (std::size_t i = 0; i < 15; ++i) {
    if (a[i] != 0) return false;
  }
  return a[15] == 0 || a[15] == 1;
}

bool ipv6_is_private(const std::array<std::uint8_t, 16>& a) {
  if (ipv6_is_unspecified_or_loopback(a)) return true;
  // The mask drops the lowest bit, so 0xfc and 0xfd both match.
  if ((a[0] & 0xfe) == 0xfc) return true;        // fc00::/7, unique local
  return a[0] == 0xfe && (a[1] & 0xc0) == 0x80;  // fe80::/10, link-local
}

// A scheme of letters only, as real schemes are; "api.corp.example:443/v1" reads as a URL of
// scheme "api.corp.example" under the URL rules, but it is a host with a port.
bool scheme_looks_like_host(std::string_view scheme) {
  return scheme.find('.') != std::string_view::npos;
}

// Without a ":" the whole head is kept. "api.corp.example:443/v1" is first cut to
// "api.corp.example:443" and then to "api.corp.example".
std::string host_of_bare_text(std::string_view text) {
  std::string_view head = text.substr(0, text.find_first_of("/?#"));
  return std::string(head.substr(0, head.find(':')));
}

}  // namespace

std::string extract_host_for_egress(std::string_view url) {
  std::string_view text = base::trim_white_space(url);
  if (text.empty()) return "";
  auto parsed = base::parse_url(text);
  // Both conditions are needed: "data:text/plain,x" has no host either, but its scheme has no dot,
  // so it gives the empty text and not "data".
  if (parsed && !(parsed->host().empty() && scheme_looks_like_host(parsed->scheme()))) {
    return parsed->host();
  }
  return host_of_bare_text(text);
}

bool is_private_or_vpn_address(std::string_view address) {
  if (auto v4 = parse_ipv4(address)) return ipv4_is_private(*v4, true);
  if (auto v6 = parse_ipv6(address)) return ipv6_is_private(*v6);
  return false;
}

bool is_private_or_vpn_host(std::string_view host) {
  std::string_view text = base::trim_white_space(host);
  while (!text.empty() && text.front() == '[') text.remove_prefix(1);
  while (!text.empty() && text.back() == ']') text.remove_suffix(1);
  // An empty host counts as private here, so a caller that wants to refuse a URL without a host
  // has to test for that itself.
  if (text.empty()) return true;
  std::string name = base::ascii_lowercase(text);
  if (name == "localhost" || ends_with_any(name, {".localhost", ".local", ".lan", ".internal"})) {
    return true;
  }
  return is_private_or_vpn_address(name);
}

bool is_private_or_loopback_host(std::string_view host) {
  // ASCII folding is enough here: no non-ASCII letter lower-cases into the letters of
  // "localhost" or ".local", and addresses are ASCII.
  std::string name = base::ascii_lowercase(base::trim_white_space(host));
  if (name.empty()) return true;
  if (name == "localhost" || ends_with_any(name, {".local", ".localhost"})) return true;
  if (auto v4 = parse_ipv4(name)) return ipv4_is_private(*v4, false);
  if (auto v6 = parse_ipv6(name)) return ipv6_is_unspecified_or_loopback(*v6);
  return false;
}

// Trailing dots are dropped first, so the absolute form "db.internal." is recognised as well.
bool needs_resolution_for_egress(std::string_view host) {
  std::string name = base::ascii_lowercase(base::trim_white_space(host));
  while (!name.empty() && name.back() == '.') name.pop_back();
  return ends_with_any(name, {".local", ".lan", ".internal"});
}

bool names_this_machine(std::string_view host) {
  std::string name = base::ascii_lowercase(base::trim_white_space(host));
  while (name.ends_with('.')) name.pop_back();
  return name == "localhost" || name.ends_with(".localhost");
}

bool stays_on_this_machine(std::string_view host) {
  std::string name = base::ascii_lowercase(host);
  if (base::is_loopback_host(name) || name.ends_with(".localhost")) return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, name.c_str(), &v4) == 1) {
    return reinterpret_cast<const unsigned char*>(&v4.s_addr)[0] == 127;
  }
  return false;
}

}  // namespace varmello::auth
