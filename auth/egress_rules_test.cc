/*
 * Pins the host rules with tables of inputs and expected answers, needing no network or guard. The
 * first test covers the step from URL to host, the second runs both classifiers over the same
 * hosts, and the third covers the names that must be resolved before they are trusted as private.
 */
#include "auth/egress_rules.h"

#include <gtest/gtest.h>

namespace varmello::auth {
namespace {

TEST(EgressRules, HostOfAUrlOrOfBareText) {
  // The web URLs come back in lower case because they are parsed, while "Printer.LAN/status" has
  // no scheme and keeps its letters; the classifiers fold case themselves.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://Registry.Corp.Example:8443/v1?q=1", "registry.corp.example"},
      {"  http://127.0.0.1:9000/x  ", "127.0.0.1"},
      {"http://[::1]:80/", "[::1]"},
      {"wss://relay.example/ws", "relay.example"},
      {"data:text/plain,hello", ""},
      {"mailto:someone@example.com", ""},
      {"", ""},
      {"   ", ""},
      // No scheme: the text before the path, cut at the port, as written.
      {"api.corp.example:443/v1", "api.corp.example"},
      {"10.0.0.5:9000/x", "10.0.0.5"},
      {"Printer.LAN/status", "Printer.LAN"},
  };
  for (const auto& [url, host] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(extract_host_for_egress(url), host);
  }
}

TEST(EgressRules, TheTwoClassifiersDifferWhereTheyShould) {
  struct Case {
    std::string_view host;
    bool vpn;
    bool loopback;
  };
  const Case cases[] = {
      {"", true, true},
      {"localhost", true, true},
      {"LOCALHOST", true, true},
      {"app.localhost", true, true},
      {"nas.local", true, true},
      {"nas.lan", true, false},
      {"db.internal", true, false},
      {"0.0.0.0", true, true},
      {"10.1.2.3", true, true},
      {"100.64.0.1", true, false},
      {"100.100.1.2", true, false},
      {"100.127.255.255", true, false},
      {"100.128.0.1", false, false},
      {"127.0.0.1", true, true},
      {"127.9.9.9", true, true},
      {"169.254.10.1", true, true},
      {"172.16.0.1", true, true},
      {"172.31.0.9", true, true},
      {"172.32.0.1", false, false},
      {"192.168.1.1", true, true},
      {"203.0.113.7", false, false},
      {"8.8.8.8", false, false},
      {"::", true, true},
      {"::1", true, true},
      {"[::1]", true, false},  // the narrow twin keeps brackets
      {"fd12::1", true, false},
      {"fe80::1", true, false},
      {"fe80::1%eth0", false, false},
      {"2001:db8::1", false, false},
      {"::ffff:127.0.0.1", false, false},
      {"registry.corp.example", false, false},
      {"010.0.0.1", false, false},
      {"2130706433", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(is_private_or_vpn_host(c.host), c.vpn);
    EXPECT_EQ(is_private_or_loopback_host(c.host), c.loopback);
  }
}

TEST(EgressRules, OnlyLanNamesNeedResolution) {
  for (std::string_view host : {"nas.local", "NAS.LAN", "db.internal", "db.internal."}) {
    SCOPED_TRACE(host);
    EXPECT_TRUE(needs_resolution_for_egress(host));
  }
  // Loopback names and literal addresses are judged as they stand, and "example.com" is not
  // private by name, so a lookup would settle nothing for them.
  for (std::string_view host : {"localhost", "app.localhost", "10.0.0.1", "example.com", ""}) {
    SCOPED_TRACE(host);
    EXPECT_FALSE(needs_resolution_for_egress(host));
  }
}

}  // namespace
}  // namespace varmello::auth
