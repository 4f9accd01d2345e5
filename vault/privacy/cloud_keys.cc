#include "vault/privacy/cloud_keys.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/clock.h"
#include "base/file_io.h"
#include "base/log.h"
#include "base/set_aside.h"
#include "base/state_file.h"
#include "base/syscall.h"
#include "base/text.h"
#include "crypto/blake3.h"
#include "vault/key_wrap.h"
#include "vault/labels.h"

namespace varmello::vault {
namespace {

// A deployment setting supplied with the build (CMake cache entry VARMELLO_AUTO_E2E_KEY_CONTEXT):
// every installation that opens the same cloud data must use the same text.
constexpr std::string_view kAutoE2eKeyContext = VARMELLO_AUTO_E2E_KEY_CONTEXT;
static_assert(kAutoE2eKeyContext.size() == 32,
              "the automatic-key context must be exactly 32 ASCII characters");

constexpr std::string_view kNoCloudKeyMessage =
    "Zero-Knowledge kulcs nem el\u00e9rhet\u0151: l\u00e9pj be Quendrial ID-vel, adj meg egyedi "
    "Szinkron jelmondatot, vagy oldd fel a Vaultot.";

std::filesystem::path key_file(VaultManager& vault) {
  return vault.vault_dir() / kCloudSyncKeyFileName;
}

bool is_blank_key_text(std::string_view text) { return base::trim_white_space(text).empty(); }

}  // namespace

std::string normalize_account_id(std::string_view account_id) {
  return base::ascii_lowercase(base::trim_white_space(account_id));
}

SecretKey derive_auto_e2e_cloud_key(VaultManager& /*vault*/, std::string_view account_id) {
  std::string material = std::string(kCloudAccountHashLabel) + normalize_account_id(account_id);
  SecretKey hash(crypto::blake3(material));
  SecretKey key(crypto::blake3_derive_key(kAutoE2eKeyContext, hash.view()));
  return key;
}

base::Result<std::string> set_cloud_sync_passphrase(VaultManager& vault,
                                                    std::string_view account_id,
                                                    std::string_view passphrase) {
  std::string_view trimmed = base::trim_white_space(passphrase);
  if (trimmed.empty()) {
    // No key file is the automatic mode already; any other failure leaves the custom key in
    // force and is reported, not answered as the automatic mode.
    auto removed = base::sys::unlink(key_file(vault));
    if (!removed && removed.error().kind() != base::ErrorKind::not_found) {
      return std::move(removed).error();
    }
    return std::string(kCloudKeyModeAuto);
  }
  std::string salt_material = std::string(kCloudSyncSaltLabel) + normalize_account_id(account_id);
  crypto::Blake3Digest salt_hash = crypto::blake3(salt_material);
  SecretKey key = TRY(derive_kek(trimmed, crypto::ByteView(salt_hash.data(), 16)));
  // A unique temporary name per call: two changes at the same moment cannot tear each other's
  // file, and the rename leaves either key whole.
  TRY(base::write_file_atomic(
      key_file(vault), std::string_view(reinterpret_cast<const char*>(key.data()), key.size()),
      base::FileMode::private_0600));
  return std::string(kCloudKeyModeCustom);
}

namespace {

// The custom sync key; none when no key file is there; an error when a file is there but does
// not give a key (another length, a folder in its place, a read that fails).
base::Result<std::optional<SecretKey>> stored_custom_cloud_sync_key(VaultManager& vault) {
  const std::filesystem::path file = key_file(vault);
  auto bytes = base::read_file_limited(file, SecretKey::size());
  if (!bytes && base::os_error_code(bytes.error()) == ENOENT) return std::optional<SecretKey>();
  if (!bytes || bytes->size() != SecretKey::size()) {
    base::Error cause = bytes ? base::Error::invalid("it holds " + std::to_string(bytes->size()) +
                                                     " bytes instead of 32")
                              : std::move(bytes).error();
    if (bytes) crypto::secure_zero(*bytes);
    const std::string name = base::path_to_text(file.filename());
    return base::Error::conflict(
               "A " + name +
               " s\u00e9r\u00fclt vagy nem olvashat\u00f3, ez\u00e9rt semmi sem ker\u00fcl "
               "titkos\u00edtva a felh\u0151be, am\u00edg a Szinkron jelmondatot \u00fajra meg "
               "nem adod vagy ki nem t\u00f6rl\u00f6d. (" +
               name +
               " is damaged or cannot be read; nothing is sealed for the cloud until the sync "
               "passphrase is set again or cleared.)")
        .with_cause(std::move(cause));
  }
  SecretKey key = SecretKey::copy_of(crypto::byte_view(*bytes));
  crypto::secure_zero(*bytes);
  return std::optional<SecretKey>(std::move(key));
}

}  // namespace

namespace {

// The copy of the damaged key file's bytes beside it: the newest copy when it holds them already,
// else a new one.
base::Result<std::filesystem::path> copy_damaged_key_file(const std::filesystem::path& file,
                                                          std::string_view bytes) {
  if (auto newest = base::newest_set_aside_copy(file)) {
    auto kept = base::read_file_limited(*newest, bytes.size() + 1);
    const bool same = kept && *kept == bytes;
    if (kept) crypto::secure_zero(*kept);
    if (same) return *newest;
  }
  std::uint64_t ms = base::unix_ms();
  std::filesystem::path copy = base::set_aside_name(file, ms);
  while (base::sys::lstat(copy)) copy = base::set_aside_name(file, ++ms);
  TRY(base::write_file_atomic(copy, bytes, base::FileMode::private_0600));
  base::log_warn("damaged key file copied aside", {{"file", file}, {"kept_as", copy}});
  return copy;
}

}  // namespace

std::optional<CloudSyncKeyProblem> cloud_sync_key_problem(VaultManager& vault) {
  const std::filesystem::path file = key_file(vault);
  constexpr std::size_t kCopiedAtMost = 1 << 20;
  auto bytes = base::read_file_limited(file, kCopiedAtMost);
  if (!bytes && base::os_error_code(bytes.error()) == ENOENT) return std::nullopt;
  CloudSyncKeyProblem problem{.file = file};
  if (!bytes && bytes.error().kind() == base::ErrorKind::invalid_input) {
    problem.damaged = true;
    problem.reason = "it holds more than " + std::to_string(kCopiedAtMost) + " bytes";
    return problem;
  }
  if (!bytes) {
    problem.reason = bytes.error().to_string();
    return problem;
  }
  if (bytes->size() == SecretKey::size()) {
    crypto::secure_zero(*bytes);
    return std::nullopt;
  }
  problem.damaged = true;
  problem.reason = "it holds " + std::to_string(bytes->size()) + " bytes instead of 32";
  auto copy = copy_damaged_key_file(file, *bytes);
  crypto::secure_zero(*bytes);
  if (copy) {
    problem.copy = std::move(*copy);
  } else {
    base::log_warn("damaged key file not copied", {{"file", file}, {"error", copy.error()}});
  }
  return problem;
}

std::string cloud_sync_key_problem_notice(const CloudSyncKeyProblem& problem) {
  const std::string name = base::path_to_text(problem.file.filename());
  const std::string until =
      "semmi sem ker\u00fcl titkos\u00edtva a felh\u0151be, am\u00edg a Szinkron jelmondatot "
      "\u00fajra meg nem adod vagy ki nem t\u00f6rl\u00f6d.";
  const std::string until_en =
      "nothing is sealed for the cloud until the sync passphrase is set again or cleared.";
  if (!problem.damaged) {
    return "A " + name + " nem olvashat\u00f3 (" + problem.reason + "); " + until + " (" + name +
           " cannot be read (" + problem.reason + "); " + until_en + ")";
  }
  if (!problem.copy) {
    return "A " + name + " s\u00e9r\u00fclt (" + problem.reason + "); " + until + " (" + name +
           " is damaged (" + problem.reason + "); " + until_en + ")";
  }
  return "A " + name + " s\u00e9r\u00fclt (" + problem.reason +
         "); a tartalm\u00e1t f\u00e9lretett\u00fck ide: " + base::path_to_text(*problem.copy) +
         ". A Szinkron jelmondat be van \u00e1ll\u00edtva, de a kulcsa nem "
         "haszn\u00e1lhat\u00f3: " +
         until + " (" + name + " is damaged (" + problem.reason +
         "); its bytes were set aside as " + base::path_to_text(problem.copy->filename()) +
         ". A sync passphrase is set, but its key cannot be used: " + until_en + ")";
}

std::optional<SecretKey> read_custom_cloud_sync_key(VaultManager& vault) {
  auto stored = stored_custom_cloud_sync_key(vault);
  if (!stored) return std::nullopt;
  return std::move(*stored);
}

std::string cloud_sync_key_mode(VaultManager& vault) {
  return std::string(read_custom_cloud_sync_key(vault) ? kCloudKeyModeCustom : kCloudKeyModeAuto);
}

base::Result<SecretKey> primary_cloud_key_for_account(VaultManager& vault,
                                                      std::string_view account_id) {
  // A passphrase the user set and whose file no longer gives its key is not replaced by a weaker
  // key without a word: the automatic key is derived from the account id alone.
  if (auto custom = TRY(stored_custom_cloud_sync_key(vault))) return std::move(*custom);
  if (!is_blank_key_text(account_id)) return derive_auto_e2e_cloud_key(vault, account_id);
  auto data_key = vault.current_dek();
  if (!data_key) return base::Error::permission(std::string(kNoCloudKeyMessage));
  return std::move(*data_key);
}

std::vector<SecretKey> candidate_cloud_keys_for_account(VaultManager& vault,
                                                        std::string_view account_id) {
  std::vector<SecretKey> keys;
  if (auto custom = read_custom_cloud_sync_key(vault)) keys.push_back(std::move(*custom));
  if (auto data_key = vault.current_dek()) keys.push_back(std::move(*data_key));
  if (!is_blank_key_text(account_id)) keys.push_back(derive_auto_e2e_cloud_key(vault, account_id));
  return keys;
}

}  // namespace varmello::vault
