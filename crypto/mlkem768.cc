/*
 * Implements ML-KEM-768 as a public-key encryption scheme over polynomials modulo 3329, wrapped in
 * hashing that turns it into a key encapsulation. Secrets and noise are sampled from hash output,
 * multiplied with a matrix in the NTT domain, and packed into bytes at 12, 10, 4 or 1 bits per
 * coefficient. Encapsulation derives the shared secret and the encryption randomness from one
 * message. Decapsulation recovers that message, encrypts it again and compares the result with the
 * ciphertext it was given. Public inputs are length-checked before the internal functions, which
 * take raw pointers, read them.
 */
#include "crypto/mlkem768.h"

#include <algorithm>
#include <string>

#include "crypto/keccak_internal.h"
#include "crypto/random.h"

namespace varmello::crypto {
namespace {

constexpr int kK = 3;
constexpr std::uint32_t kQ = 3329;
constexpr std::size_t kN = 256;
// Ciphertext coefficients are rounded to these widths: `kDu` bits for the vector u and `kDv` bits
// for v.
constexpr int kDu = 10;
constexpr int kDv = 4;
// 256 coefficients of 12 bits are 3072 bits, which is 384 bytes.
constexpr std::size_t kPolyBytes = 384;                // one polynomial, 12 bits each
constexpr std::size_t kVectorBytes = kK * kPolyBytes;  // 1152: t-hat or s-hat
constexpr std::size_t kU_Bytes = kK * 32 * kDu;        // 960
constexpr std::size_t kV_Bytes = 32 * kDv;             // 128
// Each of the 256 coefficients uses 4 random bits, 128 bytes in all.
constexpr std::size_t kCbdBytes = 64 * 2;              // eta = 2
static_assert(kVectorBytes + 32 == kMlKem768EncapsulationKeySize);
static_assert(kU_Bytes + kV_Bytes == kMlKem768CiphertextSize);
// One vector for the secret, one inside the embedded encapsulation key, and three 32-byte strings:
// the matrix seed, the key hash and z. That is 2304 + 96 = 2400.
static_assert(2 * kVectorBytes + 96 == kMlKem768DecapsulationKeySize);

using Poly = std::array<std::uint16_t, kN>;  // coefficients in [0, q)
using PolyVector = std::array<Poly, kK>;
using Matrix = std::array<PolyVector, kK>;

// Wipes its value on destruction: every intermediate that depends on secret data lives in one.
template <class T>
struct Scrubbed {
  // Starts zeroed, which the accumulators passed to `multiply_add_ntt` rely on.
  T value{};
  Scrubbed() = default;
  Scrubbed(const Scrubbed&) = delete;
  Scrubbed& operator=(const Scrubbed&) = delete;
  ~Scrubbed() {
    secure_zero(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&value), sizeof(T)));
  }
};

// --- arithmetic modulo q, constant time ---

// r in [0, 2q) -> r mod q.
constexpr std::uint16_t subtract_q_if_needed(std::uint32_t r) {
  r -= kQ;
  // If the subtraction wrapped, bit 31 is set and the mask becomes all ones, adding q back. For r
  // = 5 the result is 5 again; for r = 3330 nothing is added and it is 1.
  r += (0u - (r >> 31)) & kQ;
  return static_cast<std::uint16_t>(r);
}

// x mod q for any 32-bit x: Barrett's estimate of the quotient is floor(x / q) or one less.
constexpr std::uint16_t reduce(std::uint32_t x) {
  // The multiplier is 2^32 / q rounded down, so the estimate is never too large. For x = 3329 it
  // gives 0, leaving a remainder of 3329 that the final subtraction turns into 0.
  std::uint32_t quotient =
      static_cast<std::uint32_t>((static_cast<std::uint64_t>(x) * 1'290'167u) >> 32);
  return subtract_q_if_needed(x - quotient * kQ);
}

