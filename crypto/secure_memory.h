#pragma once
// Memory for key material: wiped with zeros (in a way the compiler cannot drop) before it is
// released. Keys, derived keys, decrypted payloads and recovery phrases live in these types.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "crypto/bytes.h"

namespace varmello::crypto {

// Overwrites `bytes` with zeros; never optimised away.
void secure_zero(std::span<uint8_t> bytes);
// Overwrites the characters of `text` with zeros and empties it.
void secure_zero(std::string& text);

// A fixed-size secret (a 32-byte key) that zeroes itself on destruction and after being moved
// from. Copies are independent and are wiped the same way.
template <std::size_t N>
class SecretArray {
 public:
  SecretArray() { bytes_.fill(0); }
  explicit SecretArray(const std::array<uint8_t, N>& bytes) : bytes_(bytes) {}
  SecretArray(const SecretArray&) = default;
  SecretArray& operator=(const SecretArray&) = default;
  SecretArray(SecretArray&& other) noexcept : bytes_(other.bytes_) { other.wipe(); }
  SecretArray& operator=(SecretArray&& other) noexcept {
    if (this != &other) {
      bytes_ = other.bytes_;
      other.wipe();
    }
    return *this;
  }
  ~SecretArray() { wipe(); }

  // The bytes of `source`, which must hold exactly N bytes (callers check the length first).
  static SecretArray copy_of(ByteView source) {
    SecretArray secret;
    for (std::size_t i = 0; i < N && i < source.size(); ++i) secret.bytes_[i] = source[i];
    return secret;
  }

  static constexpr std::size_t size() { return N; }
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  std::span<uint8_t, N> span() { return bytes_; }
  std::span<const uint8_t, N> span() const { return bytes_; }
  ByteView view() const { return {bytes_.data(), N}; }
  const std::array<uint8_t, N>& array() const { return bytes_; }

  void wipe() { secure_zero(bytes_); }

  friend bool operator==(const SecretArray& a, const SecretArray& b) {
    return a.bytes_ == b.bytes_;
  }

 private:
  std::array<uint8_t, N> bytes_;
};

// A variable-size secret (a decrypted payload) that zeroes itself on destruction.
class SecretBuffer {
 public:
  SecretBuffer() = default;
  explicit SecretBuffer(std::size_t size) : bytes_(size, 0) {}
  explicit SecretBuffer(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  SecretBuffer(const SecretBuffer&) = default;
  SecretBuffer& operator=(const SecretBuffer& other) {
    if (this != &other) {
      wipe();
      bytes_ = other.bytes_;
    }
    return *this;
  }
  SecretBuffer(SecretBuffer&& other) noexcept : bytes_(std::move(other.bytes_)) {
    other.bytes_.clear();
  }
  SecretBuffer& operator=(SecretBuffer&& other) noexcept {
    if (this != &other) {
      wipe();
      bytes_ = std::move(other.bytes_);
      other.bytes_.clear();
    }
    return *this;
  }
  ~SecretBuffer() { wipe(); }

  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  std::span<uint8_t> span() { return bytes_; }
  ByteView view() const { return bytes_; }
  // Shrinks to `size` bytes, wiping the bytes cut off.
  void truncate(std::size_t size);

  // Zeroes the bytes and empties the buffer.
  void wipe();

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace varmello::crypto
