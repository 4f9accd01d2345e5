/*
 * Implements the Keccak permutation and a byte-oriented sponge on top of it, then builds the
 * fixed-output hashes from that sponge. Input bytes are XORed into the state at `position_`, and
 * the permutation runs each time a full block of `rate_` bytes has been taken in. The first
 * `squeeze` pads the input and switches to output, after which `position_` counts the bytes read
 * from the current block. Later calls continue the same stream.
 */
#include "crypto/keccak_internal.h"

#include <bit>

#include "crypto/secure_memory.h"

namespace varmello::crypto::keccak {
namespace {

constexpr std::array<std::uint64_t, 24> kRoundConstants = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808AULL, 0x8000000080008000ULL,
    0x000000000000808BULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008AULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000AULL,
    0x000000008000808BULL, 0x800000000000008BULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800AULL, 0x800000008000000AULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
};

// Rotation offsets and the lane permutation of the rho and pi steps, in the order the combined
// loop visits the lanes.
constexpr std::array<int, 24> kRotations = {1,  3,  6,  10, 15, 21, 28, 36, 45, 55, 2,  14,
                                            27, 41, 56, 8,  25, 43, 62, 18, 39, 61, 20, 44};
// Entry i belongs with entry i of `kRotations`: the lane moved to kPiLanes[i] is rotated by
// kRotations[i], so the two tables must keep the same order.
constexpr std::array<int, 24> kPiLanes = {10, 7,  11, 17, 18, 3, 5,  16, 8,  21, 24, 4,
                                          15, 23, 19, 13, 12, 2, 20, 14, 22, 9,  6,  1};

void keccak_f1600(std::array<std::uint64_t, 25>& a) {
  for (std::uint64_t round_constant : kRoundConstants) {
    // theta
    std::uint64_t c[5];
    // c[x] is the parity of column x. All five must be computed before the next loop starts
    // changing lanes.
    for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
    for (int x = 0; x < 5; ++x) {
      std::uint64_t d = c[(x + 4) % 5] ^ std::rotl(c[(x + 1) % 5], 1);
      for (int y = 0; y < 25; y += 5) a[y + x] ^= d;
    }
    // rho and pi
    std::uint64_t current = a[1];
    // Follows one cycle through 24 lanes, carrying the displaced lane in `current`. First a[1]
    // rotated by 1 goes to lane 10, then the old lane 10 rotated by 3 goes to lane 7. Lane 0
    // neither moves nor rotates.
    for (int i = 0; i < 24; ++i) {
      int lane = kPiLanes[i];
      std::uint64_t next = a[lane];
      a[lane] = std::rotl(current, kRotations[i]);
      current = next;
    }
    // chi
    for (int y = 0; y < 25; y += 5) {
      // Each new lane needs the old values of its two right-hand neighbours, so the row is copied
      // before it is overwritten.
      std::uint64_t row[5];
      for (int x = 0; x < 5; ++x) row[x] = a[y + x];
      for (int x = 0; x < 5; ++x) a[y + x] = row[x] ^ (~row[(x + 1) % 5] & row[(x + 2) % 5]);
    }
    // iota
    a[0] ^= round_constant;
  }
}

void xor_byte(std::array<std::uint64_t, 25>& state, std::size_t index, std::uint8_t value) {
  // Lanes are filled low byte first by shifting, whatever the host's byte order: index 9 is bits 8
  // to 15 of lane 1.
  state[index / 8] ^= std::uint64_t{value} << (8 * (index % 8));
}

std::uint8_t state_byte(const std::array<std::uint64_t, 25>& state, std::size_t index) {
  return static_cast<std::uint8_t>(state[index / 8] >> (8 * (index % 8)));
}

}  // namespace

Sponge::Sponge(std::size_t rate_bytes, std::uint8_t domain) : rate_(rate_bytes), domain_(domain) {}

Sponge::~Sponge() {
  secure_zero(
      std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(state_.data()), sizeof(state_)));
}

void Sponge::absorb(ByteView bytes) {
  for (std::uint8_t byte : bytes) {
    xor_byte(state_, position_, byte);
    // Permuting as soon as the block is full keeps `position_` below `rate_` between calls, so the
    // padding always has a byte to go into.
    if (++position_ == rate_) {
      keccak_f1600(state_);
      position_ = 0;
    }
  }
}

void Sponge::finish_absorbing() {
  // With one free byte left in the block, both XORs hit the same byte: 0x06 and 0x80 combine to
  // 0x86.
  xor_byte(state_, position_, domain_);
  xor_byte(state_, rate_ - 1, 0x80);
  keccak_f1600(state_);
  position_ = 0;
  squeezing_ = true;
}

void Sponge::squeeze(std::span<std::uint8_t> out) {
  if (!squeezing_) finish_absorbing();
  for (std::uint8_t& byte : out) {
    // The next permutation waits until another byte is wanted, so reading exactly one block costs
    // no extra one.
    if (position_ == rate_) {
      keccak_f1600(state_);
      position_ = 0;
    }
    byte = state_byte(state_, position_++);
  }
}

std::array<std::uint8_t, 32> sha3_256(ByteView bytes) {
  Sponge sponge(kSha3_256Rate, 0x06);
  sponge.absorb(bytes);
  std::array<std::uint8_t, 32> out;
  sponge.squeeze(out);
  return out;
}

std::array<std::uint8_t, 64> sha3_512(ByteView first, ByteView second) {
  Sponge sponge(kSha3_512Rate, 0x06);
  sponge.absorb(first);
  sponge.absorb(second);
  std::array<std::uint8_t, 64> out;
  sponge.squeeze(out);
  return out;
}

void shake256(ByteView first, ByteView second, std::span<std::uint8_t> out) {
  Sponge sponge = Sponge(kShake256Rate, 0x1F);
  sponge.absorb(first);
  sponge.absorb(second);
  sponge.squeeze(out);
}

}  // namespace varmello::crypto::keccak
