/*
 * Turns a relay address into a host and port, refusing embedded credentials and empty hosts. The
 * turn: form is split by hand, because it has no "//" authority, while http and https URLs go
 * through Boost.URL; both check ports with parse_relay_port. An address without a port keeps
 * RelayServer's default.
 */
#include "net/relay_url.h"

#include <boost/url/parse.hpp>

#include <cctype>
#include <charconv>

namespace varmello::net {
namespace {

base::Result<std::uint16_t> parse_relay_port(std::string_view text) {
  unsigned value = 0;
  // The whole text must be digits: "3478x" stops at the x and is refused, as is empty text.
  // Parsing into unsigned lets 70000 reach the range check instead of wrapping to 4464.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
    return base::Error::invalid("invalid relay port '" + std::string(text) + "'");
  }
  return static_cast<std::uint16_t>(value);
}

// "host", "host:port", "[v6]", "[v6]:port".
base::Result<RelayServer> parse_relay_host_port(std::string_view text) {
  RelayServer server;
  std::string_view port;
  if (text.starts_with('[')) {
    auto close = text.find(']');
    if (close == std::string_view::npos) return base::Error::invalid("unclosed '[' in relay host");
    // For "[2001:db8::7]:3478", close is 12, the host is the 11 characters between the brackets,
    // and rest is ":3478".
    server.host = std::string(text.substr(1, close - 1));
    auto rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':')) return base::Error::invalid("unexpected text after the host");
      port = rest.substr(1);
    }
  } else {
    // IPv6 needs brackets: a bare "2001:db8::7" splits at the first colon and fails on the port
    // "db8::7".
    auto colon = text.find(':');
    server.host = std::string(text.substr(0, colon));
    if (colon != std::string_view::npos) port = text.substr(colon + 1);
  }
  if (server.host.empty()) return base::Error::invalid("the relay URL names no host");
  for (char c : server.host) {
    // The colon is let through for bracketed IPv6 hosts. The cast matters because isalnum is
    // undefined for negative char values.
    bool allowed =
        std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '_';
    if (!allowed) return base::Error::invalid("invalid character in the relay host");
  }
  // A trailing colon, as in "host:", leaves port empty, so it is tested separately and refused by
  // parse_relay_port instead of silently taking the default.
  if (!port.empty() || text.ends_with(':')) {
    auto parsed = parse_relay_port(port);
    if (!parsed) return std::move(parsed).error();
    server.port = *parsed;
  }
  return server;
}

}  // namespace

base::Result<RelayServer> parse_relay_url(std::string_view url) {
  if (url.starts_with("turn:")) {
    auto rest = url.substr(5);
    if (rest.starts_with("//")) return base::Error::invalid("a turn: URI has no '//'");
    auto query = rest.find('?');
    if (query != std::string_view::npos) {
      auto parameters = rest.substr(query + 1);
      if (parameters != "transport=udp") {
        return base::Error::invalid("only UDP relays are supported (transport=udp)");
      }
      rest = rest.substr(0, query);
    }
    // Tested before splitting, since "user:pw@relay" would otherwise be reported as the bad port
    // "pw@relay".
    if (rest.find('@') != std::string_view::npos) {
      return base::Error::invalid("relay credentials belong in the settings, not in the URL");
    }
    return parse_relay_host_port(rest);
  }
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) return base::Error::invalid(parsed.error().message());
  if (parsed->scheme() != "https" && parsed->scheme() != "http") {
    return base::Error::invalid("expected a turn: URI or an http or https URL with a host");
  }
  if (parsed->has_userinfo()) {
    return base::Error::invalid("relay credentials belong in the settings, not in the URL");
  }
  if (parsed->host().empty()) return base::Error::invalid("the relay URL names no host");
  RelayServer server;
  server.host = std::string(parsed->host_address());
  if (parsed->host_type() == boost::urls::host_type::ipv6) {
    // host_address() of "[::1]" is "::1" already in Boost.URL 1.81; strip brackets if any.
    if (server.host.starts_with('[')) server.host = server.host.substr(1, server.host.size() - 2);
  }
  // Without an explicit port the default stays, not the scheme's 443 or 80. Any path or query in
  // the URL is ignored.
  if (parsed->has_port()) {
    auto port = parse_relay_port(parsed->port());
    if (!port) return std::move(port).error();
    server.port = *port;
  }
  return server;
}

}  // namespace varmello::net
