#pragma once
// Absolute URLs read the way browsers read them (the WHATWG URL rules for the parts this
// program meets): scheme and, for the special schemes, host in lower case; the scheme's default
// port dropped; an empty path of a special scheme written as "/"; "." and ".." segments
// resolved (an escaped "/" is part of its segment, never a separator). Every caller that
// compares, shows or checks an address uses this one reading.
//
//   auto url = base::parse_url(" HTTPS://Login.Example.COM:443/realms/main/ ");  // trimmed first
//   url->text() == "https://login.example.com/realms/main/"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace varmello::base {

class Url {
 public:
  // "http", "https", ... (lower case).
  const std::string& scheme() const { return scheme_; }
  // The host as the URL writes it: lower case for special schemes, an IPv6 address in
  // brackets ("[::1]"); empty when there is none.
  const std::string& host() const { return host_; }
  // The host without the brackets of an IPv6 address.
  std::string_view host_name() const;
  // The explicit port, none when absent or equal to the scheme's default.
  std::optional<std::uint16_t> port() const { return port_; }
  // The explicit port or the scheme's default (80 for http, 443 for https); none for schemes
  // without one.
  std::optional<std::uint16_t> port_or_default() const;
  // The path, percent-encoded as received ("/" at least for special schemes).
  const std::string& path() const { return path_; }
  // The query without "?", percent-encoded; none when the URL has no "?".
  const std::optional<std::string>& query() const { return query_; }

  // Appends one form-encoded pair to the query ("&" after an existing one).
  void append_query_pair(std::string_view key, std::string_view value);
  // The query's pairs, form-decoded, in order.
  std::vector<std::pair<std::string, std::string>> query_pairs() const;

  // The serialised URL.
  std::string text() const;

 private:
  friend Result<Url> parse_url(std::string_view text);
  std::string scheme_;
  std::string userinfo_;  // "user:password" without "@"; empty when absent
  std::string host_;
  bool has_authority_ = false;
  std::optional<std::uint16_t> port_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// The failure of a URL whose host is an IPv6 address with a zone identifier
// ("https://[fe80::1%25eth0]/"): the zone names a network interface of this machine, so the
// address means nothing, or something else, anywhere the URL is sent; browsers refuse it too.
inline constexpr std::string_view kZoneIdInUrlHost =
    "IPv6 zone identifier in the host (it names an interface of this machine)";

// Parses an absolute URL (leading and trailing ASCII blanks and control characters are
// ignored, as browsers do). Errors (invalid_input): "relative URL without a base", "invalid
// port number", "empty host", kZoneIdInUrlHost, "invalid URL syntax".
Result<Url> parse_url(std::string_view text);

// "localhost", "127.0.0.1" and the IPv6 loopback address ("::1", with or without brackets).
bool is_loopback_host(std::string_view host);

// RFC 3986 percent-encoding, byte by byte: ASCII letters, digits, "-", ".", "_", "~" and the
// characters of `also_kept` stay; every other byte becomes "%" and two upper-case hexadecimal
// digits.
std::string percent_encode(std::string_view text, std::string_view also_kept = {});

// The byte that the escape "%XX" (hexadecimal digits in either case) starting at `at` in `text`
// stands for; none when no escape starts there.
std::optional<unsigned char> percent_escape_at(std::string_view text, std::size_t at);

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a blank becomes "+",
// every other byte "%XX".
std::string form_urlencode(std::string_view text);
// Pairs joined as a form body: "a=1&b=2".
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace varmello::base
