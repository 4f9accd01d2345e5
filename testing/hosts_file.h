#pragma once
// For tests: the names the machine's hosts file ("/etc/hosts") gives its addresses, so that a
// test can reach a server through a plain name that resolves to loopback without any DNS.

#include <string>
#include <string_view>
#include <vector>

namespace varmello::testing {

struct HostsFileEntry {
  std::string address;
  std::string name;
};

// Every (address, name) pair of the hosts file, in file order; empty when the file is missing.
std::vector<HostsFileEntry> hosts_file_entries();

// The names the hosts file maps to `address` ("127.0.0.1"), in file order.
std::vector<std::string> hosts_file_names_for(std::string_view address);

}  // namespace varmello::testing
