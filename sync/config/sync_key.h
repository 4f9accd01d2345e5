#pragma once
// The sync key, the one shared secret of a group of machines that synchronise folders: its
// text forms, its generation and normalisation, and the keys derived from it.
//
// Display form: "VL-" and dash-separated groups of four symbols ("VL-XXXX-XXXX-XXXX-XXXX-XXXX").
// Canonical form: "VL" and the symbols without separators, letters upper-cased. Every derivation
// uses the canonical form, so texts that differ only in separators or letter case are one key.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "crypto/bytes.h"
#include "net/node_id.h"

namespace varmello::sync {

inline constexpr std::size_t kRoomAuthKeySize = 32;
inline constexpr std::size_t kHelloMacSize = 32;
using RoomAuthKey = std::array<std::uint8_t, kRoomAuthKeySize>;
using HelloMac = std::array<std::uint8_t, kHelloMacSize>;

// A fresh key in display form: 20 symbols (100 random bits) from the alphabet A-Z without I and
// O, then 2-9, in five groups of four.
std::string generate_sync_key();

// The canonical form of a key typed by the user: white space, "-" and "_" dropped, ASCII
// letters upper-cased. Fails with "Sync key is too short (...)", "Sync key must start with 'VL'"
// or "Sync key contains invalid characters", checked in that order.
base::Result<std::string> normalize_key(std::string_view text);

// The display form of a canonical key ("VL" alone stays "VL").
std::string format_key(std::string_view canonical);

// The 32-byte key that authenticates folder-sync connections of the key's group.
RoomAuthKey derive_room_auth_key(std::string_view canonical);

// The host role's node secret key; every machine with the key can compute the host's node id.
net::SecretKey derive_host_secret_key(std::string_view canonical);
// The host's node id in text form: the public key of derive_host_secret_key.
std::string host_node_id(std::string_view canonical);

// The handshake proof: HMAC-SHA256 under the room key of
// label "|" first_node_id "|" second_node_id "|" nonce.
HelloMac compute_hello_mac(const RoomAuthKey& room_key, std::string_view label,
                           std::string_view first_node_id, std::string_view second_node_id,
                           crypto::ByteView nonce);

// Whether `received` is the proof for these inputs; compares in constant time.
bool hello_mac_matches(const RoomAuthKey& room_key, std::string_view label,
                       std::string_view first_node_id, std::string_view second_node_id,
                       crypto::ByteView nonce, crypto::ByteView received);

}  // namespace varmello::sync
