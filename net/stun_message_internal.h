#pragma once
// STUN messages (RFC 8489) as a TURN client (RFC 8656) writes and reads them: the header with its
// transaction id, the attributes TURN uses (XOR addresses, lifetime, channel number, data, the
// long-term credential's username, realm and nonce, error codes), MESSAGE-INTEGRITY (HMAC-SHA1
// under the long-term key) and FINGERPRINT; and the four-byte ChannelData framing of the relayed
// hot path.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/address.h"

namespace varmello::net::detail::stun {

inline constexpr std::uint32_t kMagicCookie = 0x2112A442;
inline constexpr std::size_t kHeaderSize = 20;
inline constexpr std::size_t kChannelHeaderSize = 4;
// Channel numbers a client may bind (RFC 8656 12).
inline constexpr std::uint16_t kFirstChannel = 0x4000;
inline constexpr std::uint16_t kLastChannel = 0x4FFF;

enum class Method : std::uint16_t {
  binding = 0x001,
  allocate = 0x003,
  refresh = 0x004,
  send = 0x006,
  data = 0x007,
  create_permission = 0x008,
  channel_bind = 0x009,
};

enum class Class : std::uint8_t { request = 0, indication = 1, success = 2, error = 3 };

enum class Attribute : std::uint16_t {
  mapped_address = 0x0001,
  username = 0x0006,
  message_integrity = 0x0008,
  error_code = 0x0009,
  channel_number = 0x000C,
  lifetime = 0x000D,
  xor_peer_address = 0x0012,
  data = 0x0013,
  realm = 0x0014,
  nonce = 0x0015,
  xor_relayed_address = 0x0016,
  requested_transport = 0x0019,
  dont_fragment = 0x001A,
  xor_mapped_address = 0x0020,
  software = 0x8022,
  fingerprint = 0x8028,
};

using TransactionId = std::array<uint8_t, 12>;

// The key of the long-term credential: MD5(username ":" realm ":" password).
std::array<uint8_t, 16> long_term_key(std::string_view username, std::string_view realm,
                                      std::string_view password);

// Writes one message. Attributes are added in order; `finish` appends MESSAGE-INTEGRITY (when a
// key is given) and FINGERPRINT and returns the bytes.
class MessageWriter {
 public:
  MessageWriter(Method method, Class message_class, const TransactionId& transaction);
  MessageWriter& add(Attribute type, std::span<const uint8_t> value);
  MessageWriter& add_text(Attribute type, std::string_view text);
  MessageWriter& add_u32(Attribute type, std::uint32_t value);
  MessageWriter& add_xor_address(Attribute type, const SocketAddress& address);
  std::vector<uint8_t> finish(std::optional<std::span<const uint8_t>> integrity_key);

 private:
  void set_length(std::size_t length);
  std::vector<uint8_t> bytes_;
};

struct ParsedAttribute {
  std::uint16_t type = 0;
  std::span<const uint8_t> value;
};

// One message read from a datagram; views into the datagram's bytes.
struct Message {
  Method method = Method::binding;
  Class message_class = Class::request;
  TransactionId transaction{};
  std::vector<ParsedAttribute> attributes;
  // The bytes of the whole message (for the integrity check).
  std::span<const uint8_t> bytes;

  const ParsedAttribute* find(Attribute type) const;
  std::optional<std::string> text(Attribute type) const;
  std::optional<std::uint32_t> u32(Attribute type) const;
  std::optional<SocketAddress> xor_address(Attribute type) const;
  // ERROR-CODE as (code, reason): 401, "Unauthorized".
  std::optional<std::pair<int, std::string>> error() const;
  // Whether the MESSAGE-INTEGRITY attribute is there and matches `key`.
  bool integrity_matches(std::span<const uint8_t> key) const;
};

// Whether `bytes` starts like a STUN message (the two top bits zero, the magic cookie).
bool looks_like_stun(std::span<const uint8_t> bytes);
// Reads a message; checks the header, the attribute lengths and, when present, the FINGERPRINT.
base::Result<Message> parse(std::span<const uint8_t> bytes);

// ChannelData: channel number and length in front of the payload.
void write_channel_header(uint8_t* out, std::uint16_t channel, std::size_t payload_size);
struct ChannelData {
  std::uint16_t channel = 0;
  std::span<const uint8_t> payload;
};
// A ChannelData message (channel number 0x4000..0x4FFF, length within the datagram); none when
// `bytes` is not one.
std::optional<ChannelData> parse_channel_data(std::span<const uint8_t> bytes);

TransactionId new_transaction_id();

}  // namespace varmello::net::detail::stun
