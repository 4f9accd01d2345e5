// A profile document from another machine (an exported file, a cloud copy, a history snapshot)
// imported as the profile import does it: the document read, its super-app snapshot merged
// into a real vault, and the rest applied under the document's own sync mask to a profile
// file and its workspace and locale folders in a scratch folder. What the import saved must
// read back from its file, what the reader accepted must survive its own writer, and no file
// named after the document's ids may stand outside the profile's folders.

#include <cstdlib>
#include <string>
#include <system_error>

#include "base/json.h"
#include "fuzz/fuzz_support.h"
#include "profile/import_apply.h"
#include "profile/profile_document.h"
#include "profile/profile_store.h"
#include "vault/superapp/snapshot_import.h"
#include "vault/vault_manager.h"

namespace {

namespace fs = std::filesystem;
using namespace varmello;

vault::VaultManager& import_vault() {
  static vault::VaultManager opened = [] {
    auto made = vault::VaultManager::open(fuzz::scratch_dir() / "vault");
    if (!made) std::abort();
    return std::move(*made);
  }();
  return opened;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto incoming = profile::parse_profile_document(fuzz::as_text(data, size));
  if (!incoming) return 0;
  if (!profile::parse_profile_document(base::json::to_json(*incoming))) std::abort();

  if (incoming->sections.superapp_snapshot) {
    (void)vault::import_superapp_snapshot(import_vault(), *incoming->sections.superapp_snapshot);
    incoming->sections.superapp_snapshot.reset();
  }

  const fs::path folder = fuzz::scratch_dir() / "profile";
  std::error_code error;
  fs::remove_all(folder, error);
  const profile::ImportPaths paths{folder / "workspaces", folder / "locales",
                                   folder / "vurad-profile.json"};
  auto saved = profile::apply_profile_import_sync(paths, *incoming, incoming->sync_mask);
  if (saved && !profile::read_profile_file(paths.profile_path)) std::abort();
  // The workspace and locale files are named after ids the document brings: none may land
  // outside their folders.
  for (const auto& entry : fs::directory_iterator(fuzz::scratch_dir(), error)) {
    if (entry.path() != folder && entry.path().filename() != "vault") std::abort();
  }
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.path() != paths.workspaces_dir && entry.path() != paths.locales_dir &&
        !entry.path().filename().string().starts_with(paths.profile_path.filename().string())) {
      std::abort();
    }
  }
  return 0;
}
