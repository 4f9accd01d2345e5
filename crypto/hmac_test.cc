/*
 * Runs one table of published MACs through both the one-shot function and the streaming class,
 * then checks the constant-time comparison separately. The streaming test also covers what the
 * one-shot call can't show: discarding input with `reset`, splitting a message across updates and
 * using one object for two messages. Expected values may be truncated, so MACs are compared as hex
 * prefixes.
 */
#include "crypto/hmac.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace varmello::crypto {
namespace {

std::vector<uint8_t> repeated(uint8_t byte, std::size_t count) {
  return std::vector<uint8_t>(count, byte);
}

std::vector<uint8_t> bytes_of(std::string_view text) {
  const ByteView view = byte_view(text);
  return {view.begin(), view.end()};
}

struct HmacCase {
  std::string name;
  std::vector<uint8_t> key;
  std::vector<uint8_t> message;
  std::string expected_hex;  // shorter than 64 digits: a truncated MAC, compared by prefix
};

// RFC 4231 test cases 1 to 7, and the empty key with the empty message.
const std::vector<HmacCase>& published_cases() {
  // Built once by the lambda on the first call; later calls return a reference to the same table.
  static const std::vector<HmacCase> cases = [] {
    std::vector<uint8_t> key_0102(25);
    // Gives the 25 key bytes 0x01, 0x02 and so on up to 0x19.
    for (std::size_t i = 0; i < key_0102.size(); ++i) key_0102[i] = uint8_t(i + 1);
    return std::vector<HmacCase>{
        {"RFC 4231 case 1", repeated(0x0b, 20), bytes_of("Hi There"),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"RFC 4231 case 2", bytes_of("Jefe"), bytes_of("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"RFC 4231 case 3", repeated(0xaa, 20), repeated(0xdd, 50),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"RFC 4231 case 4", key_0102, repeated(0xcd, 50),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"RFC 4231 case 5", repeated(0x0c, 20), bytes_of("Test With Truncation"),
         "a3b6167473100ee06e0c796c2955552b"},
        {"RFC 4231 case 6", repeated(0xaa, 131),
         bytes_of("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"RFC 4231 case 7", repeated(0xaa, 131),
         bytes_of("This is a test using a larger than block-size key and a larger than block-size "
                  "data. The key needs to be hashed before being used by the HMAC algorithm."),
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
        {"empty key, empty message",
         {},
         {},
         "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
    };
  }();
  return cases;
}

TEST(HmacSha256Test, OneShotMatchesPublishedVectors) {
  for (const auto& test : published_cases()) {
    SCOPED_TRACE(test.name);
    // The computed MAC is cut to the length of the expected text. Case 5 lists 32 digits, so only
    // the first 16 bytes are compared there, while a full 64-digit value leaves nothing out.
    EXPECT_EQ(to_hex(hmac_sha256(test.key, test.message)).substr(0, test.expected_hex.size()),
              test.expected_hex);
  }
}

TEST(HmacSha256Test, StreamingAndResetMatchPublishedVectors) {
  for (const auto& test : published_cases()) {
    SCOPED_TRACE(test.name);
    HmacSha256 mac(test.key);
    // This input is absorbed before the reset, so if any of it survived, the first round's MAC
    // would be wrong.
    mac.update(byte_view("input that reset() must discard"));
    mac.reset();
    // Twice over the same object: finalize() leaves it ready for the next message.
    for (int round = 0; round < 2; ++round) {
      // Pieces of 7 bytes don't line up with SHA-256's 64-byte blocks, so long messages have
      // updates that straddle a block boundary. The 8 bytes of "Hi There" arrive as 7 and 1. An
      // empty message skips the loop, so `finalize` then runs without any update.
      for (std::size_t offset = 0; offset < test.message.size(); offset += 7) {
        mac.update(ByteView(test.message)
                       .subspan(offset, std::min<std::size_t>(7, test.message.size() - offset)));
      }
      EXPECT_EQ(to_hex(mac.finalize()).substr(0, test.expected_hex.size()), test.expected_hex);
    }
  }
}

TEST(ConstantTimeEqualTest, ComparesContentAndLength) {
  // The unequal pairs differ in the last byte, in the first byte, or only in length, including a
  // prefix and an empty side.
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"", "", true},        {"abc", "abc", true}, {"abc", "abd", false},
      {"abc", "xbc", false}, {"abc", "ab", false}, {"", "a", false},
  };
  for (const auto& [a, b, expected] : cases) {
    SCOPED_TRACE("'" + a + "' vs '" + b + "'");
    EXPECT_EQ(constant_time_equal(byte_view(a), byte_view(b)), expected);
  }
}

}  // namespace
}  // namespace varmello::crypto
