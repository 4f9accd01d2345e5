#pragma once
// The host rules of the outbound egress guard: which host a URL names, and which hosts count as
// inside the machine or its private networks (loopback, private ranges, carrier-grade NAT used by
// overlay VPNs, link-local). Pure functions: no resolution, no state.

#include <string>
#include <string_view>

namespace varmello::auth {

// The host a URL is about to reach, without its port. An absolute URL gives its host as the URL
// rules write it (lower-case for the web schemes, an IPv6 address in brackets); a URL without a
// host (data:, mailto:) the empty text. Text that is no URL (a bare "host:port/path") gives the
// text before the first "/", "?" or "#", cut at its first ":", as written.
std::string extract_host_for_egress(std::string_view url);

// The guard's classifier: the empty host, "localhost", names ending ".localhost", ".local",
// ".lan" or ".internal", 0.0.0.0, 10/8, 100.64/10, 127/8, 169.254/16, 172.16/12, 192.168/16,
// ::, ::1, fc00::/7 and fe80::/10. Brackets around an IPv6 address are dropped first.
bool is_private_or_vpn_host(std::string_view host);

// The narrower twin: the empty host, "localhost", names ending ".local" or ".localhost", and the
// addresses above except 100.64/10 and the IPv6 ranges other than :: and ::1. Brackets are kept
// (so "[::1]" is not an address here).
bool is_private_or_loopback_host(std::string_view host);

// Whether an IP address text (no brackets, no zone) lies in one of the private ranges of
// `is_private_or_vpn_host`; false for text that is no address.
bool is_private_or_vpn_address(std::string_view address);

// The names whose privacy depends on what they resolve to: ".local", ".lan" and ".internal"
// (any case). Anyone on the network can answer for such a name, with any address.
bool needs_resolution_for_egress(std::string_view host);

// "localhost" and every name under ".localhost" (any case, trailing dots ignored): this machine,
// reached on loopback without asking a name server, which would carry the name off the machine.
bool names_this_machine(std::string_view host);

// The loopback names and every IPv4 address of 127.0.0.0/8: a call there never leaves this
// machine.
bool stays_on_this_machine(std::string_view host);

}  // namespace varmello::auth
