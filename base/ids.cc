/*
 * Turns libsodium's random bytes into hex identifiers: dashed UUIDs, prefixed ones without dashes,
 * and strings of a chosen length, all drawn through one helper.
 */
#include "base/ids.h"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstdlib>

#include "base/encoding.h"

namespace varmello::base {
namespace {

// libsodium's generator reads the kernel's (getrandom); sodium_init only has to run once.
void fill_random(void* buffer, std::size_t size) {
  // A local static is initialised once even when threads race here, so sodium_init finishes before
  // bytes are drawn.
  static const bool initialised = [] {
    if (sodium_init() < 0) std::abort();  // no usable randomness: nothing safe can continue
    return true;
  }();
  (void)initialised;
  randombytes_buf(buffer, size);
}

std::array<std::uint8_t, 16> uuid_v4_bytes() {
  std::array<std::uint8_t, 16> bytes;
  fill_random(bytes.data(), bytes.size());
  // Fixing six bits leaves 122 random ones: 0xab becomes 0x4b here.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return bytes;
}

}  // namespace

std::string new_uuid_v4() {
  std::string hex = hex_encode(uuid_v4_bytes());
  std::string text;
  text.reserve(36);
  text.append(hex, 0, 8).append("-");
  text.append(hex, 8, 4).append("-");
  text.append(hex, 12, 4).append("-");
  text.append(hex, 16, 4).append("-");
  text.append(hex, 20, 12);
  return text;
}

std::string new_prefixed_id(std::string_view prefix) {
  std::string id(prefix);
  id += hex_encode(uuid_v4_bytes());
  return id;
}

std::string random_hex(std::size_t character_count) {
  // Rounded up for odd counts: 5 takes 3 bytes, whose 6 digits the resize cuts to 5.
  std::string bytes((character_count + 1) / 2, '\0');
  fill_random(bytes.data(), bytes.size());
  std::string hex = hex_encode(std::string_view(bytes));
  hex.resize(character_count);
  return hex;
}

}  // namespace varmello::base
