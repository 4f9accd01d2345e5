// The contact import as the service receives it: the JSON body the page sends after reading a
// vCard or CSV file (the page reads those files itself), read as the route reads it and
// imported with deduplication into a real vault, which is emptied of contacts after each input.

#include <cstdlib>

#include "base/json_body.h"
#include "fuzz/fuzz_support.h"
#include "vault/contacts/import.h"
#include "vault/db/sqlite.h"
#include "vault/vault_manager.h"

namespace {

using namespace varmello;

vault::VaultManager& contact_vault() {
  static vault::VaultManager opened = [] {
    auto made = vault::VaultManager::open(fuzz::scratch_dir() / "vault");
    if (!made) std::abort();
    return std::move(*made);
  }();
  return opened;
}

void forget_contacts(vault::VaultManager& vault) {
  auto lock = vault.lock_database(vault::DatabaseUser::storage_module);
  if (!lock || !lock->connection().execute_batch("DELETE FROM contacts; DELETE FROM companies;")) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto request = base::json::read_json_body<vault::ImportContactsBatchReq>(
      "application/json", fuzz::as_text(data, size));
  if (!request) return 0;
  vault::VaultManager& vault = contact_vault();
  (void)vault::import_contacts_batch(vault, std::move(*request));
  forget_contacts(vault);
  return 0;
}
