#include "daemon/http/host_check.h"

#include <boost/asio/ip/address.hpp>

#include <charconv>

namespace varmello::daemon::http {

namespace {

std::string lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

bool valid_port(std::string_view port) {
  if (port.empty()) return true;  // "host:" is allowed by the syntax
  unsigned value = 0;
  auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  return error == std::errc{} && end == port.data() + port.size() && value <= 65535;
}

struct SplitHost {
  std::string name;  // lower case; an IPv6 address without its brackets
  bool bracketed = false;
};

std::optional<SplitHost> split_host(std::string_view host) {
  if (host.empty()) return std::nullopt;
  std::string_view name;
  std::string_view port;
  bool bracketed = false;
  if (host.front() == '[') {
    std::size_t close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    name = host.substr(1, close - 1);
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
    bracketed = true;
  } else {
    std::size_t colon = host.find(':');
    if (colon != std::string_view::npos && host.find(':', colon + 1) != std::string_view::npos) {
      return std::nullopt;  // an IPv6 address needs its brackets
    }
    name = host.substr(0, colon);
    if (colon != std::string_view::npos) port = host.substr(colon + 1);
  }
  if (name.empty() || !valid_port(port)) return std::nullopt;
  return SplitHost{lowercase(name), bracketed};
}

bool is_loopback_name(const SplitHost& host) {
  boost::system::error_code error;
  if (host.bracketed) {
    auto address = boost::asio::ip::make_address_v6(host.name, error);
    return !error && address.is_loopback();
  }
  std::string_view name = host.name;
  if (name.size() > 1 && name.back() == '.') name.remove_suffix(1);  // the root label
  if (name == "localhost") return true;
  auto address = boost::asio::ip::make_address_v4(std::string(name), error);
  return !error && address.is_loopback();
}

}  // namespace

bool host_allowed(std::string_view host, const std::vector<std::string>& extra_hosts) {
  auto split = split_host(host);
  if (!split) return false;
  if (is_loopback_name(*split)) return true;
  const std::string whole = lowercase(host);
  for (const std::string& extra : extra_hosts) {
    const std::string allowed = lowercase(extra);
    if (allowed == whole) return true;
    auto allowed_split = split_host(allowed);
    bool allowed_has_port =
        allowed_split &&
        allowed.size() > allowed_split->name.size() + (allowed_split->bracketed ? 2 : 0);
    if (allowed_split && !allowed_has_port && allowed_split->name == split->name) return true;
  }
  return false;
}

std::optional<AbsoluteTarget> split_absolute_target(std::string_view target) {
  std::size_t scheme_end = target.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  std::string scheme = lowercase(target.substr(0, scheme_end));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view rest = target.substr(scheme_end + 3);
  std::size_t authority_end = rest.find_first_of("/?#");
  AbsoluteTarget split;
  split.authority = std::string(rest.substr(0, authority_end));
  std::string_view origin =
      authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  // Built by appending: g++ 12 at -O2 takes assigning a literal and then appending for an
  // overlapping copy (-Wrestrict).
  if (origin.empty() || origin.front() != '/') split.target.push_back('/');
  split.target.append(origin.data(), origin.size());
  return split;
}

}  // namespace varmello::daemon::http
