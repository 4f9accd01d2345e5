/*
 * Exercises the secret store through a real vault with a test clock, and looks past its functions
 * with raw SQL to see what the rows hold. The cases cover the preview, the life of one secret,
 * repeated and empty values, a locked vault, damaged rows, the JSON form and the listing order.
 */
#include "vault/secret_store.h"

#include <gtest/gtest.h>

#include <chrono>

#include "vault/vault_manager.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kLocked = kVaultLockedMessage;

class SecretStoreTest : public testing::VaultTest {
 protected:
  // Initialising leaves the vault unlocked, so tests can store at once. The check is an EXPECT
  // because gtest's ASSERT macros need a function that returns void.
  VaultManager unlocked_vault() {
    VaultManager vault = open_vault();
    EXPECT_TRUE(vault.init("correct horse").has_value());
    return vault;
  }
};

TEST(SecretPreviewTest, RevealsNoCharacterAndLengthOnlyFromSeven) {
  // Covers both sides of the threshold, 6 and 7 characters, then trimming. The escaped entry is
  // seven two-byte letters: 14 bytes that must count as 7.
  const std::pair<std::string, std::string> cases[] = {
      {"", "••••"},
      {"abcdef", "••••"},
      {"abcdefg", "•••• (7 chars)"},
      {"  abcdefg  ", "•••• (7 chars)"},
      {"\xc3\xa1\xc3\xa1\xc3\xa1\xc3\xa1\xc3\xa1\xc3\xa1\xc3\xa1", "•••• (7 chars)"},
      {std::string(40, 'K'), "•••• (40 chars)"},
  };
  for (const auto& [plaintext, preview] : cases) {
    SCOPED_TRACE(plaintext);
    EXPECT_EQ(secret_preview(plaintext), preview);
  }
}

TEST_F(SecretStoreTest, StoresRevealsListsAndDeletes) {
  VaultManager vault = unlocked_vault();
  // The padding shows what is trimmed: name and kind lose it, the preview counts 10 characters
  // without it, and the value must come back with it.
  const SecretMetaDto meta =
      put_secret(vault, "  GitHub token ", " api_key ", "  ghp_secret  ").value();
  // A UUID in text form is 32 hex digits and 4 hyphens.
  EXPECT_EQ(meta.id.size(), 36u);
  EXPECT_EQ(meta.name, "GitHub token");
  EXPECT_EQ(meta.kind, "api_key");
  EXPECT_EQ(meta.preview, "•••• (10 chars)");
  EXPECT_EQ(meta.created_at_ms, testing::kStartMs);

  EXPECT_EQ(get_secret_plaintext(vault, meta.id).value(), "  ghp_secret  ");
  const auto listed = list_secrets(vault).value();
  ASSERT_EQ(listed.size(), 1u);
  // Compared as JSON because SecretMetaDto defines no equality operator.
  EXPECT_EQ(base::json::to_json(listed[0]), base::json::to_json(meta));
  // A 12-byte nonce takes 24 hex digits.
  EXPECT_EQ(query_int(vault, "SELECT length(nonce_hex) FROM vault_secrets"), 24);
  // Looks for the plaintext merely hex-encoded inside the stored column. SQLite's hex() writes
  // capitals, but its LIKE ignores case for ASCII letters, so lower-case digits would match too.
  EXPECT_EQ(query_int(vault,
                      "SELECT COUNT(*) FROM vault_secrets WHERE ciphertext_hex LIKE "
                      "'%' || hex('ghp_secret') || '%'"),
            0);

  EXPECT_TRUE(delete_secret(vault, meta.id).value());
  EXPECT_FALSE(delete_secret(vault, meta.id).value());
  EXPECT_FALSE(delete_secret(vault, "unknown").value());
  EXPECT_EQ(get_secret_plaintext(vault, meta.id).error().message(), "Secret not found");
}

TEST_F(SecretStoreTest, EmptyValueAndSameNameTwice) {
  VaultManager vault = unlocked_vault();
  // An empty value and an empty kind are accepted; only the name must hold something.
  const SecretMetaDto empty = put_secret(vault, "pin", "", "").value();
  EXPECT_EQ(empty.preview, "••••");
  EXPECT_EQ(get_secret_plaintext(vault, empty.id).value(), "");

  const SecretMetaDto first = put_secret(vault, "same", "k", "value").value();
  // Gives the second row a later timestamp, so that it must head the listing below.
  clock().advance(1ms);
  const SecretMetaDto second = put_secret(vault, "same", "k", "value").value();
  EXPECT_NE(first.id, second.id);
  // Name, kind and value are equal, so only the fresh random nonce can make the two rows differ,
  // in this column and in the ciphertext.
  EXPECT_NE(
      query_text(vault, "SELECT nonce_hex FROM vault_secrets WHERE id = '" + first.id + "'"),
      query_text(vault, "SELECT nonce_hex FROM vault_secrets WHERE id = '" + second.id + "'"));
  EXPECT_NE(
      query_text(vault, "SELECT ciphertext_hex FROM vault_secrets WHERE id = '" + first.id + "'"),
      query_text(vault, "SELECT ciphertext_hex FROM vault_secrets WHERE id = '" + second.id + "'"));
  const auto listed = list_secrets(vault).value();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].id, second.id);
}