constexpr std::uint16_t add_mod(std::uint16_t a, std::uint16_t b) {
  return subtract_q_if_needed(std::uint32_t{a} + b);
}
constexpr std::uint16_t sub_mod(std::uint16_t a, std::uint16_t b) {
  // Adding q first keeps the value from going below zero: 0 - 5 becomes 3324.
  return subtract_q_if_needed(std::uint32_t{a} + kQ - b);
}
constexpr std::uint16_t mul_mod(std::uint16_t a, std::uint16_t b) {
  return reduce(std::uint32_t{a} * b);
}

// floor(n / q) for n < 2^23 by multiplication, so that compressing secret values never runs a
// division instruction whose time depends on its operands.
constexpr std::uint32_t divide_by_q(std::uint32_t n) {
  // The multiplier is 2^35 / q rounded up. The largest input from `compress` is 3328 * 1024 + 1664
  // = 3409536, below 2^23.
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(n) * 10'321'340u) >> 35);
}

// Compress_d: round(2^d / q * x) mod 2^d.
constexpr std::uint16_t compress(std::uint16_t x, int d) {
  // Adding q / 2 rounds to nearest, and the mask wraps the top of the range back to 0. For d = 1,
  // the values 833 to 2496 give 1; 832 gives 0, and 2497 gives a quotient of 2, which is masked to
  // 0.
  std::uint32_t quotient = divide_by_q((std::uint32_t{x} << d) + kQ / 2);
  return static_cast<std::uint16_t>(quotient & ((1u << d) - 1));
}

// Decompress_d: round(q / 2^d * y).
constexpr std::uint16_t decompress(std::uint16_t y, int d) {
  return static_cast<std::uint16_t>((std::uint32_t{y} * kQ + (1u << (d - 1))) >> d);
}

// Compares the multiplication with a true division for each coefficient value and each width in
// use. It runs at compile time, so a wrong constant fails the build.
constexpr bool compression_is_exact() {
  for (int d : {1, kDv, kDu}) {
    for (std::uint32_t x = 0; x < kQ; ++x) {
      std::uint32_t expected = (((x << d) + kQ / 2) / kQ) & ((1u << d) - 1);
      if (compress(static_cast<std::uint16_t>(x), d) != expected) return false;
    }
  }
  return true;
}
static_assert(compression_is_exact());
static_assert(reduce(0xFFFFFFFFu) == 0xFFFFFFFFu % kQ);

// --- the number-theoretic transform ---

constexpr std::uint16_t power_mod(std::uint32_t base, std::uint32_t exponent) {
  std::uint32_t result = 1;
  // The % operator is acceptable here because only the compile-time tables below, made from public
  // constants, use this function.
  for (std::uint32_t i = 0; i < exponent; ++i) result = (result * base) % kQ;
  return static_cast<std::uint16_t>(result);
}

constexpr std::uint32_t bit_reverse7(std::uint32_t i) {
  std::uint32_t r = 0;
  // Mirrors the low seven bits: 1 becomes 64 and 3 becomes 96.
  for (int bit = 0; bit < 7; ++bit) r |= ((i >> bit) & 1u) << (6 - bit);
  return r;
}

// zeta^BitRev7(i) and zeta^(2 BitRev7(i) + 1) for the primitive 256th root of unity zeta = 17.
constexpr auto kZetas = [] {
  std::array<std::uint16_t, 128> zetas{};
  for (std::uint32_t i = 0; i < 128; ++i) zetas[i] = power_mod(17, bit_reverse7(i));
  return zetas;
}();
constexpr auto kGammas = [] {
  std::array<std::uint16_t, 128> gammas{};
  for (std::uint32_t i = 0; i < 128; ++i) gammas[i] = power_mod(17, 2 * bit_reverse7(i) + 1);
  return gammas;
}();
// 128 * 3303 = 422784 = 127 * 3329 + 1.
constexpr std::uint16_t kInverse128 = 3303;  // 128^-1 mod q

