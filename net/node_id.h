#pragma once
// Node ids and secret keys of the peer-to-peer endpoint. A node id is the endpoint's 32-byte
// Ed25519 public key; its text form is 64 lower-case hexadecimal digits, and the parser also
// reads the unpadded base32 form (52 characters, either letter case).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "crypto/ed25519.h"

namespace varmello::net {

class NodeId {
 public:
  static constexpr std::size_t kSize = 32;

  // Reads 64 lower-case hexadecimal digits, or 52 base32 characters (RFC 4648 alphabet, no
  // padding, either case). Upper-case hexadecimal, other lengths, non-zero unused base32 bits and
  // 32 bytes that are not a valid Ed25519 public key are invalid_input errors.
  static base::Result<NodeId> parse(std::string_view text);
  // The key from raw bytes; refused unless exactly 32 bytes of a valid public key.
  static base::Result<NodeId> from_bytes(std::span<const uint8_t> bytes);

  const crypto::Ed25519PublicKey& bytes() const { return bytes_; }
  // 64 lower-case hexadecimal digits: the canonical text form.
  std::string to_string() const;
  // 52 lower-case base32 characters: short enough for one DNS label.
  std::string to_base32() const;
  // The first `characters` of the text form, for log lines.
  std::string short_text(std::size_t characters = 10) const;

  friend auto operator<=>(const NodeId&, const NodeId&) = default;

 private:
  friend class SecretKey;
  explicit NodeId(const crypto::Ed25519PublicKey& bytes) : bytes_(bytes) {}
  crypto::Ed25519PublicKey bytes_{};
};

std::ostream& operator<<(std::ostream& out, const NodeId& id);

// The endpoint's Ed25519 secret key (the 32-byte seed). Move-only; wiped when destroyed.
class SecretKey {
 public:
  static SecretKey generate();
  static SecretKey from_seed(const crypto::Ed25519Seed& seed) { return SecretKey(seed); }
  // Exactly 32 bytes, else an invalid_input error.
  static base::Result<SecretKey> from_bytes(std::span<const uint8_t> bytes);

  SecretKey(SecretKey&& other) noexcept;
  SecretKey& operator=(SecretKey&& other) noexcept;
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  ~SecretKey();

  // An independent copy, for the few places that must hand the key on (each endpoint owns one).
  SecretKey clone() const { return SecretKey(seed_); }

  const crypto::Ed25519Seed& seed() const { return seed_; }
  NodeId public_key() const;
  crypto::Ed25519Signature sign(std::span<const uint8_t> message) const;

 private:
  explicit SecretKey(const crypto::Ed25519Seed& seed) : seed_(seed) {}
  crypto::Ed25519Seed seed_{};
};

}  // namespace varmello::net

template <>
struct std::hash<varmello::net::NodeId> {
  std::size_t operator()(const varmello::net::NodeId& id) const noexcept {
    std::size_t value = 0;
    for (std::size_t i = 0; i < sizeof value; ++i) value = (value << 8) | id.bytes()[i];
    return value;
  }
};