TEST_F(SecretStoreTest, LockedVaultKeepsMetadataButNotValues) {
  VaultManager vault = unlocked_vault();
  const SecretMetaDto meta = put_secret(vault, "name", "kind", "value").value();
  vault.lock();

  EXPECT_EQ(put_secret(vault, "   ", "kind", "v").error().message(),
            "Secret name cannot be empty");  // the name is checked before the key
  // With a usable name the same call gets as far as the key, and the locked vault's message comes
  // through unchanged.
  EXPECT_EQ(put_secret(vault, "other", "kind", "v").error().message(), kLocked);
  EXPECT_EQ(get_secret_plaintext(vault, meta.id).error().message(), kLocked);
  // One row, not two: the refused calls above stored nothing.
  EXPECT_EQ(list_secrets(vault).value().size(), 1u);
  EXPECT_TRUE(delete_secret(vault, meta.id).value());
}

TEST_F(SecretStoreTest, AlteredRowsAreRefused) {
  VaultManager vault = unlocked_vault();
  const SecretMetaDto meta = put_secret(vault, "name", "kind", "value").value();
  const std::string where = " WHERE id = '" + meta.id + "'";
  const std::string ciphertext =
      query_text(vault, "SELECT ciphertext_hex FROM vault_secrets" + where);
  std::string flipped = ciphertext;
  // Picks a digit that surely differs from the old one and is still valid hex, so the row passes
  // decoding and fails only at the cipher's authentication.
  flipped[0] = flipped[0] == '0' ? '1' : '0';

  // Each case pairs a damaging statement with the outcome: an exact message, an empty string for a
  // successful read, or "*" for a failure with unspecified text. 'abcd' decodes to 2 bytes and
  // fails the length test, while 'xyz' fails in decoding.
  const std::pair<std::string, std::string> cases[] = {
      {"UPDATE vault_secrets SET ciphertext_hex = '" + flipped + "'" + where,
       "Decryption failed \u2014 invalid Vault key"},
      {"UPDATE vault_secrets SET ciphertext_hex = upper(ciphertext_hex)" + where, ""},
      {"UPDATE vault_secrets SET nonce_hex = 'abcd'" + where, "Corrupt secret nonce length"},
      {"UPDATE vault_secrets SET nonce_hex = 'xyz'" + where, "*"},
  };
  const std::string nonce = query_text(vault, "SELECT nonce_hex FROM vault_secrets" + where);
  for (const auto& [sql, message] : cases) {
    SCOPED_TRACE(sql);
    // Restores both columns first, so that each case meets only its own damage and not that of the
    // case before.
    exec(vault, "UPDATE vault_secrets SET ciphertext_hex = '" + ciphertext + "', nonce_hex = '" +
                    nonce + "'" + where);
    exec(vault, sql);
    auto result = get_secret_plaintext(vault, meta.id);
    if (message.empty()) {  // hexadecimal is read in either case
      EXPECT_EQ(result.value(), "value");
    } else if (message == "*") {  // the hexadecimal decoder's own message
      EXPECT_FALSE(result.has_value());
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message(), message);
    }
  }
}

TEST_F(SecretStoreTest, SecretMetaDtoJsonForm) {
  const SecretMetaDto meta{"id1", "n", "k", "••••", 5};
  EXPECT_EQ(base::json::to_json(meta),
            R"({"id":"id1","name":"n","kind":"k","preview":"••••","created_at_ms":5})");
  // The same record is also read from a JSON array, where values are matched by position, in the
  // order the fields are declared.
  EXPECT_EQ(base::json::to_json(
                base::json::read_json<SecretMetaDto>(R"(["id1","n","k","••••",5])").value()),
            base::json::to_json(meta));
}

// Secrets stored within one millisecond keep the order they were stored in, newest first.
TEST_F(SecretStoreTest, SecretsOfOneMillisecondListNewestStoredFirst) {
  VaultManager vault = unlocked_vault();
  // The callback returns each new id, which records the true order of storing. The ids are random
  // UUIDs and cannot supply that order themselves.
  const auto made = testing::make_rows_in_shared_milliseconds(clock(), 100, 3, [&](int k) {
    return put_secret(vault, "secret " + std::to_string(k), "api_key", "value").value().id;
  });
  EXPECT_EQ(testing::ids_of(list_secrets(vault).value()), testing::newest_made_first(made));
}

}  // namespace
}  // namespace varmello::vault
