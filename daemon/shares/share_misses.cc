/*
 * Reduces a remote address to the key of one visitor and counts that visitor's misses in one
 * lock-out table. Reading the wait and recording a miss go through the same key and clock, so a
 * visitor who changes ports stays the same one.
 */
#include "daemon/shares/share_misses.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>

#include "base/clock.h"

namespace varmello::daemon {
namespace {

http::FailureLockout::Time now() { return std::chrono::milliseconds(base::unix_ms()); }

}  // namespace

std::string share_visitor_key(std::string_view remote_address) {
  std::string_view host = remote_address;
  if (host.starts_with('[')) {
    host = host.substr(1, host.find(']') - 1);
  } else if (std::ranges::count(host, ':') == 1) {
    // A single colon separates a port; a bare IPv6 address such as "::1" has more and stays whole.
    host = host.substr(0, host.find(':'));
  }
  boost::system::error_code error;
  const boost::asio::ip::address address = boost::asio::ip::make_address(std::string(host), error);
  if (error) return std::string(host);
  if (!address.is_v6()) return address.to_string();
  const boost::asio::ip::address_v6 v6 = address.to_v6();
  if (v6.is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_string();
  }
  boost::asio::ip::address_v6::bytes_type bytes = v6.to_bytes();
  // Clears the lower 8 of the 16 bytes, so hosts of one /64 share one count.
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

ShareMisses::ShareMisses()
    : lockout_({.failures_per_window = kShareMissesPerWindow,
                .window = kShareMissWindow,
                .first_lockout = kShareFirstMissWait,
                .longest_lockout = kShareLongestMissWait,
                .max_clients = kShareTrackedAddresses}) {}

std::chrono::milliseconds ShareMisses::wait_left(std::string_view remote_address) const {
  // Rounds up, so a remainder below a millisecond is not taken for zero, which means no wait.
  return std::chrono::ceil<std::chrono::milliseconds>(
      lockout_.lockout_left(share_visitor_key(remote_address), now()));
}

void ShareMisses::record_miss(std::string_view remote_address) {
  (void)lockout_.record_failure(share_visitor_key(remote_address), now());
}

}  // namespace varmello::daemon
