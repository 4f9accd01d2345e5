#include "daemon/remote/share_sessions.h"

#include <algorithm>

#include "crypto/random.h"

namespace varmello::daemon {

std::string generate_12_digit_code() {
  constexpr std::uint64_t kRange = 1'000'000'000'000ULL;
  const std::uint64_t limit = UINT64_MAX - (UINT64_MAX % kRange);
  std::uint64_t value = crypto::random_u64();
  while (value >= limit) value = crypto::random_u64();
  std::string digits = std::to_string(value % kRange);
  digits = std::string(12 - digits.size(), '0') + digits;
  return digits.substr(0, 4) + "-" + digits.substr(4, 4) + "-" + digits.substr(8, 4);
}

std::string remote_invite_token(const std::string& node_id, const std::string& code) {
  if (node_id.empty()) return {};
  std::string digits = code;
  digits.erase(std::remove(digits.begin(), digits.end(), '-'), digits.end());
  return "qv-rem:" + node_id + ":" + digits;
}

}  // namespace varmello::daemon
