/*
 * Tests the mnemonic functions against a hash of the embedded word list, against fixed vectors,
 * and against a Python implementation run as a child process on random entropy. The remaining
 * tests give the parser and the encoder input they must normalise or refuse, and compare the
 * parser's error texts exactly. The Python test fails, rather than being skipped, on a machine
 * without the interpreter or its mnemonic module.
 */
#include "crypto/bip39.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "base/process.h"
#include "crypto/random.h"
#include "crypto/sha256.h"

namespace varmello::crypto {
namespace {

// The result has count + 1 words, since `last` follows the repeated ones: 11 times "abandon" and
// then "about" is a 12-word phrase.
std::string repeat_word(const std::string& word, int count, const std::string& last) {
  std::string out;
  for (int i = 0; i < count; ++i) out += word + " ";
  return out + last;
}

TEST(Bip39Test, EmbeddedListIsTheStandardOne) {
  // The hash covers every byte, line ends included, so a changed or swapped word fails here even
  // where the spot checks below still pass.
  EXPECT_EQ(to_hex(sha256(bip39_english_list_text())),
            "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda");
  const auto words = bip39_english_words();
  EXPECT_EQ(words.front(), "abandon");
  EXPECT_EQ(words.back(), "zoo");
  EXPECT_TRUE(std::is_sorted(words.begin(), words.end()));
  EXPECT_EQ(bip39_word_index("abandon"), 0);
  EXPECT_EQ(bip39_word_index("zoo"), 2047);
  EXPECT_EQ(bip39_word_index("Zoo"), std::nullopt);
  // The start of a listed word must not count as a match.
  EXPECT_EQ(bip39_word_index("zo"), std::nullopt);
}

// The published BIP39 reference vectors (Trezor's list), without the seed part.
TEST(Bip39Test, MnemonicFromEntropyMatchesPublishedVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"00000000000000000000000000000000", repeat_word("abandon", 11, "about")},
      {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
       "legal winner thank year wave sausage worth useful legal winner thank yellow"},
      {"0000000000000000000000000000000000000000000000000000000000000000",
       repeat_word("abandon", 23, "art")},
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
       repeat_word("zoo", 23, "vote")},
      {"8080808080808080808080808080808080808080808080808080808080808080",
       "letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount "
       "doctor acoustic avoid letter advice cage absurd amount doctor acoustic bless"},
  };
  for (const auto& [entropy_hex, phrase] : cases) {
    SCOPED_TRACE(entropy_hex);
    const auto entropy = base::hex_decode(entropy_hex).value();
    auto made = bip39_mnemonic_from_entropy(entropy);
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_EQ(*made, phrase);
    // The vector is already canonical, so parsing must accept its checksum and return it
    // unchanged.
    EXPECT_EQ(bip39_canonical_phrase(phrase).value(), phrase);
  }
}

// python3-mnemonic (the reference implementation) as an oracle for random entropy of every size.
TEST(Bip39Test, AgreesWithTheReferenceImplementation) {
  // 16 bytes are 128 bits, and 4 checksum bits make 132, or 12 words of 11 bits; 32 bytes give 256
  // + 8 = 264 bits, or 24 words.
  for (std::size_t size : {16, 20, 24, 28, 32}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> entropy(size);
    // The entropy differs on each run and the trace shows only its size, but a mismatch prints
    // both phrases, and the expected one encodes the entropy.
    random_bytes(entropy);
    base::ProcessRequest request;
    request.program = "/usr/bin/python3";  // Debian's, where python3-mnemonic is installed
    // With -c, Python puts "-c" in sys.argv[0], so the hex text is sys.argv[1].
    request.args = {"-c",
                    "import sys; from mnemonic import Mnemonic; "
                    "print(Mnemonic('english').to_mnemonic(bytes.fromhex(sys.argv[1])))",
                    base::hex_encode(entropy)};
    auto output = base::run_process(request);
    ASSERT_TRUE(output.has_value()) << output.error();
    ASSERT_TRUE(output->success()) << output->stderr_text;
    std::string expected = output->stdout_text;
    while (!expected.empty() && expected.back() == '\n') expected.pop_back();
    EXPECT_EQ(bip39_mnemonic_from_entropy(entropy).value(), expected);
  }
}

TEST(Bip39Test, CanonicalPhraseNormalisesWhiteSpaceOnly) {
  const std::string canonical = repeat_word("abandon", 11, "about");
  // The bytes e3 80 80 are U+3000, the ideographic space, in UTF-8. The literal is split after
  // them because a hex escape takes in all hex digits that follow, and would swallow the "ab" of
  // "about".
  const std::string spaced =
      "\t abandon  abandon\nabandon abandon abandon abandon abandon abandon abandon abandon "
      "abandon\xe3\x80\x80"
      "about\r\n";
  EXPECT_EQ(bip39_canonical_phrase(spaced).value(), canonical);
}

TEST(Bip39Test, RefusesBadPhrases) {
  // Positions in the messages count from 1. The two phrases with a capitalised word have 12 words,
  // so the count cannot be what refuses them. The last two have a valid count and only listed
  // words, which leaves the checksum: the vectors above end in "about" and "vote" instead.
  const std::pair<std::string, std::string> cases[] = {
      {repeat_word("abandon", 10, "about"), "invalid number of words: 11"},
      {"", "invalid number of words: 0"},
      {repeat_word("abandon", 11, "ABOUT"), "word 12 is not in the BIP39 English word list"},
      {"Abandon " + repeat_word("abandon", 10, "about"),
       "word 1 is not in the BIP39 English word list"},
      {repeat_word("abandon", 12, "about"), "invalid number of words: 13"},
      {repeat_word("abandon", 11, "abandon"), "invalid checksum"},
      {repeat_word("zoo", 23, "zoo"), "invalid checksum"},
  };
  for (const auto& [phrase, message] : cases) {
    SCOPED_TRACE(phrase);
    auto result = bip39_canonical_phrase(phrase);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), message);
  }
}

TEST(Bip39Test, RefusesEntropyOfOtherSizes) {
  // 12 is a multiple of 4 but too short, 15 and 17 lie on either side of the smallest valid size,
  // and 33 is just past the largest.
  for (std::size_t size : {0, 12, 15, 17, 33}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> entropy(size);
    EXPECT_FALSE(bip39_mnemonic_from_entropy(entropy).has_value());
  }
}

}  // namespace
}  // namespace varmello::crypto
