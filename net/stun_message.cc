#include "net/stun_message_internal.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstring>

#include "crypto/random.h"

namespace varmello::net::detail::stun {
namespace {

constexpr std::size_t kIntegritySize = 20;  // HMAC-SHA1
constexpr std::uint32_t kFingerprintXor = 0x5354554e;
constexpr uint8_t kFamilyIpv4 = 0x01;
constexpr uint8_t kFamilyIpv6 = 0x02;

void put16(std::vector<uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void put32(std::vector<uint8_t>& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value >> 16));
  put16(out, static_cast<std::uint16_t>(value));
}

std::uint16_t get16(const uint8_t* bytes) {
  return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

std::uint32_t get32(const uint8_t* bytes) {
  return (std::uint32_t{get16(bytes)} << 16) | get16(bytes + 2);
}

std::uint16_t message_type(Method method, Class message_class) {
  auto m = static_cast<std::uint16_t>(method);
  auto c = static_cast<std::uint16_t>(message_class);
  return static_cast<std::uint16_t>(((m & 0x0F80) << 2) | ((m & 0x0070) << 1) | (m & 0x000F) |
                                    ((c & 0x2) << 7) | ((c & 0x1) << 4));
}

std::uint32_t crc32(std::span<const uint8_t> bytes) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> made{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t value = i;
      for (int bit = 0; bit < 8; ++bit)
        value = (value & 1) ? 0xEDB88320 ^ (value >> 1) : value >> 1;
      made[i] = value;
    }
    return made;
  }();
  std::uint32_t crc = 0xFFFFFFFF;
  for (uint8_t byte : bytes) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFF;
}

std::array<uint8_t, kIntegritySize> hmac_sha1(std::span<const uint8_t> key,
                                              std::span<const uint8_t> message) {
  std::array<uint8_t, kIntegritySize> out{};
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), message.data(), message.size(),
       out.data(), &length);
  return out;
}

}  // namespace

std::array<uint8_t, 16> long_term_key(std::string_view username, std::string_view realm,
                                      std::string_view password) {
  std::string input;
  input.reserve(username.size() + realm.size() + password.size() + 2);
  input.append(username).append(":").append(realm).append(":").append(password);
  std::array<uint8_t, 16> key{};
  unsigned int length = 0;
  EVP_Digest(input.data(), input.size(), key.data(), &length, EVP_md5(), nullptr);
  OPENSSL_cleanse(input.data(), input.size());
  return key;
}

TransactionId new_transaction_id() {
  TransactionId id;
  crypto::random_bytes(id);
  return id;
}

// ---- writing ----

MessageWriter::MessageWriter(Method method, Class message_class, const TransactionId& transaction) {
  bytes_.reserve(256);
  put16(bytes_, message_type(method, message_class));
  put16(bytes_, 0);
  put32(bytes_, kMagicCookie);
  bytes_.insert(bytes_.end(), transaction.begin(), transaction.end());
}

MessageWriter& MessageWriter::add(Attribute type, std::span<const uint8_t> value) {
  put16(bytes_, static_cast<std::uint16_t>(type));
  put16(bytes_, static_cast<std::uint16_t>(value.size()));
  bytes_.insert(bytes_.end(), value.begin(), value.end());
  while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  set_length(bytes_.size() - kHeaderSize);
  return *this;
}

