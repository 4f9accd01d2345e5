#pragma once
// Test hooks of the QUIC endpoint.

#include "net/endpoint.h"

namespace varmello::net::detail {

// Makes a QUIC endpoint deaf and mute without closing anything, as if its machine had left the
// network: its peers find out only through their idle time-outs. No effect on other endpoints.
void make_quic_endpoint_vanish(const Endpoint& endpoint);

}  // namespace varmello::net::detail
