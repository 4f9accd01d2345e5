#pragma once
// Keccak-f[1600] and the FIPS 202 functions ML-KEM is built from: SHA3-256, SHA3-512, SHAKE128
// with incremental squeezing (the matrix sampler reads as many blocks as its rejection sampling
// needs) and SHAKE256. OpenSSL 3.0 cannot squeeze a SHAKE stream twice, hence this small copy of
// the permutation. Only the crypto library uses it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/bytes.h"

namespace varmello::crypto::keccak {

// A sponge over Keccak-f[1600] with the given rate and domain-separation byte (0x06 for SHA-3,
// 0x1F for SHAKE). Absorb everything first, then squeeze; absorbing after squeezing is not
// supported. The state is wiped on destruction.
class Sponge {
 public:
  Sponge(std::size_t rate_bytes, std::uint8_t domain);
  ~Sponge();
  Sponge(const Sponge&) = delete;
  Sponge& operator=(const Sponge&) = delete;

  void absorb(ByteView bytes);
  // Fills `out` with the next bytes of the output stream.
  void squeeze(std::span<std::uint8_t> out);

 private:
  void finish_absorbing();

  std::array<std::uint64_t, 25> state_{};
  std::size_t rate_;
  std::uint8_t domain_;
  std::size_t position_ = 0;  // byte offset in the current block
  bool squeezing_ = false;
};

inline constexpr std::size_t kShake128Rate = 168;
inline constexpr std::size_t kShake256Rate = 136;
inline constexpr std::size_t kSha3_256Rate = 136;
inline constexpr std::size_t kSha3_512Rate = 72;

inline Sponge shake128() { return Sponge(kShake128Rate, 0x1F); }
inline Sponge shake256() { return Sponge(kShake256Rate, 0x1F); }

std::array<std::uint8_t, 32> sha3_256(ByteView bytes);
// SHA3-512 of the concatenation of `first` and `second`.
std::array<std::uint8_t, 64> sha3_512(ByteView first, ByteView second = {});
// SHAKE256 of the concatenation of `first` and `second`, `out.size()` bytes.
void shake256(ByteView first, ByteView second, std::span<std::uint8_t> out);

}  // namespace varmello::crypto::keccak