void ntt(Poly& f) {
  // Index 0 is skipped because the seven layers use 1 + 2 + 4 + ... + 64 = 127 factors, entries 1
  // to 127. Stopping at length 2 leaves 128 polynomials of degree one instead of 256 single
  // values.
  std::size_t i = 1;
  for (std::size_t length = 128; length >= 2; length /= 2) {
    for (std::size_t start = 0; start < kN; start += 2 * length) {
      std::uint16_t zeta = kZetas[i++];
      for (std::size_t j = start; j < start + length; ++j) {
        std::uint16_t t = mul_mod(zeta, f[j + length]);
        // The upper half is written first because it needs the old f[j], which the next line
        // overwrites.
        f[j + length] = sub_mod(f[j], t);
        f[j] = add_mod(f[j], t);
      }
    }
  }
}

void inverse_ntt(Poly& f) {
  // Walks the factors in the reverse of the forward order, undoing its last layer first.
  std::size_t i = 127;
  for (std::size_t length = 2; length <= 128; length *= 2) {
    for (std::size_t start = 0; start < kN; start += 2 * length) {
      std::uint16_t zeta = kZetas[i--];
      for (std::size_t j = start; j < start + length; ++j) {
        std::uint16_t t = f[j];
        f[j] = add_mod(t, f[j + length]);
        // Subtracting the lower value from the upper, not the other way round, supplies the minus
        // sign that lets the forward table serve for the inverse.
        f[j + length] = mul_mod(zeta, sub_mod(f[j + length], t));
      }
    }
  }
  // Each of the seven layers doubles the values, so the factor 128 is divided out once at the end.
  for (std::uint16_t& coefficient : f) coefficient = mul_mod(coefficient, kInverse128);
}

// accumulator += f * g in the NTT domain (pairwise products of degree-one polynomials).
void multiply_add_ntt(Poly& accumulator, const Poly& f, const Poly& g) {
  for (std::size_t i = 0; i < 128; ++i) {
    std::uint16_t a0 = f[2 * i], a1 = f[2 * i + 1];
    std::uint16_t b0 = g[2 * i], b1 = g[2 * i + 1];
    // The product is taken modulo X^2 - kGammas[i], so the a1 * b1 term folds back into the
    // constant coefficient multiplied by that gamma.
    std::uint16_t c0 = add_mod(mul_mod(a0, b0), mul_mod(mul_mod(a1, b1), kGammas[i]));
    std::uint16_t c1 = add_mod(mul_mod(a0, b1), mul_mod(a1, b0));
    accumulator[2 * i] = add_mod(accumulator[2 * i], c0);
    accumulator[2 * i + 1] = add_mod(accumulator[2 * i + 1], c1);
  }
}

void add_into(Poly& accumulator, const Poly& f) {
  for (std::size_t i = 0; i < kN; ++i) accumulator[i] = add_mod(accumulator[i], f[i]);
}

// --- encodings ---

// ByteEncode_d: 256 values of d bits each, least significant bit first.
void byte_encode(const Poly& f, int d, std::uint8_t* out) {
  std::uint64_t buffer = 0;
  int bits = 0;
  for (std::uint16_t value : f) {
    // Values must already be below 2^d, since higher bits would spill into the next value. At most
    // 7 bits are left over from before, and 256 * d is a multiple of 8, so no bits remain at the
    // end.
    buffer |= std::uint64_t{value} << bits;
    bits += d;
    while (bits >= 8) {
      *out++ = static_cast<std::uint8_t>(buffer);
      buffer >>= 8;
      bits -= 8;
    }
  }
}

// ByteDecode_d; for d = 12 the values are taken modulo q.
void byte_decode(const std::uint8_t* in, int d, Poly& f) {
  std::uint64_t buffer = 0;
  int bits = 0;
  std::uint32_t mask = (1u << d) - 1;
  for (std::uint16_t& value : f) {
    while (bits < d) {
      buffer |= std::uint64_t{*in++} << bits;
      bits += 8;
    }
    std::uint32_t raw = static_cast<std::uint32_t>(buffer) & mask;
    buffer >>= d;
    bits -= d;
    // A 12-bit value is at most 4095, below 2q, so one conditional subtraction is enough.
    value = d == 12 ? subtract_q_if_needed(raw) : static_cast<std::uint16_t>(raw);
  }
}

