#include "vault/quendrial_auth.h"

#include <mutex>
#include <system_error>

#include "base/file_io.h"
#include "base/state_file.h"
#include "base/syscall.h"
#include "base/text.h"
#include "vault/vault_manager.h"
#include "vault/vault_shared_internal.h"

namespace varmello::vault {

namespace fs = std::filesystem;

std::string default_scopes() { return "openid profile email offline_access"; }

QuendrialAuthConfig get_quendrial_auth(VaultManager& vault) {
  auto read =
      base::read_state_file<QuendrialAuthConfig>(vault.vault_dir() / kQuendrialAuthFileName);
  if (!read) return QuendrialAuthConfig{};
  return std::move(read->value);
}

base::Result<QuendrialAuthConfig> set_quendrial_auth(VaultManager& vault,
                                                     QuendrialAuthConfig config) {
  std::error_code error;
  fs::create_directories(vault.vault_dir(), error);
  if (error) {
    return base::system_error("create directory " + base::path_to_text(vault.vault_dir()),
                              error.value());
  }
  const fs::path path = vault.vault_dir() / kQuendrialAuthFileName;
  // Each write goes through a temporary file of its own; one at a time in this process, so
  // that the last call is the one that stays.
  std::lock_guard<std::mutex> one_writer(vault.shared_state().auth_file_mutex);
  // A file that cannot be read now is kept; a damaged one is set aside first; keys of another
  // version are written back.
  TRY(base::save_state_file(path, config));
  return config;
}

}  // namespace varmello::vault
