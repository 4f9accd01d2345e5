#pragma once
// What one outbound send needs from the service: the vault (channel secrets) and the settings
// that name outside addresses, so tests can point them at loopback.

#include <string>

#include "vault/vault_manager.h"

namespace varmello::connect {

inline constexpr std::string_view kPublicTelegramApiBase = "https://api.telegram.org";

struct DispatchContext {
  vault::VaultManager vault;
  // The Bot API base used when a channel names no endpoint of its own.
  std::string telegram_api_base{kPublicTelegramApiBase};
};

}  // namespace varmello::connect