void encode_vector(const PolyVector& v, std::uint8_t* out) {
  for (int i = 0; i < kK; ++i) byte_encode(v[i], 12, out + i * kPolyBytes);
}
void decode_vector(const std::uint8_t* in, PolyVector& v) {
  for (int i = 0; i < kK; ++i) byte_decode(in + i * kPolyBytes, 12, v[i]);
}

// --- sampling ---

// SampleNTT: a uniform polynomial in the NTT domain from SHAKE128(rho || j || i). The input is
// public, so the rejection loop may take as long as it needs.
void sample_ntt(ByteView rho, std::uint8_t j, std::uint8_t i, Poly& out) {
  auto xof = keccak::shake128();
  xof.absorb(rho);
  std::array<std::uint8_t, 2> indices = {j, i};
  xof.absorb(indices);
  // The rate of 168 is divisible by 3, so each block gives 56 whole triples and no bytes carry
  // over.
  std::array<std::uint8_t, keccak::kShake128Rate> block;
  std::size_t count = 0;
  while (count < kN) {
    xof.squeeze(block);
    for (std::size_t at = 0; at + 3 <= block.size() && count < kN; at += 3) {
      // Three bytes hold two 12-bit candidates: 0x01 0x23 0x45 gives 0x301 and 0x452. Candidates
      // of q or more are dropped, not reduced, because reduction would favour small values.
      std::uint16_t d1 = static_cast<std::uint16_t>(block[at] | ((block[at + 1] & 0x0F) << 8));
      std::uint16_t d2 = static_cast<std::uint16_t>((block[at + 1] >> 4) | (block[at + 2] << 4));
      if (d1 < kQ) out[count++] = d1;
      // The first candidate may have filled the last slot, so the count is tested again before
      // writing.
      if (d2 < kQ && count < kN) out[count++] = d2;
    }
  }
}

void generate_matrix(ByteView rho, Matrix& a_hat) {
  for (int i = 0; i < kK; ++i) {
    for (int j = 0; j < kK; ++j) {
      // The column index is hashed before the row index; swapping them would produce the
      // transposed matrix and incompatible keys.
      sample_ntt(rho, static_cast<std::uint8_t>(j), static_cast<std::uint8_t>(i), a_hat[i][j]);
    }
  }
}

// SamplePolyCBD_2 of PRF_2(seed, counter) = SHAKE256(seed || counter, 128 bytes).
void sample_cbd(ByteView seed, std::uint8_t counter, Poly& out) {
  Scrubbed<std::array<std::uint8_t, kCbdBytes>> bytes;
  std::array<std::uint8_t, 1> counter_byte = {counter};
  keccak::shake256(seed, counter_byte, bytes.value);
  for (std::size_t i = 0; i < kN; ++i) {
    // Each byte serves two coefficients, low nibble first. Bits above the lowest four may remain
    // and are masked off below.
    std::uint8_t nibble = static_cast<std::uint8_t>(bytes.value[i / 2] >> (4 * (i % 2)));
    std::uint32_t x = (nibble & 1u) + ((nibble >> 1) & 1u);
    std::uint32_t y = ((nibble >> 2) & 1u) + ((nibble >> 3) & 1u);
    // x - y lies between -2 and 2, and adding q keeps it non-negative: x = 0 and y = 2 give 3327,
    // which stands for -2.
    out[i] = subtract_q_if_needed(x + kQ - y);
  }
}

// --- K-PKE ---

