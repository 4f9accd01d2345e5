/*
 * Stores, reads back and derives the credential presented to the relay. One JSON file holds either
 * a token or a username and password, and each save replaces the whole file, so the two forms
 * don't mix. Readers go through one helper that turns an unreadable or malformed file into "none",
 * and a token takes precedence over a username and password. A token is not returned as such:
 * loading derives a username and password from it for the current time.
 */
#include "sync/config/relay_credentials.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <nlohmann/json.hpp>

#include <array>
#include <system_error>

#include "base/encoding.h"
#include "base/file_io.h"
#include "sync/config/settings_dir.h"

namespace varmello::sync {

namespace {

// The user part of a derived username: the relay logs it, so it names the program, not a person.
constexpr const char* kRelayTokenUser = "quendrial";

std::optional<nlohmann::json> read_relay_credentials_file(const std::filesystem::path& dir) {
  auto text = base::read_file(dir / kRelayCredentialsFileName);
  if (!text) return std::nullopt;
  // With exceptions off, bad JSON gives a discarded value, which is not an object and so fails the
  // next check.
  auto json = nlohmann::json::parse(*text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  return json;
}

// Missing, non-string and empty fields all count as absent, so callers have one case to handle.
std::optional<std::string> text_field(const nlohmann::json& json, const char* name) {
  auto found = json.find(name);
  if (found == json.end() || !found->is_string()) return std::nullopt;
  auto text = found->get<std::string>();
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

net::RelayCredentials relay_token_credentials(const std::string& token,
                                              std::chrono::system_clock::time_point expiry) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(expiry.time_since_epoch()).count();
  net::RelayCredentials credentials;
  // The expiry is in whole Unix seconds: 1700000000 gives "1700000000:quendrial". The password is
  // computed over this exact text, so the username must be final before the HMAC.
  credentials.username = std::to_string(seconds) + ":" + kRelayTokenUser;
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
  unsigned length = 0;
  HMAC(EVP_sha1(), token.data(), static_cast<int>(token.size()),
       reinterpret_cast<const unsigned char*>(credentials.username.data()),
       credentials.username.size(), digest.data(), &length);
  // The buffer has room for the largest digest, but SHA-1 fills only 20 bytes; encoding past
  // `length` would change the password.
  credentials.password = base::base64_encode(std::span<const std::uint8_t>(digest.data(), length));
  return credentials;
}

std::optional<net::RelayCredentials> load_relay_credentials_in(const std::filesystem::path& dir) {
  auto json = read_relay_credentials_file(dir);
  if (!json) return std::nullopt;
  if (auto token = text_field(*json, "token")) {
    return relay_token_credentials(
        *token, std::chrono::system_clock::now() + kRelayTokenCredentialLifetime);
  }
  auto username = text_field(*json, "username");
  auto found = json->find("password");
  // The password skips text_field because an empty one is accepted, while an empty username is
  // not.
  if (!username || found == json->end() || !found->is_string()) return std::nullopt;
  return net::RelayCredentials{*username, found->get<std::string>()};
}

RelayCredentialKind stored_relay_credential_kind_in(const std::filesystem::path& dir) {
  auto json = read_relay_credentials_file(dir);
  if (!json) return RelayCredentialKind::none;
  // The token is tested first, in the same order as the loader; otherwise a token would be
  // reported as a password, since loading succeeds for it too.
  if (text_field(*json, "token")) return RelayCredentialKind::token;
  if (load_relay_credentials_in(dir)) return RelayCredentialKind::password;
  return RelayCredentialKind::none;
}

std::optional<net::RelayCredentials> load_relay_credentials(const Environment& env) {
  auto dir = config_dir(env);
  if (!dir) return std::nullopt;
  return load_relay_credentials_in(*dir);
}

base::Result<void> save_relay_credentials_in(const std::filesystem::path& dir,
                                             const net::RelayCredentials& credentials) {
  auto path = dir / kRelayCredentialsFileName;
  if (credentials.username.empty()) {
    std::error_code ignored;
    // The error_code overload doesn't throw, and removing a file that isn't there is no error, so
    // clearing twice works.
    std::filesystem::remove(path, ignored);
    return base::ok();
  }
  // The ordered type keeps the username ahead of the password in the file.
  nlohmann::ordered_json json{{"username", credentials.username},
                              {"password", credentials.password}};
  return base::write_file_atomic(path, json.dump(2) + "\n", base::FileMode::private_0600);
}

base::Result<void> save_relay_token_in(const std::filesystem::path& dir, const std::string& token) {
  // Empty credentials take the removal branch, so an empty token clears whichever kind was stored.
  if (token.empty()) return save_relay_credentials_in(dir, {});
  nlohmann::ordered_json json{{"token", token}};
  return base::write_file_atomic(dir / kRelayCredentialsFileName, json.dump(2) + "\n",
                                 base::FileMode::private_0600);
}

}  // namespace varmello::sync
