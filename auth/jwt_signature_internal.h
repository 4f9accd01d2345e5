#pragma once
// The per-key signature check of ID-token verification, on OpenSSL.

#include <cstdint>
#include <string_view>
#include <vector>

#include "auth/jwt.h"
#include "base/result.h"

namespace varmello::auth::jwt::detail {

// Verifies `signature` over `signed_input` with `key` for the header's `alg`. The failure's
// message is the text the verification reports for this candidate key.
base::Result<void> verify_signature(std::string_view alg, const Jwk& key,
                                    std::string_view signed_input,
                                    const std::vector<std::uint8_t>& signature);

}  // namespace varmello::auth::jwt::detail
