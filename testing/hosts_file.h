#pragma once
// For tests: the names the machine's hosts file ("/etc/hosts") gives an address, so that a test
// can reach a server through a plain name that resolves to loopback without any DNS.

#include <string>
#include <string_view>
#include <vector>

namespace varmello::testing {

// Every name that a line of the hosts file maps to `address` ("127.0.0.1"), in file order;
// empty when the file is missing.
std::vector<std::string> hosts_file_names_for(std::string_view address);

}  // namespace varmello::testing
