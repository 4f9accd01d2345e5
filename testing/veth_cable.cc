/*
 * Drives the `ip` program to join two namespaces and to read an interface's send counter.
 */
#include "testing/veth_cable.h"

#include <sstream>

#include "base/process.h"

namespace varmello::testing {

base::Result<void> lay_veth_cable(const NetworkNamespace& a, const std::string& name_a,
                                  const std::string& address_a, const NetworkNamespace& b,
                                  const std::string& name_b, const std::string& address_b) {
  // The peer is created directly inside `b`, so no later step has to move it there. This comes
  // first because the address and link commands need both ends to exist.
  TRY(a.ip({"link", "add", name_a, "type", "veth", "peer", "name", name_b, "netns", b.name()}));
  TRY(a.ip({"addr", "add", address_a, "dev", name_a}));
  TRY(b.ip({"addr", "add", address_b, "dev", name_b}));
  TRY(a.ip({"link", "set", name_a, "up"}));
  TRY(b.ip({"link", "set", name_b, "up"}));
  return base::ok();
}

std::uint64_t transmitted_bytes(const NetworkNamespace& space, const std::string& device) {
  base::ProcessRequest request;
  request.program = "ip";
  request.args = {"-n", space.name(), "-s", "link", "show", "dev", device};
  auto output = base::run_process(request);
  if (!output || output->exit_code != 0) return 0;
  // "    TX:  bytes packets errors ..." then the figures on the next line.
  auto at = output->stdout_text.find("TX:");
  if (at == std::string::npos) return 0;
  auto line = output->stdout_text.find('\n', at);
  if (line == std::string::npos) return 0;
  // Extraction skips the leading spaces and stops after the first figure: "    1500 10 0" gives
  // 1500. Text that is not a number leaves 0.
  std::istringstream figures(output->stdout_text.substr(line + 1));
  std::uint64_t bytes = 0;
  figures >> bytes;
  return bytes;
}

}  // namespace varmello::testing
