/*
 * Checks ML-KEM-768 and the Keccak functions beneath it against published vectors, against the
 * scheme's own round trip and error texts, and against a second implementation run in node.
 * Reference data comes in as hex inside JSON; from_hex turns it into bytes and lower_hex turns
 * results back, so most comparisons are between strings. The vector and node tests rely on
 * encapsulation with a given message, which makes the ciphertext and secret repeatable. The
 * round-trip test draws random seeds and checks how the calls relate to each other instead.
 */
#include "crypto/mlkem768.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "base/file_io.h"
#include "base/json.h"
#include "base/process.h"
#include "crypto/keccak_internal.h"
#include "crypto/random.h"

namespace varmello::crypto {
namespace {

// NIST ACVP cases kept in testdata/mlkem768_acvp.json.
struct AcvpEncapsulationCase {
  std::uint32_t tc_id = 0;
  std::string ek;
  // The message is given rather than drawn, so that c and k can be compared byte for byte.
  std::string m;
  std::string c;
  // Expected from both directions: encapsulating m to ek, and decapsulating c.
  std::string k;
  // Joined with ek, ek_hash and z in that order, this forms the decapsulation key: 1152 + 1184 +
  // 32 + 32 = 2400 bytes.
  std::string dk_pke;
  std::string ek_hash;
  std::string z;
};
VARMELLO_RECORD(AcvpEncapsulationCase, JREQ(tc_id), JREQ(ek), JREQ(m), JREQ(c), JREQ(k),
                JREQ(dk_pke), JREQ(ek_hash), JREQ(z));

struct AcvpVectors {
  std::vector<AcvpEncapsulationCase> encapsulation;
};
VARMELLO_RECORD(AcvpVectors, JREQ(encapsulation));

std::vector<std::uint8_t> from_hex(std::string_view hex) { return base::hex_decode(hex).value(); }

std::string lower_hex(ByteView bytes) { return base::hex_encode(bytes); }

// A wrong length is recorded as a test failure but does not stop the function. It copies the
// shorter of the two lengths and leaves the rest of `out` zero, so the copy stays inside both
// buffers.
template <std::size_t N>
std::array<std::uint8_t, N> array_from_hex(std::string_view hex) {
  auto bytes = from_hex(hex);
  std::array<std::uint8_t, N> out{};
  EXPECT_EQ(bytes.size(), N);
  std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
  return out;
}

// Lets expected values from the vector file be compared with lower_hex output whatever the case of
// their digits. The cast to unsigned char is needed because std::tolower is undefined for negative
// values other than EOF.
std::string ascii_lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

const std::filesystem::path kTestData = VARMELLO_CRYPTO_TESTDATA_DIR;

// Uses EXPECT because gtest's fatal ASSERT macros return without a value and so fit only void
// functions. After a failed read the parse goes on with an empty object, and a failed parse yields
// a default AcvpVectors; the caller's check for an empty list then ends the test.
AcvpVectors load_acvp_vectors() {
  auto text = base::read_file(kTestData / "mlkem768_acvp.json");
  EXPECT_TRUE(text.has_value()) << text.error();
  auto vectors = base::json::from_json<AcvpVectors>(text.value_or("{}"));
  EXPECT_TRUE(vectors.has_value()) << vectors.error();
  return vectors.value_or(AcvpVectors{});
}

TEST(KeccakTest, MatchesFips202Vectors) {
  const std::string abc = "abc";
  EXPECT_EQ(lower_hex(keccak::sha3_256({})),
            "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a");
  EXPECT_EQ(lower_hex(keccak::sha3_256(byte_view(abc))),
            "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532");
  EXPECT_EQ(lower_hex(keccak::sha3_512(byte_view(abc))),
            "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e10e116e9192af3c91a7"
            "ec57647e3934057340b4cf408d5a56592f8274eec53f0");
  std::array<std::uint8_t, 32> out;
  // The two inputs are hashed as one message, both parts empty here. The rejection test uses the
  // same two-part form for z followed by the ciphertext.
  keccak::shake256({}, {}, out);
  EXPECT_EQ(lower_hex(out), "46b9dd2b0ba88d13233b3feb743eeb243fcd52ea62b81b82b50c27646ed5762f");
  // Squeezing with nothing absorbed gives the stream of the empty message.
  auto shake = keccak::shake128();
  shake.squeeze(out);
  EXPECT_EQ(lower_hex(out), "7f9c2ba4e88f827d616045507605853ed73b8093f6efbc88eb1a6eacfa66ef26");
}

TEST(KeccakTest, SqueezingInPiecesGivesTheSameStream) {
  // The matrix sampler squeezes block after block; the stream must not depend on the split.
  std::vector<std::uint8_t> input(500);
  // The cast keeps the product modulo 256: i = 37 gives 259, stored as 3.
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<std::uint8_t> whole(1000);
  auto one = keccak::shake128();
  one.absorb(input);
  one.squeeze(whole);

  std::vector<std::uint8_t> pieces(1000);
  auto two = keccak::shake128();
  // The split at 123 lies inside the first 168-byte block, so the second absorb has to continue a
  // partly filled block.
  two.absorb(ByteView(input).first(123));
  two.absorb(ByteView(input).subspan(123));
  std::size_t at = 0;
  // The sizes add up to 1000 and fall around the 168-byte SHAKE128 block: 1 + 167 ends exactly on
  // a boundary, 168 takes one whole block, 169 runs one byte into the next, and 495 crosses two
  // more boundaries.
  for (std::size_t size : {1, 167, 168, 169, 495}) {
    two.squeeze(std::span(pieces).subspan(at, size));
    at += size;
  }
  EXPECT_EQ(pieces, whole);
}

TEST(MlKem768Test, MatchesTheAcvpEncapsulationVectors) {
  AcvpVectors vectors = load_acvp_vectors();
  // With an empty list the loop below would pass without having checked anything.
  ASSERT_FALSE(vectors.encapsulation.empty());
  for (const auto& c : vectors.encapsulation) {
    SCOPED_TRACE("tcId " + std::to_string(c.tc_id));
    auto ek = from_hex(c.ek);
    auto message = array_from_hex<32>(c.m);
    auto encapsulated = mlkem768_encapsulate_with_message(ek, message);
    ASSERT_TRUE(encapsulated.has_value()) << encapsulated.error();
    EXPECT_EQ(lower_hex(encapsulated->ciphertext), ascii_lower(c.c));
    EXPECT_EQ(lower_hex(encapsulated->shared_secret.view()), ascii_lower(c.k));

    // The parts are joined as hex text and decoded once. Decapsulation recomputes the hash of the
    // embedded key, so a wrong ek_hash or a wrong order of parts shows up as an error, not as a
    // different secret.
    std::vector<std::uint8_t> dk = from_hex(c.dk_pke + c.ek + c.ek_hash + c.z);
    auto decapsulated = mlkem768_decapsulate(dk, from_hex(c.c));
    ASSERT_TRUE(decapsulated.has_value()) << decapsulated.error();
    EXPECT_EQ(lower_hex(decapsulated->view()), ascii_lower(c.k));
  }
}

TEST(MlKem768Test, RoundTripsAndRejectsImplicitly) {
  auto d = random_array<32>();
  auto z = random_array<32>();
  MlKem768KeyPair pair = mlkem768_generate_key_pair(d, z);
  // The second run with the same seeds shows that key generation draws no randomness of its own.
  MlKem768KeyPair again = mlkem768_generate_key_pair(d, z);
  EXPECT_EQ(pair.encapsulation_key, again.encapsulation_key);
  EXPECT_TRUE(pair.decapsulation_key == again.decapsulation_key);
  // dk = dk_pke || ek || H(ek) || z.
  ByteView dk = pair.decapsulation_key.view();
  EXPECT_EQ(lower_hex(dk.subspan(1152, 1184)), lower_hex(pair.encapsulation_key));
  EXPECT_EQ(lower_hex(dk.subspan(2336, 32)), lower_hex(keccak::sha3_256(pair.encapsulation_key)));
  EXPECT_EQ(lower_hex(dk.subspan(2368, 32)), lower_hex(z));

  // The message is drawn inside the call, so the ciphertext differs from run to run; only the
  // agreement of the two secrets can be checked.
  auto encapsulated = mlkem768_encapsulate(pair.encapsulation_key);
  ASSERT_TRUE(encapsulated.has_value()) << encapsulated.error();
  auto decapsulated = mlkem768_decapsulate(pair.decapsulation_key.view(), encapsulated->ciphertext);
  ASSERT_TRUE(decapsulated.has_value()) << decapsulated.error();
  EXPECT_TRUE(*decapsulated == encapsulated->shared_secret);

  // One flipped bit anywhere gives the rejection secret J(z || c), never the real one.
  for (std::size_t bit : {0u, 7u, 4000u, 8703u}) {
    SCOPED_TRACE("bit " + std::to_string(bit));
    MlKem768Ciphertext tampered = encapsulated->ciphertext;
    // Bit 4000 is bit 0 of byte 500, and 8703 is bit 7 of byte 1087, the last of the 1088 * 8 =
    // 8704 bits.
    tampered[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    auto rejected = mlkem768_decapsulate(pair.decapsulation_key.view(), tampered);
    ASSERT_TRUE(rejected.has_value());
    EXPECT_FALSE(*rejected == encapsulated->shared_secret);
    std::array<std::uint8_t, 32> expected;
    // Recomputes the rejection secret directly from z, so the test pins its exact value and not
    // merely that it differs from the real one.
    keccak::shake256(z, tampered, expected);
    EXPECT_EQ(lower_hex(rejected->view()), lower_hex(expected));
  }
}

TEST(MlKem768Test, ChecksItsInputs) {
  auto seed = random_array<32>();
  // One seed serves as both d and z; the checks below need only a well-formed pair.
  MlKem768KeyPair pair = mlkem768_generate_key_pair(seed, seed);

  auto short_key = mlkem768_encapsulate(ByteView(pair.encapsulation_key).first(1183));
  ASSERT_FALSE(short_key.has_value());
  EXPECT_EQ(short_key.error().message(), "encapsulation key must be 1184 bytes, got 1183");

  // A first coefficient of 0xFFF is not below the modulus.
  MlKem768EncapsulationKey bad = pair.encapsulation_key;
  // Coefficients are packed as 12-bit little-endian numbers, so the first is byte 0 plus the low
  // four bits of byte 1: 0xFF and 0x0F give 4095, above the modulus 3329. The OR keeps the high
  // four bits of byte 1, which belong to the second coefficient.
  bad[0] = 0xFF;
  bad[1] |= 0x0F;
  auto out_of_range = mlkem768_encapsulate(bad);
  ASSERT_FALSE(out_of_range.has_value());
  EXPECT_EQ(out_of_range.error().message(),
            "encapsulation key coefficient out of range (modulus check failed)");

  auto encapsulated = mlkem768_encapsulate(pair.encapsulation_key);
  ASSERT_TRUE(encapsulated.has_value());
  auto short_ciphertext = mlkem768_decapsulate(pair.decapsulation_key.view(),
                                               ByteView(encapsulated->ciphertext).first(1087));
  ASSERT_FALSE(short_ciphertext.has_value());
  EXPECT_EQ(short_ciphertext.error().message(), "ciphertext must be 1088 bytes, got 1087");

  MlKem768DecapsulationKey altered = pair.decapsulation_key;
  // The embedded key starts at 1152, so this is its byte 48. The length stays right and the stored
  // hash at 2336 is untouched, which leaves the hash comparison as the check that fails.
  altered.data()[1200] ^= 1;  // inside the embedded encapsulation key
  auto hash_check = mlkem768_decapsulate(altered.view(), encapsulated->ciphertext);
  ASSERT_FALSE(hash_check.has_value());
  EXPECT_EQ(hash_check.error().message(), "decapsulation key hash check failed");
}

// --- the cross-check against @noble/post-quantum, run by node ---

struct NobleCase {
  std::string d, z, m, our_ek, our_dk, our_ct, tampered_ct;
};
VARMELLO_RECORD(NobleCase, JREQ(d), JREQ(z), JREQ(m), JREQ(our_ek), JREQ(our_dk), JREQ(our_ct),
                JREQ(tampered_ct));
struct NobleRequest {
  std::vector<NobleCase> cases;
};
VARMELLO_RECORD(NobleRequest, JREQ(cases));
struct NobleResult {
  // ek and dk come from d and z, and ct and ss from encapsulating m. The last two are what the
  // script gets by decapsulating our_ct and tampered_ct.
  std::string ek, dk, ct, ss, ss_of_our_ct, ss_of_tampered_ct;
};
VARMELLO_RECORD(NobleResult, JREQ(ek), JREQ(dk), JREQ(ct), JREQ(ss), JREQ(ss_of_our_ct),
                JREQ(ss_of_tampered_ct));
struct NobleResponse {
  std::vector<NobleResult> results;
};
VARMELLO_RECORD(NobleResponse, JREQ(results));

// Keeps one case's inputs and results in binary form until the script has answered, for the
// comparison in the second loop.
struct OurSide {
  std::array<std::uint8_t, 32> d, z, m;
  MlKem768KeyPair pair;
  MlKem768Encapsulation encapsulation;
  MlKem768Ciphertext tampered;
};

TEST(MlKem768Test, AgreesWithNobleInBothDirections) {
  auto node = base::find_program("node");
  // A missing tool skips the test instead of failing it, so the rest of the suite runs without
  // node.
  if (!node)
    GTEST_SKIP() << "node is not installed: the cross-check with @noble/post-quantum "
                    "needs it (scripts/install-deps installs it)";
  const std::filesystem::path tools = VARMELLO_NPM_TEST_TOOLS_DIR;
  if (!std::filesystem::exists(tools / "node_modules/@noble/post-quantum/package.json")) {
    GTEST_SKIP() << "@noble/post-quantum is missing from " << tools
                 << ": the cross-check needs it (scripts/install-deps installs it)";
  }

  std::vector<OurSide> ours(8);
  NobleRequest request;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    OurSide& side = ours[i];
    side.d = random_array<32>();
    side.z = random_array<32>();
    side.m = random_array<32>();
    // The first case uses all-zero seeds and message, a fixed input beside seven random ones.
    if (i == 0) side.d.fill(0), side.z.fill(0), side.m.fill(0);
    side.pair = mlkem768_generate_key_pair(side.d, side.z);
    // This ciphertext comes from a freshly drawn message, not from side.m. side.m goes to the
    // script and is used on our side only after the answer is back.
    auto encapsulated = mlkem768_encapsulate(side.pair.encapsulation_key);
    ASSERT_TRUE(encapsulated.has_value());
    side.encapsulation = std::move(*encapsulated);
    side.tampered = side.encapsulation.ciphertext;
    // Flips one bit at a different byte in each case: 0 for i = 0, 131 for i = 1, up to 917 for i
    // = 7.
    side.tampered[i * 131 % kMlKem768CiphertextSize] ^= 0x10;
    request.cases.push_back({lower_hex(side.d), lower_hex(side.z), lower_hex(side.m),
                             lower_hex(side.pair.encapsulation_key),
                             lower_hex(side.pair.decapsulation_key.view()),
                             lower_hex(side.encapsulation.ciphertext), lower_hex(side.tampered)});
  }

  base::ProcessRequest run;
  run.program = node->string();
  run.args = {(kTestData / "mlkem768_noble.mjs").string(), tools.string()};
  run.stdin_data = base::json::to_json(request);
  auto output = base::run_process(run);
  ASSERT_TRUE(output.has_value()) << output.error();
  ASSERT_TRUE(output->success()) << output->stderr_text;
  auto response = base::json::from_json<NobleResponse>(output->stdout_text);
  ASSERT_TRUE(response.has_value()) << response.error();
  // Must be fatal: the loop below indexes results with the positions of `ours`, and so also needs
  // the script to answer in request order.
  ASSERT_EQ(response->results.size(), ours.size());

  for (std::size_t i = 0; i < ours.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const OurSide& side = ours[i];
    const NobleResult& theirs = response->results[i];
    // Key generation from the same d and z: identical key bytes.
    EXPECT_EQ(theirs.ek, lower_hex(side.pair.encapsulation_key));
    EXPECT_EQ(theirs.dk, lower_hex(side.pair.decapsulation_key.view()));
    // Noble encapsulated to our key: we decapsulate its ciphertext to its secret, and our
    // encapsulation with the same message gives the same ciphertext.
    auto decapsulated =
        mlkem768_decapsulate(side.pair.decapsulation_key.view(), from_hex(theirs.ct));
    ASSERT_TRUE(decapsulated.has_value());
    EXPECT_EQ(lower_hex(decapsulated->view()), theirs.ss);
    auto same_message = mlkem768_encapsulate_with_message(side.pair.encapsulation_key, side.m);
    ASSERT_TRUE(same_message.has_value());
    EXPECT_EQ(lower_hex(same_message->ciphertext), theirs.ct);
    EXPECT_EQ(lower_hex(same_message->shared_secret.view()), theirs.ss);
    // Noble decapsulated our ciphertext to our secret, and a tampered one to the same
    // rejection secret as ours.
    EXPECT_EQ(theirs.ss_of_our_ct, lower_hex(side.encapsulation.shared_secret.view()));
    auto rejected = mlkem768_decapsulate(side.pair.decapsulation_key.view(), side.tampered);
    ASSERT_TRUE(rejected.has_value());
    EXPECT_EQ(theirs.ss_of_tampered_ct, lower_hex(rejected->view()));
  }
}

}  // namespace
}  // namespace varmello::crypto