// K-PKE.KeyGen from d: writes ek_pke (1184 bytes) and dk_pke (1152 bytes).
void pke_generate(MlKemSeed d, std::uint8_t* encryption_key, std::uint8_t* decryption_key) {
  // Hashing the parameter k with the seed makes the same d expand differently for another
  // parameter set.
  std::array<std::uint8_t, 1> k_byte = {kK};
  Scrubbed<std::array<std::uint8_t, 64>> rho_sigma;
  rho_sigma.value = keccak::sha3_512(d, k_byte);
  ByteView rho(rho_sigma.value.data(), 32);
  ByteView sigma(rho_sigma.value.data() + 32, 32);

  Matrix a_hat;
  generate_matrix(rho, a_hat);
  Scrubbed<PolyVector> s;
  Scrubbed<PolyVector> e;
  // The counter runs on from s to e, 0 to 2 and then 3 to 5, so no two polynomials come from the
  // same input. Restarting it would make e equal to s.
  std::uint8_t counter = 0;
  for (Poly& poly : s.value) sample_cbd(sigma, counter++, poly);
  for (Poly& poly : e.value) sample_cbd(sigma, counter++, poly);
  for (Poly& poly : s.value) ntt(poly);
  for (Poly& poly : e.value) ntt(poly);

  // The braces matter: the products are accumulated onto these zeros.
  PolyVector t_hat{};
  for (int i = 0; i < kK; ++i) {
    for (int j = 0; j < kK; ++j) multiply_add_ntt(t_hat[i], a_hat[i][j], s.value[j]);
    // The noise was transformed above, so it can be added here without leaving the NTT domain.
    add_into(t_hat[i], e.value[i]);
  }
  encode_vector(t_hat, encryption_key);
  std::copy(rho.begin(), rho.end(), encryption_key + kVectorBytes);
  // The secret is stored already transformed, and `pke_decrypt` uses it without another NTT.
  encode_vector(s.value, decryption_key);
}

// K-PKE.Encrypt(ek_pke, m, r) into `ciphertext` (1088 bytes).
void pke_encrypt(const std::uint8_t* encryption_key, ByteView message, ByteView randomness,
                 std::uint8_t* ciphertext) {
  PolyVector t_hat;
  decode_vector(encryption_key, t_hat);
  Matrix a_hat;
  generate_matrix(ByteView(encryption_key + kVectorBytes, 32), a_hat);

  Scrubbed<PolyVector> y;
  Scrubbed<PolyVector> e1;
  Scrubbed<Poly> e2;
  std::uint8_t counter = 0;
  for (Poly& poly : y.value) sample_cbd(randomness, counter++, poly);
  for (Poly& poly : e1.value) sample_cbd(randomness, counter++, poly);
  // The counter is 6 here, after three polynomials for y and three for e1.
  sample_cbd(randomness, counter, e2.value);
  for (Poly& poly : y.value) ntt(poly);

  Scrubbed<PolyVector> u;
  for (int i = 0; i < kK; ++i) {
    // The swapped indices multiply by the transpose of the matrix used in key generation. Without
    // that, the terms wouldn't cancel in decryption.
    for (int j = 0; j < kK; ++j) multiply_add_ntt(u.value[i], a_hat[j][i], y.value[j]);
    inverse_ntt(u.value[i]);
    // e1 was never transformed, so it may only be added after the inverse NTT; the same goes for
    // e2 and the message below.
    add_into(u.value[i], e1.value[i]);
  }
  Scrubbed<Poly> mu;
  byte_decode(message.data(), 1, mu.value);
  // A 0 bit stays 0 and a 1 bit becomes 1665, about half of q, so that small noise can be rounded
  // away later.
  for (std::uint16_t& bit : mu.value) bit = decompress(bit, 1);
  Scrubbed<Poly> v;
  for (int i = 0; i < kK; ++i) multiply_add_ntt(v.value, t_hat[i], y.value[i]);
  inverse_ntt(v.value);
  add_into(v.value, e2.value);
  add_into(v.value, mu.value);

  for (int i = 0; i < kK; ++i) {
    // Compression happens in place; from here on u holds 10-bit codes, not residues modulo q.
    for (std::uint16_t& coefficient : u.value[i]) coefficient = compress(coefficient, kDu);
    byte_encode(u.value[i], kDu, ciphertext + i * 32 * kDu);
  }
  for (std::uint16_t& coefficient : v.value) coefficient = compress(coefficient, kDv);
  byte_encode(v.value, kDv, ciphertext + kU_Bytes);
}

