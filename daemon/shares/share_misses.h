#pragma once
// Slows down an address that keeps opening share links that lead nowhere (an unknown slug, a
// revoked or expired link, one whose downloads are used up), so slugs cannot be guessed at the
// rate the service answers: after `kShareMissesPerWindow` misses within `kShareMissWindow` every
// request of that address to the public page waits `kShareFirstMissWait`, twice as long at each
// further lock-out (at most `kShareLongestMissWait`). A link that is served does not count and
// clears nothing (else one live link would reset the count between guesses). Other addresses are
// not affected; at most `kShareTrackedAddresses` are tracked. Time is the process clock
// (`base::unix_ms`), so tests set it.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "daemon/http/failure_lockout.h"

namespace varmello::daemon {

inline constexpr int kShareMissesPerWindow = 10;
inline constexpr std::chrono::minutes kShareMissWindow{1};
inline constexpr std::chrono::minutes kShareFirstMissWait{1};
inline constexpr std::chrono::hours kShareLongestMissWait{1};
inline constexpr std::size_t kShareTrackedAddresses = 4096;

// The visitor a request's remote address ("host:port", "[v6]:port") is counted as: its host
// without the port; an IPv4 address mapped into IPv6 as the IPv4 address, and any other IPv6
// address by its /64 network, since one machine commonly holds a whole /64.
std::string share_visitor_key(std::string_view remote_address);

class ShareMisses {
 public:
  ShareMisses();

  // How long the visitor at `remote_address` must still wait before a link is looked up for it;
  // zero when it is not slowed down.
  std::chrono::milliseconds wait_left(std::string_view remote_address) const;
  // One request of that visitor that found no live link.
  void record_miss(std::string_view remote_address);

 private:
  http::FailureLockout lockout_;
};

}  // namespace varmello::daemon
