#pragma once
// Resolving a local-network name (".local", ".lan", ".internal", ...) without asking a unicast
// name server, for the local-only mode, in which the system's resolver may well be a public
// server: the hosts file first, then a one-shot multicast DNS question (A and AAAA) on the local
// link, whose answers come back to our own port. Blocking: call it from the blocking pool.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/address.h"

namespace varmello::net {

struct LocalNameOptions {
  std::filesystem::path hosts_file = "/etc/hosts";
  // How long to wait for multicast answers.
  std::chrono::milliseconds timeout{1500};
  // Where the question goes; tests point it at a responder of their own.
  SocketAddress mdns_group = SocketAddress::ipv4({224, 0, 0, 251}, 5353);
};

// The addresses (text, no brackets, no duplicates) `name` has in the hosts file, else those
// multicast DNS answers give before the time-out; not_found when neither knows it.
base::Result<std::vector<std::string>> resolve_local_name(std::string_view name,
                                                          const LocalNameOptions& options = {});

// The addresses of `name` in a hosts file's text ("address name alias..." lines, "#" comments).
std::vector<std::string> hosts_file_addresses(std::string_view text, std::string_view name);

}  // namespace varmello::net
