/*
 * Exercises both sealed formats through a real vault: round trips, damaged input, and which keys
 * are available in each vault state. Most refusals are checked by message, because the message
 * shows which step stopped the opening: version, label, hex decoding or the tag. The envelope
 * tests go through the JSON templates, so they cover the record codec as well, while the blob test
 * works on raw bytes.
 */
#include "vault/privacy/zk_envelope.h"

#include <gtest/gtest.h>

#include "base/encoding.h"
#include "vault/privacy/cloud_keys.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

// A small record with a string and a list. The equality operator lets a test compare the opened
// value with the sealed one in a single check.
struct ProfileSample {
  std::string display_name;
  std::vector<std::string> sections;
  friend bool operator==(const ProfileSample&, const ProfileSample&) = default;
};
VARMELLO_RECORD(ProfileSample, JREQ(display_name), JREQ(sections));

const ProfileSample kProfile{"Kovács Éva", {"chat", "notes"}};
constexpr std::string_view kLabel = "profile-sections:acct";
// The hints are spelled out again because the constants in the implementation are local to its
// source file; a change of wording there has to be repeated here.
const std::string kSnapshotHint =
    "A felh\u0151-pillanatk\u00e9p egyedi Zero-Knowledge szinkron-jelsz\u00f3val van v\u00e9dve. "
    "Add meg ugyanazt a szinkron-jelsz\u00f3t a Be\u00e1ll\u00edt\u00e1sokban!";
const std::string kFileHint =
    "Ezt a felh\u0151 f\u00e1jlt egyedi Zero-Knowledge szinkron-jelsz\u00f3 v\u00e9di. Add meg "
    "ugyanazt a szinkron-jelsz\u00f3t a Be\u00e1ll\u00edt\u00e1sokban!";

// Changes one bit of the decoded bytes and encodes them again, so the result is still valid hex of
// the same length. It therefore passes decoding and can fail only at the tag. The modulo keeps the
// index in range, but the input must hold at least one byte.
std::string flip_hex_bit(const std::string& hex, std::size_t byte_index) {
  auto bytes = base::hex_decode(hex).value();
  bytes[byte_index % bytes.size()] ^= 0x01;
  return base::hex_encode(bytes);
}

