/*
 * Turns DnsMessage values into DNS wire bytes and back, and turns socket addresses into "addr="
 * TXT strings and back. Encoding appends big-endian fields to a growing byte vector through small
 * put helpers. Decoding walks the input with a Reader, whose cursor and failure flag are shared by
 * its read methods, so the fields have to be read in wire order. The address helpers work on the
 * strings of a TXT record and never touch the wire form.
 */
#include "net/dns_message_internal.h"

#include <algorithm>
#include <array>

#include "base/text.h"

namespace varmello::net::detail {
namespace {

void put16(std::vector<uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void put32(std::vector<uint8_t>& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value >> 16));
  put16(out, static_cast<std::uint16_t>(value));
}

// Writes each label behind its length byte and ends with a zero byte: "ab.c" becomes 2 a b 1 c 0.
// A trailing dot changes nothing, and an empty name is the zero byte alone. Labels are cut at 63
// bytes because the two top bits of a length byte mark a compression pointer.
void put_name(std::vector<uint8_t>& out, std::string_view name) {
  while (!name.empty()) {
    auto dot = name.find('.');
    std::string_view label = name.substr(0, dot);
    label = label.substr(0, 63);
    out.push_back(static_cast<uint8_t>(label.size()));
    out.insert(out.end(), label.begin(), label.end());
    if (dot == std::string_view::npos) break;
    name.remove_prefix(dot + 1);
  }
  out.push_back(0);
}

// Failure is sticky: a read past the end clears ok_ and yields zero or nothing, and no later read
// sets it again. Callers can therefore read several fields and test ok() once before using them.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool ok() const { return ok_; }
  std::size_t offset() const { return offset_; }
  void skip(std::size_t count) {
    if (offset_ + count > bytes_.size()) {
      ok_ = false;
      return;
    }
    offset_ += count;
  }
  std::uint16_t u16() {
    if (offset_ + 2 > bytes_.size()) return fail();
    std::uint16_t value = static_cast<std::uint16_t>((bytes_[offset_] << 8) | bytes_[offset_ + 1]);
    offset_ += 2;
    return value;
  }
  std::uint32_t u32() {
    // The high half is read in its own statement because the operands of | have no fixed
    // evaluation order, and each u16() moves the cursor.
    std::uint32_t high = u16();
    return (high << 16) | u16();
  }
  // A name at the current offset, following compression pointers (at most 16 jumps).
  std::string name() {
    std::string result;
    std::size_t position = offset_;
    bool jumped = false;
    // Only pointers count as jumps, and the sixteenth fails the name, so pointers that form a
    // circle cannot loop forever. Plain labels are bounded by the 255-character check below.
    for (int jumps = 0; jumps < 16;) {
      if (position >= bytes_.size()) return fail_name();
      uint8_t length = bytes_[position];
      if (length == 0) {
        if (!jumped) offset_ = position + 1;
        return result;
      }
      if ((length & 0xc0) == 0xc0) {
        if (position + 1 >= bytes_.size()) return fail_name();
        std::size_t target =
            static_cast<std::size_t>(((length & 0x3f) << 8) | bytes_[position + 1]);
        // The record goes on after the first pointer, wherever that leads, so the cursor is set
        // here once and left alone by later jumps. Bytes c0 0c at position 40 continue the name at
        // 12 and leave the cursor at 42.
        if (!jumped) offset_ = position + 2;
        jumped = true;
        position = target;
        ++jumps;
        continue;
      }
      // Length bytes starting with bits 01 or 10 are neither labels nor pointers, and are refused.
      if ((length & 0xc0) != 0 || position + 1 + length > bytes_.size()) return fail_name();
      if (!result.empty()) result.push_back('.');
      result.append(reinterpret_cast<const char*>(bytes_.data() + position + 1), length);
      position += 1 + length;
      if (result.size() > 255) return fail_name();
    }
    return fail_name();
  }
  // The result is a view into the message, valid only while the caller's buffer lives.
  std::span<const uint8_t> bytes(std::size_t count) {
    if (offset_ + count > bytes_.size()) {
      ok_ = false;
      return {};
    }
    auto view = bytes_.subspan(offset_, count);
    offset_ += count;
    return view;
  }

 private:
  std::uint16_t fail() {
    ok_ = false;
    return 0;
  }
  std::string fail_name() {
    ok_ = false;
    return {};
  }
  std::span<const uint8_t> bytes_;
  std::size_t offset_ = 0;
  bool ok_ = true;
};

}  // namespace

