/*
 * Converts node ids between raw key bytes, hexadecimal and base32, and holds the seed from which
 * an endpoint's own id is derived. Text and raw bytes from outside pass a length check and then
 * the public key check before a NodeId is built; an id computed from a seed skips both. The base32
 * encoder and decoder mirror each other bit by bit, so what one writes the other reads back.
 */
#include "net/node_id.h"

#include <algorithm>
#include <ostream>

#include "base/encoding.h"

namespace varmello::net {
namespace {

constexpr std::string_view kBase32Alphabet = "abcdefghijklmnopqrstuvwxyz234567";
constexpr std::size_t kHexLength = 2 * NodeId::kSize;
// Rounds up: 256 bits at 5 per character need 51.2 characters, so 52.
constexpr std::size_t kBase32Length = (NodeId::kSize * 8 + 4) / 5;  // 52

base::Error invalid_text(std::string_view text) {
  return base::Error::invalid("invalid node id '" + std::string(text) +
                              "': expected 64 lower-case hexadecimal digits or 52 base32 "
                              "characters");
}

// Keeps upper-case digits from reaching the hex decoder.
bool is_lower_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

int base32_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= '2' && c <= '7') return c - '2' + 26;
  return -1;
}

// Decodes 52 base32 characters into 32 bytes; the 4 bits left over at the end must be zero so
// that every key has exactly one text.
bool decode_base32(std::string_view text, crypto::Ed25519PublicKey& out) {
  std::uint32_t buffer = 0;
  int bits = 0;
  std::size_t written = 0;
  for (char c : text) {
    int value = base32_value(c);
    if (value < 0) return false;
    buffer = (buffer << 5) | static_cast<std::uint32_t>(value);
    bits += 5;
    if (bits >= 8) {
      // For "ab" the values 0 and 1 make the ten bits 0000000001: the first eight go out as byte 0
      // and the last two, 01, wait for the next character.
      bits -= 8;
      if (written == out.size()) return false;
      out[written++] = static_cast<uint8_t>(buffer >> bits);
    }
    // Drops the bits already written out. At most 7 remain, so the shift by 5 cannot overflow, and
    // the final test sees just the unused bits.
    buffer &= (1u << bits) - 1;
  }
  return written == out.size() && buffer == 0;
}

}  // namespace

base::Result<NodeId> NodeId::parse(std::string_view text) {
  crypto::Ed25519PublicKey bytes{};
  // The two text forms differ in length, so the length alone picks the decoder.
  if (text.size() == kHexLength) {
    if (!is_lower_hex(text)) return invalid_text(text);
    auto decoded = TRY(base::hex_decode(text));
    std::copy(decoded.begin(), decoded.end(), bytes.begin());
  } else if (text.size() == kBase32Length) {
    if (!decode_base32(text, bytes)) return invalid_text(text);
  } else {
    return invalid_text(text);
  }
  if (!crypto::ed25519_is_valid_public_key(bytes)) {
    return base::Error::invalid("invalid node id '" + std::string(text) +
                                "': not a valid Ed25519 public key");
  }
  return NodeId(bytes);
}

base::Result<NodeId> NodeId::from_bytes(std::span<const uint8_t> bytes) {
  // Must come before the copy, which would otherwise run past the end of `key`.
  if (bytes.size() != kSize) {
    return base::Error::invalid("invalid node id: " + std::to_string(bytes.size()) +
                                " bytes, expected 32");
  }
  crypto::Ed25519PublicKey key{};
  std::copy(bytes.begin(), bytes.end(), key.begin());
  if (!crypto::ed25519_is_valid_public_key(key)) {
    return base::Error::invalid("invalid node id: not a valid Ed25519 public key");
  }
  return NodeId(key);
}

std::string NodeId::to_string() const { return base::hex_encode(bytes_); }

std::string NodeId::to_base32() const {
  std::string text;
  text.reserve(kBase32Length);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (uint8_t byte : bytes_) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    // One byte can complete two characters: with 4 bits waiting, 8 more make 12.
    while (bits >= 5) {
      bits -= 5;
      text.push_back(kBase32Alphabet[(buffer >> bits) & 31]);
    }
    buffer &= (1u << bits) - 1;
  }
  // 256 bits leave one over after 51 characters. It moves to the top of the last group, so the
  // text ends in 'a' or 'q' and the four unused bits are zero, as the decoder demands.
  if (bits > 0) text.push_back(kBase32Alphabet[(buffer << (5 - bits)) & 31]);
  return text;
}

std::string NodeId::short_text(std::size_t characters) const {
  // substr clamps the count, so asking for more than 64 characters gives the whole text.
  return to_string().substr(0, characters);
}

std::ostream& operator<<(std::ostream& out, const NodeId& id) { return out << id.to_string(); }

SecretKey SecretKey::generate() { return SecretKey(crypto::ed25519_generate_seed()); }

base::Result<SecretKey> SecretKey::from_bytes(std::span<const uint8_t> bytes) {
  if (bytes.size() != crypto::kEd25519SeedSize) {
    return base::Error::invalid("invalid secret key: " + std::to_string(bytes.size()) +
                                " bytes, expected 32");
  }
  crypto::Ed25519Seed seed{};
  std::copy(bytes.begin(), bytes.end(), seed.begin());
  return SecretKey(seed);
}

// Moving an array copies its bytes, so the source is wiped to leave the seed in one place.
SecretKey::SecretKey(SecretKey&& other) noexcept : seed_(other.seed_) { other.seed_.fill(0); }

SecretKey& SecretKey::operator=(SecretKey&& other) noexcept {
  // Without this test a self-move would wipe the key it is meant to keep.
  if (this != &other) {
    seed_ = other.seed_;
    other.seed_.fill(0);
  }
  return *this;
}

SecretKey::~SecretKey() {
  // A volatile walk so that the compiler cannot drop the wipe of memory about to be freed.
  volatile uint8_t* bytes = seed_.data();
  for (std::size_t i = 0; i < seed_.size(); ++i) bytes[i] = 0;
}

// Derived from the seed again on each call; nothing is cached.
NodeId SecretKey::public_key() const { return NodeId(crypto::ed25519_public_key(seed_)); }

crypto::Ed25519Signature SecretKey::sign(std::span<const uint8_t> message) const {
  return crypto::ed25519_sign(seed_, message);
}

}  // namespace varmello::net