std::string upper(std::string text) {
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class ZkEnvelopeTest : public testing::VaultTest {};

TEST_F(ZkEnvelopeTest, AccountEnvelopeRoundTripsAndRefusesTampering) {
  VaultManager vault = open_vault();
  ZkCloudEnvelope envelope = seal_cloud_json_for_account(vault, "acct", kLabel, kProfile).value();
  EXPECT_EQ(envelope.version, 1);
  EXPECT_EQ(envelope.alg, "chacha20poly1305-blake3");
  EXPECT_EQ(envelope.aad, kLabel);
  // Twelve nonce bytes give 24 hex digits.
  EXPECT_EQ(envelope.nonce_hex.size(), 24u);
  const std::string text = base::json::to_json(envelope);
  EXPECT_TRUE(text.starts_with(R"({"version":1,"alg":"chacha20poly1305-blake3","aad":)")) << text;
  // Opening with " ACCT " shows that case and surrounding spaces in the account id do not change
  // the key.
  EXPECT_EQ(open_cloud_json_for_account<ProfileSample>(vault, " ACCT ", kLabel, envelope).value(),
            kProfile);

  // Sealing the same value again must give a new nonce, and with it a different ciphertext.
  ZkCloudEnvelope second = seal_cloud_json_for_account(vault, "acct", kLabel, kProfile).value();
  EXPECT_NE(second.nonce_hex, envelope.nonce_hex);
  EXPECT_NE(second.ciphertext_hex, envelope.ciphertext_hex);

  // The alg field is neither compared nor bound as associated data, so a changed one still opens.
  ZkCloudEnvelope other_alg = envelope;
  other_alg.alg = "something-else";
  EXPECT_TRUE(open_cloud_json_for_account<ProfileSample>(vault, "acct", kLabel, other_alg));
  ZkCloudEnvelope upper_case = envelope;
  upper_case.nonce_hex = upper(envelope.nonce_hex);
  upper_case.ciphertext_hex = upper(envelope.ciphertext_hex);
  EXPECT_TRUE(open_cloud_json_for_account<ProfileSample>(vault, "acct", kLabel, upper_case));

  // The damage function edits a copy of a good envelope, label is what the opener passes, and
  // message is the exact text expected.
  struct Case {
    std::string name;
    std::function<void(ZkCloudEnvelope&)> damage;
    std::string label;
    std::string message;
  };
  // The cases follow the order of the checks. The first one breaks both version and label, so its
  // message proves that the version is looked at first. The bit flips and the label changed on
  // both sides pass the earlier checks and reach the tag, which gives the snapshot hint.
  const std::vector<Case> cases = {
      {"version 2 is refused before the label", [](auto& e) { e.version = 2; }, "other",
       "Unsupported Zero-Knowledge envelope version: 2"},
      {"another label", [](auto&) {}, "other",
       "Zero-Knowledge envelope AAD mismatch (expected 'other', got '" + std::string(kLabel) +
           "')"},
      {"nonce of 11 bytes", [](auto& e) { e.nonce_hex.resize(22); }, std::string(kLabel),
       "Invalid ZK envelope nonce length"},
      {"odd nonce", [](auto& e) { e.nonce_hex.resize(23); }, std::string(kLabel),
       "Corrupt ZK envelope nonce"},
      {"non-hex nonce", [](auto& e) { e.nonce_hex[0] = 'g'; }, std::string(kLabel),
       "Corrupt ZK envelope nonce"},
      {"non-hex ciphertext", [](auto& e) { e.ciphertext_hex[3] = 'x'; }, std::string(kLabel),
       "Corrupt ZK envelope ciphertext"},
      {"flipped nonce bit", [](auto& e) { e.nonce_hex = flip_hex_bit(e.nonce_hex, 5); },
       std::string(kLabel), kSnapshotHint},
      {"flipped ciphertext bit",
       [](auto& e) { e.ciphertext_hex = flip_hex_bit(e.ciphertext_hex, 0); }, std::string(kLabel),
       kSnapshotHint},
      {"flipped tag bit",
       [](auto& e) {
         // Two hex digits make a byte, so half the length minus one is the index of the last byte,
         // which belongs to the tag.
         e.ciphertext_hex = flip_hex_bit(e.ciphertext_hex, e.ciphertext_hex.size() / 2 - 1);
       },
       std::string(kLabel), kSnapshotHint},
      {"changed label on both sides", [](auto& e) { e.aad = "profile-sections:acct2"; },
       "profile-sections:acct2", kSnapshotHint},
  };
  for (const auto& [name, damage, label, message] : cases) {
    SCOPED_TRACE(name);
    // Each case starts from a fresh copy, so damage does not carry over to the next.
    ZkCloudEnvelope damaged = envelope;
    damage(damaged);
    auto opened = open_cloud_json_for_account<ProfileSample>(vault, "acct", label, damaged);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().message(), message);
  }
  // Another account's key does not open it.
  auto other_account = open_cloud_json_for_account<ProfileSample>(vault, "other", kLabel, envelope);
  ASSERT_FALSE(other_account.has_value());
  EXPECT_EQ(other_account.error().message(), kSnapshotHint);
}

TEST_F(ZkEnvelopeTest, KeysAvailableDecideWhatSealsAndOpens) {
  VaultManager vault = open_vault();
  // Locked, no account, no custom key: nothing seals or opens.
  auto refused = seal_cloud_json_for_account(vault, "", kLabel, kProfile);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().message().starts_with("Zero-Knowledge kulcs nem el"));
  ZkCloudEnvelope for_account =
      seal_cloud_json_for_account(vault, "acct", kLabel, kProfile).value();
  // The envelope is intact, but without the account id the key that sealed it is not among the
  // candidates. The user sees the same hint as for altered data.
  auto no_keys = open_cloud_json_for_account<ProfileSample>(vault, "", kLabel, for_account);
  EXPECT_EQ(no_keys.error().message(), kSnapshotHint);
  auto blob_for_account =
      seal_cloud_blob_for_account(vault, "acct", "file:1", crypto::byte_view("abc")).value();
  EXPECT_EQ(open_cloud_blob_for_account(vault, "", "file:1", blob_for_account).error().message(),
            kFileHint);

  // A custom key needs neither an account nor an unlocked vault; data sealed earlier with the
  // automatic key still opens while the account id is given.
  ASSERT_TRUE(set_cloud_sync_passphrase(vault, "acct", "jelszo").has_value());
  ZkCloudEnvelope custom = seal_cloud_json_for_account(vault, "", kLabel, kProfile).value();
  EXPECT_EQ(open_cloud_json_for_account<ProfileSample>(vault, "", kLabel, custom).value(),
            kProfile);
  // This envelope was sealed before the passphrase was set, so it opens only if the candidates
  // still include the account's automatic key beside the custom one.
  EXPECT_TRUE(open_cloud_json_for_account<ProfileSample>(vault, "acct", kLabel, for_account));
}

