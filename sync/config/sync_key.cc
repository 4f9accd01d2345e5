/*
 * Turns a typed or generated sync key into one canonical text and derives the group's secrets from
 * it. Typed text passes through normalize_key first; the derivations hash whatever they are given,
 * so text that skipped that step yields different keys without any error. The room key comes out
 * of a hash and then keys the handshake HMAC, while the host's key pair grows from a second hash
 * under another prefix.
 */
#include "sync/config/sync_key.h"

#include <algorithm>

#include "base/text.h"
#include "crypto/hmac.h"
#include "crypto/random.h"
#include "crypto/sha256.h"

namespace varmello::sync {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
// With 32 symbols, byte % 32 picks each of them from exactly 8 of the 256 byte values, so no
// symbol is favoured. Another size could skew the choice.
static_assert(kAlphabet.size() == 32);

// Domain prefixes of the two derivations. Every machine must use the same texts, or machines
// cannot find or authenticate each other: never change them.
constexpr std::string_view kRoomKeyDomain = "varmello-room-v1|";
constexpr std::string_view kHostKeyDomain = "varmello-host-v1|";
// Prefixes of equal length but different text mean the two hash inputs can never coincide,
// whatever the canonical key.
static_assert(kRoomKeyDomain.size() == 17 && kHostKeyDomain.size() == 17);

constexpr std::string_view kTooShort =
    "Sync key is too short (expected at least 16 characters, e.g. VL-XXXX-XXXX-XXXX-XXXX-XXXX)";

// The byte length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
  // Continuation bytes, 0xC0, 0xC1 and anything above 0xF4 cannot start a sequence and count as
  // one byte.
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

bool is_ascii_alphanumeric(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

std::array<std::uint8_t, 32> sha256_of(std::string_view domain, std::string_view canonical) {
  crypto::Sha256 hasher;
  hasher.update(domain);
  hasher.update(canonical);
  return hasher.finalize();
}

}  // namespace

std::string generate_sync_key() {
  auto bytes = crypto::random_array<20>();
  std::string symbols;
  for (std::uint8_t byte : bytes) symbols += kAlphabet[byte % 32];
  return format_key("VL" + symbols);
}

base::Result<std::string> normalize_key(std::string_view text) {
  std::string_view trimmed = base::trim_white_space(text);
  std::string result;
  for (std::size_t position = 0; position < trimmed.size();) {
    // A sequence cut off at the end of the text is clamped to the bytes that are left.
    std::size_t length = std::min(sequence_length(static_cast<unsigned char>(trimmed[position])),
                                  trimmed.size() - position);
    std::string_view character = trimmed.substr(position, length);
    position += length;
    if (character == "-" || character == "_") continue;
    // The whole character is tested, since a space such as U+00A0 takes two bytes and neither is
    // white space alone.
    if (base::trim_white_space(character).empty()) continue;
    for (char c : character) result += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  // Counts bytes, with "VL" included and separators already gone.
  if (result.size() < 16) return base::Error::invalid(std::string(kTooShort));
  if (!result.starts_with("VL")) return base::Error::invalid("Sync key must start with 'VL'");
  for (char c : result) {
    if (!is_ascii_alphanumeric(c)) {
      return base::Error::invalid("Sync key contains invalid characters");
    }
  }
  return result;
}

std::string format_key(std::string_view canonical) {
  std::string_view rest = canonical;
  // Only one prefix is taken off, so symbols that themselves begin with "VL" survive.
  if (rest.size() > 1 && rest.starts_with("VL")) rest.remove_prefix(2);
  std::string out = "VL";
  while (!rest.empty()) {
    out += '-';
    out += rest.substr(0, 4);
    // The last group may be short: "VLABCDE" gives "VL-ABCD-E".
    rest.remove_prefix(std::min<std::size_t>(4, rest.size()));
  }
  return out;
}

RoomAuthKey derive_room_auth_key(std::string_view canonical) {
  return sha256_of(kRoomKeyDomain, canonical);
}

net::SecretKey derive_host_secret_key(std::string_view canonical) {
  return net::SecretKey::from_seed(sha256_of(kHostKeyDomain, canonical));
}

std::string host_node_id(std::string_view canonical) {
  return derive_host_secret_key(canonical).public_key().to_string();
}

HelloMac compute_hello_mac(const RoomAuthKey& room_key, std::string_view label,
                           std::string_view first_node_id, std::string_view second_node_id,
                           crypto::ByteView nonce) {
  crypto::HmacSha256 mac(room_key);
  // The nonce goes last because its raw bytes may contain "|".
  mac.update(label).update("|").update(first_node_id).update("|").update(second_node_id);
  mac.update("|").update(nonce);
  return mac.finalize();
}

bool hello_mac_matches(const RoomAuthKey& room_key, std::string_view label,
                       std::string_view first_node_id, std::string_view second_node_id,
                       crypto::ByteView nonce, crypto::ByteView received) {
  // The order of the two ids counts, so both sides must agree on which comes first.
  HelloMac expected = compute_hello_mac(room_key, label, first_node_id, second_node_id, nonce);
  return crypto::constant_time_equal(expected, received);
}

}  // namespace varmello::sync
