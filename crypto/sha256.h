#pragma once
// SHA-256 through OpenSSL 3 (which uses the CPU's SHA instructions): one-shot and streaming.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "crypto/bytes.h"

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

namespace varmello::crypto {

inline constexpr std::size_t kSha256DigestSize = 32;
using Sha256Digest = std::array<uint8_t, kSha256DigestSize>;

Sha256Digest sha256(ByteView bytes);
inline Sha256Digest sha256(std::string_view text) { return sha256(byte_view(text)); }

// Streaming SHA-256. Move-only.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  Sha256& update(ByteView bytes);
  Sha256& update(std::string_view text) { return update(byte_view(text)); }

  // The digest of everything given since construction or the last reset; the hasher is then
  // reset, ready for a new message.
  Sha256Digest finalize();
  void reset();

 private:
  struct ContextDeleter {
    void operator()(evp_md_ctx_st* context) const;
  };
  std::unique_ptr<evp_md_ctx_st, ContextDeleter> context_;
};

}  // namespace varmello::crypto
