#pragma once
// HMAC-SHA256 through OpenSSL 3 (one-shot and streaming) and a constant-time comparison for
// checking MACs and tokens.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "crypto/bytes.h"

struct evp_mac_ctx_st;  // OpenSSL's EVP_MAC_CTX

namespace varmello::crypto {

inline constexpr std::size_t kHmacSha256Size = 32;
using HmacSha256Digest = std::array<uint8_t, kHmacSha256Size>;

// The HMAC-SHA256 of `message` under `key` (any length, the empty key included).
HmacSha256Digest hmac_sha256(ByteView key, ByteView message);

// Streaming HMAC-SHA256 under one key. Move-only.
class HmacSha256 {
 public:
  explicit HmacSha256(ByteView key);
  ~HmacSha256();
  HmacSha256(HmacSha256&&) noexcept;
  HmacSha256& operator=(HmacSha256&&) noexcept;

  HmacSha256& update(ByteView bytes);
  HmacSha256& update(std::string_view text) { return update(byte_view(text)); }

  // The MAC of everything given since construction or the last reset; the object is then
  // reset, ready for a new message under the same key.
  HmacSha256Digest finalize();
  void reset();

 private:
  struct ContextDeleter {
    void operator()(evp_mac_ctx_st* context) const;
  };
  std::unique_ptr<evp_mac_ctx_st, ContextDeleter> context_;
};

// True when `a` and `b` hold the same bytes. The time taken depends only on the lengths (which
// are not secret), never on where the bytes differ, so a MAC check leaks nothing.
bool constant_time_equal(ByteView a, ByteView b);

}  // namespace varmello::crypto
