/*
 * Runs the same published messages through the one-shot and the streaming hash, then checks that
 * reset drops earlier input and that a move carries a half-fed state along.
 */
#include "crypto/sha256.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace varmello::crypto {
namespace {

// FIPS 180-2 examples and the NIST short/long message vectors.
const std::vector<std::pair<std::string, std::string>>& published_vectors() {
  static const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
       "opqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  return cases;
}

TEST(Sha256Test, OneShotMatchesPublishedVectors) {
  for (const auto& [message, expected] : published_vectors()) {
    // Cut to 40 characters, since one message is a million long.
    SCOPED_TRACE(message.substr(0, 40));
    EXPECT_EQ(to_hex(sha256(message)), expected);
  }
}

TEST(Sha256Test, StreamingInOddChunksMatchesPublishedVectors) {
  Sha256 hasher;  // one object for every case: finalize() must leave it ready for the next
  // SHA-256 works on 64-byte blocks: 1 and 7 fill a block piecemeal, 64 matches it, 65 overruns it
  // by one byte, and 4099 spans many blocks with a remainder.
  for (const std::size_t chunk_size :
       {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{65}, std::size_t{4099}}) {
    for (const auto& [message, expected] : published_vectors()) {
      SCOPED_TRACE(message.substr(0, 40) + " in chunks of " + std::to_string(chunk_size));
      // For the empty message the loop does not run, so finalize() is tested with no update at
      // all.
      for (std::size_t offset = 0; offset < message.size(); offset += chunk_size) {
        // substr() clips the last piece: "abc" in chunks of 7 is passed as 3 bytes.
        hasher.update(std::string_view(message).substr(offset, chunk_size));
      }
      EXPECT_EQ(to_hex(hasher.finalize()), expected);
    }
  }
}

TEST(Sha256Test, ResetDiscardsInputAndMoveKeepsState) {
  Sha256 hasher;
  hasher.update("discarded");
  hasher.reset();
  hasher.update("ab");
  // Moved between "ab" and "c", so the digest matches only if the pending bytes travel with the
  // object.
  Sha256 moved = std::move(hasher);
  moved.update("c");
  EXPECT_EQ(moved.finalize(), sha256("abc"));
}

}  // namespace
}  // namespace varmello::crypto
