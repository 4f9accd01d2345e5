#pragma once
// What every copy of a VaultManager shares besides the four cells: the clock and the locks that
// keep concurrent writers of one vault file apart.

#include <mutex>

#include "base/clock.h"

namespace varmello::vault {

struct VaultShared {
  base::Clock* clock = nullptr;  // null: base::default_clock()
  std::mutex init_mutex;         // one `init` at a time: exactly one of two racing set-ups wins
  std::mutex seal_key_mutex;     // one creation of "connect_seal.key"
  std::mutex auth_file_mutex;    // one writer of "quendrial-auth.json"
  std::mutex prefs_file_mutex;   // one writer of "vault-prefs.json"
};

}  // namespace varmello::vault