// K-PKE.Decrypt(dk_pke, c) into the 32-byte message.
void pke_decrypt(const std::uint8_t* decryption_key, const std::uint8_t* ciphertext,
                 std::span<std::uint8_t, 32> message) {
  PolyVector u;
  for (int i = 0; i < kK; ++i) {
    byte_decode(ciphertext + i * 32 * kDu, kDu, u[i]);
    for (std::uint16_t& coefficient : u[i]) coefficient = decompress(coefficient, kDu);
    ntt(u[i]);
  }
  Poly v;
  byte_decode(ciphertext + kU_Bytes, kDv, v);
  for (std::uint16_t& coefficient : v) coefficient = decompress(coefficient, kDv);

  Scrubbed<PolyVector> s_hat;
  decode_vector(decryption_key, s_hat.value);
  Scrubbed<Poly> w;
  for (int i = 0; i < kK; ++i) multiply_add_ntt(w.value, s_hat.value[i], u[i]);
  inverse_ntt(w.value);
  // Subtracting the product from v leaves the message term plus noise. Rounding to one bit reads
  // values near q / 2 as 1 and values near 0 or q as 0.
  for (std::size_t i = 0; i < kN; ++i) w.value[i] = compress(sub_mod(v[i], w.value[i]), 1);
  byte_encode(w.value, 1, message.data());
}

base::Result<void> check_encapsulation_key(ByteView key) {
  if (key.size() != kMlKem768EncapsulationKeySize) {
    return base::Error::invalid("encapsulation key must be 1184 bytes, got " +
                                std::to_string(key.size()));
  }
  // The key is public: an early exit leaks nothing.
  for (std::size_t at = 0; at < kVectorBytes; at += 3) {
    // `byte_decode` would quietly reduce such values, so they are refused here instead. The bytes
    // 0x01 0x0D 0x00 give d1 = 0xD01 = 3329, which is rejected. The trailing 32-byte seed has no
    // range to check.
    std::uint32_t d1 = key[at] | ((key[at + 1] & 0x0Fu) << 8);
    std::uint32_t d2 = (key[at + 1] >> 4) | (std::uint32_t{key[at + 2]} << 4);
    if (d1 >= kQ || d2 >= kQ) {
      return base::Error::invalid(
          "encapsulation key coefficient out of range (modulus check failed)");
    }
  }
  return base::ok();
}

// Zero when the two byte strings are equal, 0xFF otherwise; time independent of their content.
std::uint8_t differ_mask(ByteView a, ByteView b) {
  std::uint8_t difference = 0;
  // The length of `a` controls the loop, so `b` must be at least as long.
  for (std::size_t i = 0; i < a.size(); ++i) difference |= a[i] ^ b[i];
  // With no difference, 0xFF >> 8 is 0 and the mask is 0. Any difference from 1 to 255 carries
  // into bit 8, and 0 - 1 truncates to 0xFF.
  return static_cast<std::uint8_t>(0u - ((std::uint32_t{difference} + 0xFFu) >> 8));
}

}  // namespace

MlKem768KeyPair mlkem768_generate_key_pair(MlKemSeed d, MlKemSeed z) {
  MlKem768KeyPair pair;
  std::uint8_t* dk = pair.decapsulation_key.data();
  pke_generate(d, pair.encapsulation_key.data(), dk);
  // The decapsulation key is laid out as the secret vector at 0, the encapsulation key at 1152,
  // its hash at 2336 and z at 2368. `mlkem768_decapsulate` reads it back by the same offsets.
  std::copy(pair.encapsulation_key.begin(), pair.encapsulation_key.end(), dk + kVectorBytes);
  auto hash = keccak::sha3_256(pair.encapsulation_key);
  std::copy(hash.begin(), hash.end(), dk + kVectorBytes + kMlKem768EncapsulationKeySize);
  std::copy(z.begin(), z.end(), dk + kVectorBytes + kMlKem768EncapsulationKeySize + 32);
  return pair;
}

