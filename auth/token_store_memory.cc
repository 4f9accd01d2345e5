#include "auth/token_store.h"

namespace varmello::auth {

// A C++ mutex cannot be left poisoned (a throwing holder releases it on unwinding), so the
// "MemoryTokenStore lock poisoned" failure of a poisoning runtime has no counterpart here.

base::Result<std::optional<SecretText>> MemoryTokenStore::get_refresh_token(
    std::string_view account) {
  std::lock_guard lock(mutex_);
  auto found = tokens_.find(account);
  if (found == tokens_.end()) return std::optional<SecretText>();
  return std::optional<SecretText>(found->second);
}

base::Result<void> MemoryTokenStore::set_refresh_token(std::string_view account,
                                                       std::string_view token) {
  std::lock_guard lock(mutex_);
  auto found = tokens_.find(account);
  if (found != tokens_.end()) {
    found->second = SecretText(std::string(token));  // the old token is wiped
  } else {
    tokens_.emplace(std::string(account), SecretText(std::string(token)));
  }
  return {};
}

base::Result<void> MemoryTokenStore::delete_refresh_token(std::string_view account) {
  std::lock_guard lock(mutex_);
  auto found = tokens_.find(account);
  if (found != tokens_.end()) tokens_.erase(found);  // SecretText wipes on destruction
  return {};
}

}  // namespace varmello::auth
