/*
 * Exercises the vault's key handling from set-up to unlock, through the manager and the JSON
 * metadata on disk, and then the wrapping functions on their own. A typical test opens a manager
 * on the fixture's folder, sets up a vault, locks it, changes the secret or the metadata file, and
 * tries to unlock again. Comparing the data key held after different unlocks shows that the
 * password and the recovery phrase lead to one key. Error texts are compared in full, so rewording
 * a message in the vault code breaks tests here.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "crypto/aead.h"
#include "crypto/bip39.h"
#include "crypto/random.h"
#include "vault/key_wrap.h"
#include "vault/vault_manager.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPassword = "correct horse";

// `length` counts hex digits, two for each byte, so a 16-byte salt is checked with 32.
bool is_lower_hex(std::string_view text, std::size_t length) {
  return text.size() == length && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// 24 lower-case words separated by single spaces, nothing before or after.
bool is_canonical_24_words(std::string_view phrase) {
  // The empty check comes first because front() and back() are undefined on an empty view.
  if (phrase.empty() || phrase.front() == ' ' || phrase.back() == ' ') return false;
  if (phrase.find("  ") != std::string_view::npos) return false;
  if (phrase.find_first_not_of("abcdefghijklmnopqrstuvwxyz ") != std::string_view::npos)
    return false;
  // With no space at either end and no two in a row, each space separates two words, so 23 spaces
  // mean 24 words.
  return std::count(phrase.begin(), phrase.end(), ' ') == 23;
}

class KeyStoreTest : public testing::VaultTest {
 protected:
  fs::path meta_path() const { return vault_dir() / "vault-meta.json"; }

  // Sets up a vault and locks it again; returns the recovery phrase.
  std::string init_locked(VaultManager& vault, std::string_view password = kPassword) {
    auto phrase = vault.init(password);
    // EXPECT rather than ASSERT, because a googletest ASSERT can only be used in a function
    // returning void. The test therefore goes on after a failure, and value_or below then hands it
    // an empty phrase.
    EXPECT_TRUE(phrase.has_value()) << phrase.error();
    vault.lock();
    return phrase.value_or("");
  }

  // Rewrites one member of the stored metadata (a hand edit or damage).
  void edit_meta(const std::function<void(VaultMetaFile&)>& change) {
    // The change goes through the parsed struct and the whole file is written anew. A test that
    // needs a member to be absent has to edit the text itself.
    VaultMetaFile meta = base::json::from_json<VaultMetaFile>(read_text(meta_path())).value();
    change(meta);
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(base::write_file(meta_path(), base::json::to_json_pretty(meta)));
  }
};

TEST_F(KeyStoreTest, InitUnlocksAndWritesTheMetaFile) {
  VaultManager vault = open_vault();
  auto phrase = vault.init(kPassword);
  ASSERT_TRUE(phrase.has_value()) << phrase.error();
  EXPECT_TRUE(vault.is_unlocked());
  EXPECT_TRUE(vault.is_initialized());

  EXPECT_TRUE(is_canonical_24_words(*phrase)) << *phrase;
  // Canonicalising the phrase must give back the same text, so what the user is shown is already
  // in the canonical form.
  EXPECT_EQ(crypto::bip39_canonical_phrase(*phrase).value(), *phrase);

  const std::string text = read_text(meta_path());
  const VaultMetaFile meta = base::json::from_json<VaultMetaFile>(text).value();
  // Expected lengths in hex digits: a 16-byte salt gives 32, a 12-byte nonce 24, and the 48 bytes
  // of wrapped key (32 of key, 16 of tag) give 96.
  const std::pair<const std::string*, std::size_t> hex_members[] = {
      {&meta.pass_salt_hex, 32}, {&meta.pass_nonce_hex, 24}, {&meta.pass_wrapped_dek_hex, 96},
      {&meta.rec_salt_hex, 32},  {&meta.rec_nonce_hex, 24},  {&meta.rec_wrapped_dek_hex, 96},
  };
  for (const auto& [member, length] : hex_members) {
    EXPECT_TRUE(is_lower_hex(*member, length)) << *member;
  }
  // The random members are spliced in from the parsed file, so this pins everything else: member
  // order, two-space indentation, and no newline after the closing brace.
  EXPECT_EQ(text,
            "{\n"
            "  \"version\": 2,\n"
            "  \"pass_salt_hex\": \"" +
                meta.pass_salt_hex +
                "\",\n"
                "  \"pass_nonce_hex\": \"" +
                meta.pass_nonce_hex +
                "\",\n"
                "  \"pass_wrapped_dek_hex\": \"" +
                meta.pass_wrapped_dek_hex +
                "\",\n"
                "  \"rec_salt_hex\": \"" +
                meta.rec_salt_hex +
                "\",\n"
                "  \"rec_nonce_hex\": \"" +
                meta.rec_nonce_hex +
                "\",\n"
                "  \"rec_wrapped_dek_hex\": \"" +
                meta.rec_wrapped_dek_hex +
                "\",\n"
                "  \"created_at_ms\": " +
                std::to_string(testing::kStartMs) +
                ",\n"
                "  \"recovery_words\": 24\n"
                "}");
  EXPECT_FALSE(fs::exists(vault_dir() / "vault-meta.json.tmp"));
  struct stat info {};
  ASSERT_EQ(::stat(meta_path().c_str(), &info), 0);
  // The mask drops the file type bits from st_mode; what remains must be read and write for the
  // owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(KeyStoreTest, MetaFileRoundTripsAndReadsItsArrayForm) {
  // The values are given by position, and the array form below is read in this same order. Moving
  // a member of the struct would change both.
  VaultMetaFile meta{2, "aa", "bb", "cc", "dd", "ee", "ff", 77, 24};
  const std::string text = base::json::to_json(meta);
  EXPECT_EQ(
      text,
      R"({"version":2,"pass_salt_hex":"aa","pass_nonce_hex":"bb","pass_wrapped_dek_hex":"cc",)"
      R"("rec_salt_hex":"dd","rec_nonce_hex":"ee","rec_wrapped_dek_hex":"ff",)"
      R"("created_at_ms":77,"recovery_words":24})");
  EXPECT_EQ(base::json::to_json(base::json::read_json<VaultMetaFile>(text).value()), text);
  // The array carries no names, so the distinct values show that each one lands in its own member.
  auto from_array =
      base::json::read_json<VaultMetaFile>(R"([2,"aa","bb","cc","dd","ee","ff",77,24])");
  ASSERT_TRUE(from_array.has_value()) << from_array.error().message();
  EXPECT_EQ(base::json::to_json(*from_array), text);

  auto without_words = base::json::read_json<VaultMetaFile>(
      R"({"version":9,"pass_salt_hex":"aa","pass_nonce_hex":"bb","pass_wrapped_dek_hex":"cc",)"
      R"("rec_salt_hex":"dd","rec_nonce_hex":"ee","rec_wrapped_dek_hex":"ff","created_at_ms":1})");
  ASSERT_TRUE(without_words.has_value());
  // An absent word count reads as 12, not as the 24 that a new vault writes. The unfamiliar
  // version number does not stop the parse either.
  EXPECT_EQ(without_words->recovery_words, 12);
}

TEST_F(KeyStoreTest, PasswordLengthIsCheckedTrimmedButTheKeyUsesItAsGiven) {
  {
    VaultManager vault = open_vault();
    // Nine characters as typed but five once trimmed, one short of the minimum.
    auto refused = vault.init("  abcde  ");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "Master password must be at least 6 characters long");
    EXPECT_FALSE(vault.is_initialized());
  }
  VaultManager vault = open_vault();
  // Six characters once trimmed, so the length is accepted, but the key is derived with both
  // spaces included. The trimmed password below therefore yields a different key, and the unwrap
  // fails.
  init_locked(vault, " abcdef ");
  auto trimmed = vault.unlock_with_password("abcdef");
  ASSERT_FALSE(trimmed.has_value());
  EXPECT_EQ(trimmed.error().message(), "Invalid master password");
  EXPECT_EQ(trimmed.error().cause()->message(), "Failed to unwrap DEK");
  EXPECT_TRUE(vault.unlock_with_password(" abcdef ").has_value());
}

TEST_F(KeyStoreTest, PasswordLengthCountsCharactersNotBytes) {
  // Each of these letters takes two bytes in UTF-8. The second password is six bytes long and
  // would pass a minimum counted in bytes.
  const std::pair<std::string, bool> cases[] = {
      {"\xc3\xa1\xc3\xa9\xc3\xad\xc3\xb3\xc3\xb6\xc3\xbc", true},  // six accented letters
      {"\xc3\xa1\xc3\xa9\xc3\xad", false},                         // three: six bytes
  };
  for (const auto& [password, accepted] : cases) {
    SCOPED_TRACE(password);
    // Each case needs an empty folder: metadata left by the accepted password would make the next
    // init fail for being already set up, hiding whether its length was refused.
    fs::remove_all(vault_dir());
    VaultManager vault = open_vault();
    EXPECT_EQ(vault.init(password).has_value(), accepted);
  }
}

TEST_F(KeyStoreTest, InitTwiceFailsAndChangesNothing) {
  VaultManager vault = open_vault();
  init_locked(vault);
  const std::string before = read_text(meta_path());
  auto again = vault.init("another password");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), "Vault is already initialized");
  EXPECT_EQ(read_text(meta_path()), before);
  EXPECT_FALSE(vault.is_unlocked());
}

TEST_F(KeyStoreTest, TwoSetUpsAtOnceLeaveExactlyOneWinner) {
  VaultManager vault = open_vault();
  // Either object may win the race, yet the key is read through `vault` below in both cases. That
  // works only if a clone shares the key slot with the manager it came from.
  VaultManager other = vault.clone();
  // Each thread writes only its own result, and both are read only after the joins.
  std::optional<base::Result<std::string>> first, second;
  std::thread a([&] { first = vault.init("password one"); });
  std::thread b([&] { second = other.init("password two"); });
  a.join();
  b.join();
  ASSERT_NE(first->has_value(), second->has_value());
  const auto& loser = first->has_value() ? *second : *first;
  EXPECT_EQ(loser.error().message(), "Vault is already initialized");
  // The file matches the key in the slot: the winner's password unlocks the same data key.
  const std::string winner = first->has_value() ? "password one" : "password two";
  const DataKey in_slot = vault.current_dek().value();
  vault.lock();
  ASSERT_TRUE(vault.unlock_with_password(winner));
  EXPECT_EQ(vault.current_dek().value(), in_slot);
}

// Two processes set up the same vault folder at the same moment, each with its own manager:
// one wins, the other is told the vault is set up, and the winner's secrets open the vault.
TEST_F(KeyStoreTest, TwoProcessesSettingUpOneVaultLeaveExactlyOneWinner) {
  ASSERT_TRUE(VaultManager::open(vault_dir()).has_value());  // the schema exists before the race
  const std::string passwords[] = {"password one", "password two"};
  // The outcome comes back as text: "ok " and the phrase, or a prefix naming the failure. The
  // three characters of "ok " are cut off again before the phrase is used to unlock.
  const std::vector<std::string> results = testing::run_in_processes_at_once(2, [&](int k) {
    auto vault = VaultManager::open(vault_dir());
    if (!vault) return "open failed: " + vault.error().to_string();
    auto phrase = vault->init(passwords[k]);
    return phrase ? "ok " + *phrase : "error " + phrase.error().message();
  });
  ASSERT_EQ(results.size(), 2u);
  const bool first_won = results[0].starts_with("ok ");
  // If neither process won, this picks the second result and the assertion on "ok " fails. If both
  // won, the check of the loser's message fails.
  const std::string& winner = results[first_won ? 0 : 1];
  const std::string& loser = results[first_won ? 1 : 0];
  ASSERT_TRUE(winner.starts_with("ok ")) << results[0] << " / " << results[1];
  EXPECT_EQ(loser, "error Vault is already initialized");

  VaultManager vault = open_vault();
  ASSERT_TRUE(vault.unlock_with_password(passwords[first_won ? 0 : 1]));
  const DataKey by_password = vault.current_dek().value();
  vault.lock();
  ASSERT_TRUE(vault.unlock_with_recovery(winner.substr(3)));
  EXPECT_EQ(vault.current_dek().value(), by_password);
  // The loser's password must not open the vault, so nothing of its attempt may have replaced the
  // winner's metadata.
  EXPECT_FALSE(vault.unlock_with_password(passwords[first_won ? 1 : 0]));
}

// Each write goes through a temporary file of its own: whatever sits at a fixed temporary name
// (another writer's file, or here a folder nothing can replace) neither stops nor tears it.
TEST_F(KeyStoreTest, SetUpWritesThroughATemporaryFileOfItsOwn) {
  VaultManager vault = open_vault();
  for (const char* name : {"vault-meta.json.tmp", "vault-prefs.json.tmp"}) {
    // The inner folder keeps the outer one from being empty, so neither a rename onto it nor a
    // plain remove can clear the name.
    fs::create_directories(vault_dir() / name / "in-the-way");
  }
  ASSERT_TRUE(vault.init(kPassword).has_value());
  ASSERT_TRUE(vault.set_auto_lock_minutes(7).has_value());
  vault.lock();
  EXPECT_TRUE(vault.unlock_with_password(kPassword));
  EXPECT_TRUE(fs::is_directory(vault_dir() / "vault-meta.json.tmp"));
}

TEST_F(KeyStoreTest, UnlockWithEitherSecretGivesTheSameDataKey) {
  VaultManager vault = open_vault();
  const std::string phrase = vault.init(kPassword).value();
  const DataKey original = vault.current_dek().value();
  vault.lock();
  EXPECT_EQ(vault.current_dek().error().message(), kVaultLockedMessage);

  ASSERT_TRUE(vault.unlock_with_password(kPassword));
  EXPECT_EQ(vault.current_dek().value(), original);
  vault.lock();
  vault.lock();  // locking a locked vault changes nothing
  ASSERT_TRUE(vault.unlock_with_recovery(phrase));
  EXPECT_EQ(vault.current_dek().value(), original);
}

TEST_F(KeyStoreTest, RecoveryPhraseIsParsedStrictlyButWhiteSpaceFreely) {
  VaultManager vault = open_vault();
  const std::string phrase = init_locked(vault);

  std::string upper = phrase;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto refused = vault.unlock_with_recovery(upper);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "Invalid 12-word or 24-word BIP39 recovery phrase");

  std::string spaced = "\t" + phrase + "\n";
  // The search resumes three characters on, past the spaces just inserted. A space at 5 becomes 5
  // to 7 and the search goes on at 8; resuming at 6 would find the new spaces and never end.
  for (std::size_t at = spaced.find(' '); at != std::string::npos; at = spaced.find(' ', at + 3)) {
    spaced.replace(at, 1, "   ");
  }
  EXPECT_TRUE(vault.unlock_with_recovery(spaced).has_value());
}

TEST_F(KeyStoreTest, AValidPhraseOfAnotherVaultDoesNotMatch) {
  VaultManager vault = open_vault();
  init_locked(vault);
  // This phrase has a correct BIP39 checksum, so it gets past parsing and fails only when the key
  // is unwrapped. That is why the message differs from the one for a malformed phrase.
  auto other = vault.unlock_with_recovery(
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
      "about");
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().message(), "Recovery phrase does not match this Vault");
  EXPECT_FALSE(vault.is_unlocked());
}

TEST_F(KeyStoreTest, FailedUnlockLeavesAnUnlockedVaultUnlocked) {
  VaultManager vault = open_vault();
  ASSERT_TRUE(vault.init(kPassword).has_value());
  // A failed attempt must leave the key already in the slot alone.
  EXPECT_FALSE(vault.unlock_with_password("wrong password").has_value());
  EXPECT_TRUE(vault.is_unlocked());
}

TEST_F(KeyStoreTest, VerifyChecksThePasswordWithoutUnlocking) {
  VaultManager vault = open_vault();
  init_locked(vault);
  EXPECT_TRUE(vault.verify_master_password(kPassword).has_value());
  EXPECT_FALSE(vault.is_unlocked());
  EXPECT_EQ(vault.verify_master_password("wrong password").error().message(),
            "Invalid master password");
}

TEST_F(KeyStoreTest, MetaWithoutRecoveryWordsStillUnlocks) {
  VaultManager vault = open_vault();
  init_locked(vault);
  std::string text = read_text(meta_path());
  // The member is the last one, so the comma before it goes too; otherwise the JSON would end in a
  // dangling comma.
  const std::string member = ",\n  \"recovery_words\": 24";
  // Checked first because erase throws when given npos as its position.
  ASSERT_NE(text.find(member), std::string::npos);
  text.erase(text.find(member), member.size());
  ASSERT_TRUE(base::write_file(meta_path(), text));
  // The count falls back to 12 although this vault's phrase has 24 words, and the password still
  // unlocks it.
  EXPECT_EQ(vault.read_meta().value().recovery_words, 12);
  EXPECT_TRUE(vault.unlock_with_password(kPassword).has_value());
}

TEST_F(KeyStoreTest, DamagedWrappingFieldsNameTheirField) {
  VaultManager vault = open_vault();
  const std::string phrase = init_locked(vault);
  // `password_route` tells which unlock the damage must break; the other one is then expected to
  // work.
  struct Case {
    std::function<void(VaultMetaFile&)> damage;
    bool password_route;
    std::string message;
  };
  // The "Corrupt" cases are not valid hex: a wrong letter or an odd number of digits, such as a
  // nonce of 25. The nonce "00" does decode, to a single byte, so it is refused only by the length
  // check in unwrap_dek and is reported as a wrong password.
  const Case cases[] = {
      {[](VaultMetaFile& m) { m.pass_salt_hex = "zz"; }, true, "Corrupt pass salt"},
      {[](VaultMetaFile& m) { m.pass_nonce_hex += "0"; }, true, "Corrupt pass nonce"},
      {[](VaultMetaFile& m) { m.pass_wrapped_dek_hex = "xyz"; }, true, "Corrupt wrapped DEK"},
      {[](VaultMetaFile& m) { m.rec_salt_hex = "1"; }, false, "Corrupt recovery salt"},
      {[](VaultMetaFile& m) { m.rec_nonce_hex = "g0"; }, false, "Corrupt recovery nonce"},
      {[](VaultMetaFile& m) { m.rec_wrapped_dek_hex = "abc"; }, false,
       "Corrupt recovery wrapped DEK"},
      {[](VaultMetaFile& m) { m.pass_nonce_hex = "00"; }, true, "Invalid master password"},
      // The first byte changed whatever it was (a random DEK can begin with 00).
      {[](VaultMetaFile& m) {
         // One changed byte is enough for the Poly1305 tag to fail, which cannot be told apart
         // from a wrong password.
         m.pass_wrapped_dek_hex.replace(0, 2, m.pass_wrapped_dek_hex.starts_with("00") ? "01" : "00");
       },
       true, "Invalid master password"},
  };
  const std::string pristine = read_text(meta_path());
  for (const auto& [damage, password_route, message] : cases) {
    SCOPED_TRACE(message);
    // Starting from the undamaged text keeps the damage of one case out of the next. The same
    // manager must notice each rewrite, so an unlock has to read the file again.
    ASSERT_TRUE(base::write_file(meta_path(), pristine));
    edit_meta(damage);
    auto result =
        password_route ? vault.unlock_with_password(kPassword) : vault.unlock_with_recovery(phrase);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), message);
    // The other route is untouched by the damage.
    auto other =
        password_route ? vault.unlock_with_recovery(phrase) : vault.unlock_with_password(kPassword);
    EXPECT_TRUE(other.has_value());
    // The working route has just unlocked the vault, so it is locked again for the next case.
    vault.lock();
  }
}

TEST_F(KeyStoreTest, MissingOrInvalidMetaFile) {
  VaultManager vault = open_vault();
  auto missing = vault.unlock_with_password(kPassword);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "Vault is not initialized yet");

  ASSERT_TRUE(base::write_file(meta_path(), R"({"version": 2})"));
  auto invalid = vault.read_meta();
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error().message(), "Invalid vault-meta.json");
  // `{"version": 2}` is 14 characters long: the missing member is noticed at the closing brace,
  // and the first one absent in member order is named.
  EXPECT_EQ(invalid.error().cause()->message(),
            "missing field `pass_salt_hex` at line 1 column 14");
}

TEST(KeyWrapTest, WrapAndUnwrapWithTheRightKeyOnly) {
  const DataKey dek(crypto::random_array<32>());
  // A fixed salt, used again for the second key below, leaves the secret as the only difference
  // between the two.
  const SecretKey kek = derive_kek("a secret", std::vector<std::uint8_t>(16, 1)).value();
  const WrappedDek wrapped = wrap_dek(dek, kek).value();
  EXPECT_EQ(wrapped.ciphertext.size(), kWrappedDekSize);
  EXPECT_EQ(unwrap_dek(wrapped.ciphertext, wrapped.nonce, kek).value(), dek);

  // One letter in another case is a different secret, so its key must not open what the first one
  // sealed.
  const SecretKey other = derive_kek("a secreT", std::vector<std::uint8_t>(16, 1)).value();
  EXPECT_EQ(unwrap_dek(wrapped.ciphertext, wrapped.nonce, other).error().message(),
            "Failed to unwrap DEK");
  EXPECT_EQ(unwrap_dek(wrapped.ciphertext, std::vector<std::uint8_t>(11, 0), kek).error().message(),
            "Corrupt DEK nonce length");
  EXPECT_EQ(derive_kek("a secret", std::vector<std::uint8_t>(8, 1)).error().message(),
            "Argon2id key derivation failed: salt must be 16 bytes, got 8");

  // A sealed value of another length than a key opens but is refused.
  const auto nonce = crypto::random_array<12>();
  // Sealed with the cipher directly, since wrap_dek takes only a full data key. The 31 bytes are
  // sealed under the right key, so decryption succeeds and the length check is what refuses them.
  const auto sealed =
      crypto::chacha20poly1305_encrypt(kek.view(), nonce, std::vector<std::uint8_t>(31, 5)).value();
  EXPECT_EQ(unwrap_dek(sealed, nonce, kek).error().message(), "Corrupt unwrapped DEK length");
}

}  // namespace
}  // namespace varmello::vault