base::Result<void> mlkem768_check_encapsulation_key(ByteView encapsulation_key) {
  return check_encapsulation_key(encapsulation_key);
}

base::Result<MlKem768Encapsulation> mlkem768_encapsulate_with_message(
    ByteView encapsulation_key, std::span<const std::uint8_t, 32> message) {
  // This must come first: `pke_encrypt` gets a bare pointer and relies on the length checked here.
  TRY(check_encapsulation_key(encapsulation_key));
  auto key_hash = keccak::sha3_256(encapsulation_key);
  Scrubbed<std::array<std::uint8_t, 64>> shared_and_randomness;
  // The first half becomes the shared secret and the second the encryption randomness. Deriving
  // both from the message is what allows decapsulation to repeat the encryption exactly.
  shared_and_randomness.value = keccak::sha3_512(message, key_hash);
  MlKem768Encapsulation result;
  std::copy_n(shared_and_randomness.value.begin(), 32, result.shared_secret.data());
  pke_encrypt(encapsulation_key.data(), message,
              ByteView(shared_and_randomness.value.data() + 32, 32), result.ciphertext.data());
  return result;
}

base::Result<MlKem768Encapsulation> mlkem768_encapsulate(ByteView encapsulation_key) {
  SecretArray<32> message;
  random_bytes(message.span());
  return mlkem768_encapsulate_with_message(encapsulation_key, message.span());
}

// An altered ciphertext of the right length isn't reported as an error. The caller gets a secret
// that differs from the sender's, and later use of it has to reveal the mismatch.
base::Result<MlKem768SharedSecret> mlkem768_decapsulate(ByteView decapsulation_key,
                                                        ByteView ciphertext) {
  if (ciphertext.size() != kMlKem768CiphertextSize) {
    return base::Error::invalid("ciphertext must be 1088 bytes, got " +
                                std::to_string(ciphertext.size()));
  }
  if (decapsulation_key.size() != kMlKem768DecapsulationKeySize) {
    return base::Error::invalid("decapsulation key must be 2400 bytes, got " +
                                std::to_string(decapsulation_key.size()));
  }
  const std::uint8_t* dk_pke = decapsulation_key.data();
  ByteView encryption_key(dk_pke + kVectorBytes, kMlKem768EncapsulationKeySize);
  ByteView key_hash(encryption_key.data() + encryption_key.size(), 32);
  ByteView z(key_hash.data() + 32, 32);
  // Detects a damaged or wrongly assembled key before its secret part is used.
  if (differ_mask(keccak::sha3_256(encryption_key), key_hash) != 0) {
    return base::Error::invalid("decapsulation key hash check failed");
  }

  Scrubbed<std::array<std::uint8_t, 32>> message;
  pke_decrypt(dk_pke, ciphertext.data(), message.value);
  Scrubbed<std::array<std::uint8_t, 64>> shared_and_randomness;
  shared_and_randomness.value = keccak::sha3_512(message.value, key_hash);
  Scrubbed<std::array<std::uint8_t, 32>> rejection_secret;
  // Computed whether or not it will be needed, so the work done doesn't show if the ciphertext
  // matched.
  keccak::shake256(z, ciphertext, rejection_secret.value);
  Scrubbed<MlKem768Ciphertext> reencrypted;
  pke_encrypt(encryption_key.data(), message.value,
              ByteView(shared_and_randomness.value.data() + 32, 32), reencrypted.value.data());

  // Implicit rejection: the derived secret when the re-encryption matches, otherwise the one
  // from z and the ciphertext, chosen without a branch.
  std::uint8_t use_rejection = differ_mask(ciphertext, reencrypted.value);
  MlKem768SharedSecret secret;
  for (std::size_t i = 0; i < 32; ++i) {
    // A mask of 0 keeps the derived byte, and 0xFF keeps the rejection byte.
    secret.data()[i] = static_cast<std::uint8_t>((shared_and_randomness.value[i] & ~use_rejection) |
                                                 (rejection_secret.value[i] & use_rejection));
  }
  return secret;
}

}  // namespace varmello::crypto
