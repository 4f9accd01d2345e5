/*
 * Pins the hexadecimal, base64 and percent codecs to literal expected text and bytes. Table-driven
 * tests loop over their cases and name the current input through SCOPED_TRACE, and where a Result
 * is dereferenced an ASSERT comes first, so a failed decode ends the test instead of reading a
 * missing value.
 */
#include "base/encoding.h"

#include <gtest/gtest.h>

#include <tuple>

#include <string>
#include <string_view>
#include <vector>

namespace varmello::base {
namespace {

std::string as_string(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(Hex, EncodesLowerCaseAndDecodesEitherCase) {
  // The explicit length is needed because the literal starts with a zero byte: a view made from
  // the pointer alone would be empty.
  EXPECT_EQ(hex_encode(std::string_view("\x00\x01\xab\xff", 4)), "0001abff");
  EXPECT_EQ(hex_encode(std::string_view()), "");
  auto decoded = hex_decode("0001AbFf");
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(as_string(*decoded), std::string("\x00\x01\xab\xff", 4));
}

TEST(Hex, RefusesOddLengthAndNonHexCharacters) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"abc", "Odd number of digits"},
      {"0g", "Invalid character 'g' at position 1"},
      {"zz00", "Invalid character 'z' at position 0"},
      {"00 1", "Invalid character ' ' at position 2"},
  };
  // The inputs with a bad character have an even length, so the odd-length error cannot hide the
  // one under test; positions count from 0.
  for (const auto& [input, message] : cases) {
    SCOPED_TRACE(input);
    auto decoded = hex_decode(input);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind(), ErrorKind::invalid_input);
    EXPECT_EQ(decoded.error().message(), message);
  }
}

TEST(Base64, MatchesTheStandardTestVectors) {
  // RFC 4648 section 10, with the URL-safe unpadded twin.
  const std::tuple<std::string_view, std::string_view, std::string_view> cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff\xfe", "+//+", "-__-"},
  };
  // The last row's bytes fb ff fe split into the 6-bit values 62, 63, 63, 62, the two on which the
  // alphabets differ: hence "+//+" and "-__-".
  for (const auto& [plain, standard, url] : cases) {
    SCOPED_TRACE(standard);
    EXPECT_EQ(base64_encode(plain), standard);
    EXPECT_EQ(base64url_encode(plain), url);
    auto decoded = base64_decode(standard);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(as_string(*decoded), plain);
    auto url_decoded = base64url_decode(url);
    ASSERT_TRUE(url_decoded) << url_decoded.error();
    EXPECT_EQ(as_string(*url_decoded), plain);
  }
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::vector<std::uint8_t> bytes;
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never end the loop.
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
  // Lengths 0 to 3 cover empty input and every remainder modulo 3, thus each padding form; only
  // 256 reaches every byte value.
  for (std::size_t length : {0u, 1u, 2u, 3u, 100u, 256u}) {
    SCOPED_TRACE(length);
    std::span<const std::uint8_t> part(bytes.data(), length);
    EXPECT_EQ(base64_decode(base64_encode(part)).value(),
              std::vector<std::uint8_t>(part.begin(), part.end()));
    EXPECT_EQ(base64url_decode(base64url_encode(part)).value(),
              std::vector<std::uint8_t>(part.begin(), part.end()));
  }
}

TEST(Base64, RefusesMalformedText) {
  const std::string_view standard_cases[] = {
      "Zg",        // missing padding
      "Zg=",       // short padding
      "Z===",      // too much padding
      "Zg==Zg==",  // padding in the middle
      "Zm9v\n",    // white space
      "Zh==",      // non-zero unused bits
      "Zm-v",      // URL-safe symbol in the standard alphabet
  };
  for (std::string_view input : standard_cases) {
    SCOPED_TRACE(input);
    auto decoded = base64_decode(input);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind(), ErrorKind::invalid_input);
  }
  // In turn: padding, a lone symbol (6 bits, too few for a byte), a symbol of the standard
  // alphabet, and unused bits that are not zero ("h" is 33, binary 100001, whose low four bits
  // belong to no byte).
  const std::string_view url_cases[] = {"Zg==", "Z", "Zm+v", "Zh"};
  for (std::string_view input : url_cases) {
    SCOPED_TRACE(input);
    EXPECT_FALSE(base64url_decode(input));
  }
}

TEST(PercentDecode, DecodesEscapesAndKeepsMalformedOnes) {
  const std::tuple<std::string_view, PlusSign, std::string_view> cases[] = {
      {"a%20b", PlusSign::literal, "a b"},
      {"a+b", PlusSign::literal, "a+b"},
      {"a+b", PlusSign::blank, "a b"},
      {"%2e%2E%2f", PlusSign::literal, "../"},
      {"%zz%4", PlusSign::literal, "%zz%4"},
      {"100%", PlusSign::blank, "100%"},
      {"%C3%A9", PlusSign::literal, "\xc3\xa9"},
      {"%00", PlusSign::literal, std::string_view("\0", 1)},
  };
  // Decoding can produce "../" and a zero byte, so a check on the still-encoded text would not see
  // them.
  for (const auto& [input, plus, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(percent_decode(input, plus), expected);
  }
}

}  // namespace
}  // namespace varmello::base
