#pragma once
// Where the refresh token lives: never in our own files, always behind a TokenStore. The
// desktop program keeps it in the desktop secret service (`OsKeyringStore`, through
// `secret-tool`); the isolated local service keeps it in memory (`MemoryTokenStore`).
// Every operation blocks (a child process, a mutex): call them from the blocking pool only.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "auth/secret_text.h"
#include "base/result.h"

namespace varmello::auth {

class TokenStore {
 public:
  virtual ~TokenStore() = default;
  virtual std::string_view backend_name() const = 0;
  // The token stored for `account` (absent when there is none).
  virtual base::Result<std::optional<SecretText>> get_refresh_token(std::string_view account) = 0;
  virtual base::Result<void> set_refresh_token(std::string_view account,
                                               std::string_view token) = 0;
  // Deleting an account without a token succeeds.
  virtual base::Result<void> delete_refresh_token(std::string_view account) = 0;
};

// The secret service's item attribute "service": the identity service's host name, the same in
// every build so that a token stored by one run is found by the next.
inline constexpr std::string_view kKeyringServiceName = "id.quendrial.app";
inline constexpr std::string_view kKeyringItemLabel = "Quendrial ID Refresh Token";

class OsKeyringStore final : public TokenStore {
 public:
  // `program`: the secret-tool to run (a name looked up on PATH, or a path).
  explicit OsKeyringStore(std::string program = "secret-tool");
  std::string_view backend_name() const override { return "Linux Secret Service"; }
  base::Result<std::optional<SecretText>> get_refresh_token(std::string_view account) override;
  base::Result<void> set_refresh_token(std::string_view account, std::string_view token) override;
  base::Result<void> delete_refresh_token(std::string_view account) override;

 private:
  std::string program_;
};

class MemoryTokenStore final : public TokenStore {
 public:
  MemoryTokenStore() = default;
  std::string_view backend_name() const override { return "In-Memory Test Store"; }
  base::Result<std::optional<SecretText>> get_refresh_token(std::string_view account) override;
  base::Result<void> set_refresh_token(std::string_view account, std::string_view token) override;
  base::Result<void> delete_refresh_token(std::string_view account) override;

 private:
  std::mutex mutex_;
  std::map<std::string, SecretText, std::less<>> tokens_;
};

}  // namespace varmello::auth