MessageWriter& MessageWriter::add_text(Attribute type, std::string_view text) {
  return add(type, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

MessageWriter& MessageWriter::add_u32(Attribute type, std::uint32_t value) {
  std::vector<uint8_t> bytes;
  put32(bytes, value);
  return add(type, bytes);
}

MessageWriter& MessageWriter::add_xor_address(Attribute type, const SocketAddress& address) {
  std::vector<uint8_t> value;
  value.push_back(0);
  value.push_back(address.is_ipv4() ? kFamilyIpv4 : kFamilyIpv6);
  put16(value, static_cast<std::uint16_t>(address.port() ^ (kMagicCookie >> 16)));
  auto bytes = address.address_bytes();
  // XOR with the magic cookie, then (IPv6) the transaction id.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    uint8_t mask = i < 4 ? static_cast<uint8_t>(kMagicCookie >> (24 - 8 * i)) : bytes_[8 + i - 4];
    value.push_back(bytes[i] ^ mask);
  }
  return add(type, value);
}

void MessageWriter::set_length(std::size_t length) {
  bytes_[2] = static_cast<uint8_t>(length >> 8);
  bytes_[3] = static_cast<uint8_t>(length);
}

std::vector<uint8_t> MessageWriter::finish(std::optional<std::span<const uint8_t>> integrity_key) {
  if (integrity_key) {
    // The length covers the integrity attribute while the HMAC is computed over what precedes it.
    set_length(bytes_.size() - kHeaderSize + 4 + kIntegritySize);
    auto mac = hmac_sha1(*integrity_key, bytes_);
    add(Attribute::message_integrity, mac);
  }
  set_length(bytes_.size() - kHeaderSize + 8);
  std::uint32_t fingerprint = crc32(bytes_) ^ kFingerprintXor;
  std::vector<uint8_t> value;
  put32(value, fingerprint);
  add(Attribute::fingerprint, value);
  return std::move(bytes_);
}

// ---- reading ----

bool looks_like_stun(std::span<const uint8_t> bytes) {
  return bytes.size() >= kHeaderSize && (bytes[0] & 0xC0) == 0 &&
         get32(bytes.data() + 4) == kMagicCookie;
}

base::Result<Message> parse(std::span<const uint8_t> bytes) {
  if (!looks_like_stun(bytes)) return base::Error::invalid("not a STUN message");
  std::size_t length = get16(bytes.data() + 2);
  if (length % 4 != 0 || kHeaderSize + length > bytes.size()) {
    return base::Error::invalid("STUN message length does not fit its datagram");
  }
  Message message;
  message.bytes = bytes.first(kHeaderSize + length);
  std::uint16_t type = get16(bytes.data());
  message.method =
      static_cast<Method>((type & 0x000F) | ((type & 0x00E0) >> 1) | ((type & 0x3E00) >> 2));
  message.message_class = static_cast<Class>(((type >> 7) & 0x2) | ((type >> 4) & 0x1));
  std::copy_n(bytes.data() + 8, message.transaction.size(), message.transaction.begin());
  std::size_t offset = kHeaderSize;
  while (offset < message.bytes.size()) {
    if (offset + 4 > message.bytes.size()) return base::Error::invalid("truncated STUN attribute");
    std::uint16_t attribute_type = get16(bytes.data() + offset);
    std::size_t attribute_length = get16(bytes.data() + offset + 2);
    if (offset + 4 + attribute_length > message.bytes.size()) {
      return base::Error::invalid("truncated STUN attribute");
    }
    if (attribute_type == static_cast<std::uint16_t>(Attribute::fingerprint)) {
      if (attribute_length != 4 || offset + 8 != message.bytes.size()) {
        return base::Error::invalid("misplaced STUN fingerprint");
      }
      std::vector<uint8_t> covered(message.bytes.begin(), message.bytes.begin() + offset);
      if ((crc32(covered) ^ kFingerprintXor) != get32(bytes.data() + offset + 4)) {
        return base::Error::invalid("STUN fingerprint does not match");
      }
    }
    message.attributes.push_back({attribute_type, bytes.subspan(offset + 4, attribute_length)});
    offset += 4 + ((attribute_length + 3) & ~std::size_t{3});
  }
  return message;
}

const ParsedAttribute* Message::find(Attribute type) const {
  for (const auto& attribute : attributes) {
    if (attribute.type == static_cast<std::uint16_t>(type)) return &attribute;
  }
  return nullptr;
}

std::optional<std::string> Message::text(Attribute type) const {
  const auto* attribute = find(type);
  if (!attribute) return std::nullopt;
  return std::string(attribute->value.begin(), attribute->value.end());
}

std::optional<std::uint32_t> Message::u32(Attribute type) const {
  const auto* attribute = find(type);
  if (!attribute || attribute->value.size() != 4) return std::nullopt;
  return get32(attribute->value.data());
}

std::optional<SocketAddress> Message::xor_address(Attribute type) const {
  const auto* attribute = find(type);
  if (!attribute || attribute->value.size() < 8) return std::nullopt;
  const uint8_t* value = attribute->value.data();
  auto port = static_cast<std::uint16_t>(get16(value + 2) ^ (kMagicCookie >> 16));
  auto mask = [&](std::size_t i) -> uint8_t {
    return i < 4 ? static_cast<uint8_t>(kMagicCookie >> (24 - 8 * i)) : transaction[i - 4];
  };
  if (value[1] == kFamilyIpv4) {
    std::array<uint8_t, 4> address;
    for (std::size_t i = 0; i < 4; ++i) address[i] = value[4 + i] ^ mask(i);
    return SocketAddress::ipv4(address, port);
  }
  if (value[1] == kFamilyIpv6 && attribute->value.size() >= 20) {
    std::array<uint8_t, 16> address;
    for (std::size_t i = 0; i < 16; ++i) address[i] = value[4 + i] ^ mask(i);
    return SocketAddress::ipv6(address, port);
  }
  return std::nullopt;
}

std::optional<std::pair<int, std::string>> Message::error() const {
  const auto* attribute = find(Attribute::error_code);
  if (!attribute || attribute->value.size() < 4) return std::nullopt;
  int code = (attribute->value[2] & 0x7) * 100 + attribute->value[3];
  std::string reason(attribute->value.begin() + 4, attribute->value.end());
  // Some servers count a terminating NUL into the reason phrase.
  while (!reason.empty() && (reason.back() == '\0' || reason.back() == ' ')) reason.pop_back();
  return std::pair{code, std::move(reason)};
}

bool Message::integrity_matches(std::span<const uint8_t> key) const {
  const auto* attribute = find(Attribute::message_integrity);
  if (!attribute || attribute->value.size() != kIntegritySize) return false;
  std::size_t offset = static_cast<std::size_t>(attribute->value.data() - bytes.data()) - 4;
  std::vector<uint8_t> covered(bytes.begin(), bytes.begin() + offset);
  std::size_t length = offset - kHeaderSize + 4 + kIntegritySize;
  covered[2] = static_cast<uint8_t>(length >> 8);
  covered[3] = static_cast<uint8_t>(length);
  auto expected = hmac_sha1(key, covered);
  return CRYPTO_memcmp(expected.data(), attribute->value.data(), kIntegritySize) == 0;
}

// ---- ChannelData ----

void write_channel_header(uint8_t* out, std::uint16_t channel, std::size_t payload_size) {
  out[0] = static_cast<uint8_t>(channel >> 8);
  out[1] = static_cast<uint8_t>(channel);
  out[2] = static_cast<uint8_t>(payload_size >> 8);
  out[3] = static_cast<uint8_t>(payload_size);
}

std::optional<ChannelData> parse_channel_data(std::span<const uint8_t> bytes) {
  if (bytes.size() < kChannelHeaderSize) return std::nullopt;
  std::uint16_t channel = get16(bytes.data());
  if (channel < kFirstChannel || channel > kLastChannel) return std::nullopt;
  std::size_t length = get16(bytes.data() + 2);
  if (kChannelHeaderSize + length > bytes.size()) return std::nullopt;
  return ChannelData{channel, bytes.subspan(kChannelHeaderSize, length)};
}

}  // namespace varmello::net::detail::stun