TEST_F(ZkEnvelopeTest, DataKeyEnvelope) {
  VaultManager vault = open_vault();
  // Before init there is no data key to use, and the vault's own error comes through without the
  // sealing prefix.
  auto locked = seal_cloud_json(vault, kLabel, kProfile);
  ASSERT_FALSE(locked.has_value());
  EXPECT_EQ(locked.error().message(), kVaultLockedMessage);
  ASSERT_TRUE(vault.init("correct horse").has_value());
  ZkCloudEnvelope envelope = seal_cloud_json(vault, kLabel, kProfile).value();
  EXPECT_EQ(open_cloud_json<ProfileSample>(vault, kLabel, envelope).value(), kProfile);

  ZkCloudEnvelope tampered = envelope;
  tampered.ciphertext_hex = flip_hex_bit(tampered.ciphertext_hex, 2);
  EXPECT_EQ(open_cloud_json<ProfileSample>(vault, kLabel, tampered).error().message(),
            "Zero-Knowledge cloud JSON decryption failed \u2014 wrong Vault key or tampered "
            "payload");
  // Decryption succeeds here, but the text holds an object where a list of strings is asked for.
  // The error therefore comes from the JSON reader and is kept as the cause.
  auto wrong_type = open_cloud_json<std::vector<std::string>>(vault, kLabel, envelope);
  ASSERT_FALSE(wrong_type.has_value());
  EXPECT_EQ(wrong_type.error().message(), "Corrupt decrypted ZK JSON payload");
  ASSERT_NE(wrong_type.error().cause(), nullptr);

  vault.lock();
  // The label is compared before the data key is asked for; then the lock decides.
  EXPECT_TRUE(open_cloud_json<ProfileSample>(vault, "x", envelope)
                  .error()
                  .message()
                  .starts_with("Zero-Knowledge envelope AAD mismatch"));
  // The same envelope opened before the lock, so the refusal comes from the vault's state and not
  // from the data.
  EXPECT_EQ(open_cloud_json<ProfileSample>(vault, kLabel, envelope).error().message(),
            kVaultLockedMessage);
}

TEST_F(ZkEnvelopeTest, Blobs) {
  VaultManager vault = open_vault();
  const std::string payload = "PDF bytes \x01\x02";
  auto blob =
      seal_cloud_blob_for_account(vault, "acct", "file:7", crypto::byte_view(payload)).value();
  // The payload is 12 bytes, so the blob is 6 + 12 + 12 + 16 = 46.
  ASSERT_EQ(blob.size(), payload.size() + 34);
  EXPECT_TRUE(is_zk_cloud_blob(blob));
  // The explicit length of 6 is needed, because a plain string literal would be cut at the zero
  // byte.
  EXPECT_EQ(std::string(blob.begin(), blob.begin() + 6), std::string("QVZK1\0", 6));
  auto opened = open_cloud_blob_for_account(vault, "acct", "file:7", blob).value();
  EXPECT_EQ(std::string(opened.view().begin(), opened.view().end()), payload);

  // An empty plaintext gives the smallest valid blob: header, nonce and tag.
  auto empty = seal_cloud_blob_for_account(vault, "acct", "file:7", {}).value();
  ASSERT_EQ(empty.size(), 34u);
  EXPECT_EQ(open_cloud_blob_for_account(vault, "acct", "file:7", empty).value().size(), 0u);

  const std::string header_error =
      "Invalid Zero-Knowledge cloud blob header or truncated ciphertext";
  // Six bytes satisfy the header test, yet opening refuses them for being under 34.
  std::vector<std::uint8_t> header_only(blob.begin(), blob.begin() + 6);
  EXPECT_TRUE(is_zk_cloud_blob(header_only));
  EXPECT_EQ(open_cloud_blob_for_account(vault, "acct", "file:7", header_only).error().message(),
            header_error);
  // One byte under the minimum, so it is refused by size before any key is tried.
  std::vector<std::uint8_t> short_blob(empty.begin(), empty.end() - 1);
  EXPECT_EQ(open_cloud_blob_for_account(vault, "acct", "file:7", short_blob).error().message(),
            header_error);
  // A blob does not carry its label, so a wrong one cannot be named in the error and looks like a
  // missing key.
  EXPECT_EQ(open_cloud_blob_for_account(vault, "acct", "file:8", blob).error().message(),
            kFileHint);

  // One flipped bit anywhere: in the header it is refused as a header, elsewhere as a key miss.
  for (std::size_t at = 0; at < blob.size(); ++at) {
    SCOPED_TRACE(at);
    auto damaged = blob;
    damaged[at] ^= 0x80;
    auto result = open_cloud_blob_for_account(vault, "acct", "file:7", damaged);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), at < 6 ? header_error : kFileHint);
  }
}

}  // namespace
}  // namespace varmello::vault
