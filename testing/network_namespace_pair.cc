#include "testing/network_namespace_pair.h"

namespace varmello::testing {

base::Result<std::unique_ptr<NetworkNamespacePair>> NetworkNamespacePair::create(
    const std::string& address_a, const std::string& address_b, PairRoute route) {
  auto pair = std::unique_ptr<NetworkNamespacePair>(new NetworkNamespacePair());
  pair->a_ = TRY(NetworkNamespace::create({}));
  pair->b_ = TRY(NetworkNamespace::create({}));
  // Made inside `a` with its other end moved straight into `b`: it never exists in the
  // machine's own namespace, and deleting the namespaces deletes it.
  TRY(pair->a_->ip({"link", "add", kInterfaceA, "type", "veth", "peer", "name", kInterfaceB,
                    "netns", pair->b_->name()}));
  struct Side {
    const NetworkNamespace& space;
    const std::string& address;
    const char* interface;
  };
  for (const Side& side :
       {Side{*pair->a_, address_a, kInterfaceA}, Side{*pair->b_, address_b, kInterfaceB}}) {
    TRY(side.space.ip({"addr", "add", side.address, "dev", side.interface}));
    TRY(side.space.ip({"link", "set", side.interface, "up"}));
    if (route == PairRoute::kDefaultThroughThePair) {
      TRY(side.space.ip({"route", "add", "default", "dev", side.interface}));
    }
  }
  return pair;
}

}  // namespace varmello::testing
