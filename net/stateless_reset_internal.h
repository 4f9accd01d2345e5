#pragma once
// Stateless reset tokens of the QUIC endpoint. A token is derived from the connection id under
// a secret derived from the node's key, so that the same node, restarted with no memory of its
// connections, still proves that it issued a connection id and can end the peer's connection
// at once instead of leaving it to the idle time-out.

#include <array>
#include <cstdint>
#include <span>

#include "net/node_id.h"

namespace varmello::net::detail {

inline constexpr std::size_t kResetTokenSize = 16;
using ResetToken = std::array<uint8_t, kResetTokenSize>;

class ResetTokens {
 public:
  explicit ResetTokens(const SecretKey& key);
  ~ResetTokens();
  ResetToken token_for(std::span<const uint8_t> connection_id) const;

 private:
  std::array<uint8_t, 32> secret_{};
};

}  // namespace varmello::net::detail