std::vector<uint8_t> encode_dns(const DnsMessage& message) {
  std::vector<uint8_t> out;
  put16(out, message.id);
  put16(out, message.flags);
  put16(out, static_cast<std::uint16_t>(message.questions.size()));
  put16(out, static_cast<std::uint16_t>(message.answers.size()));
  put16(out, 0);
  put16(out, 0);
  for (const auto& question : message.questions) {
    put_name(out, question.name);
    put16(out, question.type);
    put16(out, question.klass);
  }
  for (const auto& record : message.answers) {
    put_name(out, record.name);
    put16(out, record.type);
    put16(out, record.klass);
    put32(out, record.ttl);
    // The record data is collected apart because its length has to be written before it.
    std::vector<uint8_t> data;
    if (record.address) {
      auto bytes = record.address->address_bytes();
      data.assign(bytes.begin(), bytes.end());
    }
    for (const auto& text : record.txt) {
      // One length byte precedes each string, so text beyond 255 bytes is dropped.
      std::string_view chunk = std::string_view(text).substr(0, 255);
      data.push_back(static_cast<uint8_t>(chunk.size()));
      data.insert(data.end(), chunk.begin(), chunk.end());
    }
    put16(out, static_cast<std::uint16_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

base::Result<DnsMessage> decode_dns(std::span<const uint8_t> bytes) {
  Reader reader(bytes);
  DnsMessage message;
  message.id = reader.u16();
  message.flags = reader.u16();
  std::uint16_t questions = reader.u16();
  std::uint16_t answers = reader.u16();
  std::uint16_t authorities = reader.u16();
  std::uint16_t additional = reader.u16();
  if (!reader.ok()) return base::Error::invalid("DNS message too short");
  for (std::uint16_t i = 0; i < questions && reader.ok(); ++i) {
    DnsQuestion question;
    question.name = reader.name();
    question.type = reader.u16();
    question.klass = reader.u16();
    message.questions.push_back(std::move(question));
  }
  std::size_t records = std::size_t{answers} + authorities + additional;
  // The counts come from the sender; testing ok() ends the loop at the first read past the end,
  // however many records were announced.
  for (std::size_t i = 0; i < records && reader.ok(); ++i) {
    DnsRecord record;
    record.name = reader.name();
    record.type = reader.u16();
    record.klass = reader.u16();
    record.ttl = reader.u32();
    std::uint16_t length = reader.u16();
    auto data = reader.bytes(length);
    if (!reader.ok()) break;
    if (record.type == kDnsTypeTxt) {
      std::size_t position = 0;
      while (position < data.size()) {
        std::size_t text_length = data[position];
        // A string must end within its own record's data; one that overruns it fails the whole
        // message.
        if (position + 1 + text_length > data.size()) {
          return base::Error::invalid("malformed TXT record");
        }
        record.txt.emplace_back(reinterpret_cast<const char*>(data.data() + position + 1),
                                text_length);
        position += 1 + text_length;
      }
    }
    if (record.type == kDnsTypeA && data.size() == 4) {
      record.address = SocketAddress::ipv4({data[0], data[1], data[2], data[3]}, 0);
    } else if (record.type == kDnsTypeAaaa && data.size() == 16) {
      std::array<uint8_t, 16> bytes{};
      std::copy(data.begin(), data.end(), bytes.begin());
      record.address = SocketAddress::ipv6(bytes, 0);
    }
    // Authority records are not answers.
    if (i < answers || i >= std::size_t{answers} + authorities) {
      // Authority records are still parsed, to move the cursor past them. With 2 answers, 1
      // authority and 1 additional record, indexes 0, 1 and 3 are kept.
      message.answers.push_back(std::move(record));
    }
  }
  if (!reader.ok()) return base::Error::invalid("malformed DNS message");
  return message;
}

bool dns_name_equal(std::string_view a, std::string_view b) {
  if (a.ends_with('.')) a.remove_suffix(1);
  if (b.ends_with('.')) b.remove_suffix(1);
  // ASCII case alone, as DNS compares names: the C library's tolower follows the process
  // locale, and under a Turkish one it leaves 'I' as it is.
  return base::ascii_lowercase(a) == base::ascii_lowercase(b);
}

std::vector<std::string> address_txt(const std::vector<SocketAddress>& addresses) {
  std::vector<std::string> txt;
  for (const auto& address : addresses) txt.push_back("addr=" + address.to_string());
  return txt;
}

// Strings without the prefix and pieces that do not parse are skipped without an error. Order of
// first appearance is kept and duplicates are dropped across all strings.
std::vector<SocketAddress> addresses_from_txt(const std::vector<std::string>& txt) {
  std::vector<SocketAddress> addresses;
  for (const auto& text : txt) {
    std::string_view view = text;
    if (!view.starts_with("addr=")) continue;
    view.remove_prefix(5);
    // One address per string, or several separated by spaces.
    while (!view.empty()) {
      auto space = view.find(' ');
      auto parsed = SocketAddress::parse(view.substr(0, space));
      if (parsed && std::find(addresses.begin(), addresses.end(), *parsed) == addresses.end()) {
        addresses.push_back(*parsed);
      }
      if (space == std::string_view::npos) break;
      view.remove_prefix(space + 1);
    }
  }
  return addresses;
}

}  // namespace varmello::net::detail
