#pragma once
// Two network namespaces of the test's own joined by a veth pair, as two machines on one cable:
// "veth0" in `a` with `address_a`, "veth1" in `b` with `address_b`, both up with their loopback.
// The interface names live inside the namespaces and the namespaces' names are unique (see
// `NetworkNamespace`), so tests running side by side never meet. Both namespaces, and the pair
// with them, are deleted on destruction. Needs root and `ip`: `create` fails otherwise; a test
// asks `network_namespace_unavailable` first and skips with the reason.

#include <memory>
#include <string>

#include "base/result.h"
#include "testing/network_namespace.h"

namespace varmello::testing {

enum class PairRoute { kOnlyTheLink, kDefaultThroughThePair };

class NetworkNamespacePair {
 public:
  static constexpr const char* kInterfaceA = "veth0";
  static constexpr const char* kInterfaceB = "veth1";

  // Addresses in "address/prefix" form ("10.77.0.1/24"). With kDefaultThroughThePair each side's
  // default route goes through the pair (broadcasts to 255.255.255.255 need one).
  static base::Result<std::unique_ptr<NetworkNamespacePair>> create(
      const std::string& address_a, const std::string& address_b,
      PairRoute route = PairRoute::kOnlyTheLink);

  const NetworkNamespace& a() const { return *a_; }
  const NetworkNamespace& b() const { return *b_; }

 private:
  NetworkNamespacePair() = default;
  std::unique_ptr<NetworkNamespace> a_;
  std::unique_ptr<NetworkNamespace> b_;
};

}  // namespace varmello::testing
