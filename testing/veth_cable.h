#pragma once
// For tests across network namespaces: a veth pair laid between two namespaces (a cable), and the
// bytes an interface sent so far (where the packets went).

#include <cstdint>
#include <string>

#include "base/result.h"
#include "testing/network_namespace.h"

namespace varmello::testing {

// Joins `a` and `b` by a veth pair, `name_a` with `address_a` ("10.0.0.1/24") in `a` and
// `name_b` with `address_b` in `b`, both up.
base::Result<void> lay_veth_cable(const NetworkNamespace& a, const std::string& name_a,
                                  const std::string& address_a, const NetworkNamespace& b,
                                  const std::string& name_b, const std::string& address_b);

// Bytes sent out of `device` in `space` so far (bytes, not packets: a segmented send is one
// packet on a veth); 0 when the interface is not there.
std::uint64_t transmitted_bytes(const NetworkNamespace& space, const std::string& device);

}  // namespace varmello::testing
