#include "sign/store/tessorin_store.h"

#include <limits>
#include <system_error>

#include "base/clock.h"
#include "base/file_io.h"
#include "base/json.h"
#include "base/log.h"
#include "base/state_file.h"
#include "sign/store/store_seeds.h"

namespace varmello::sign::store {

namespace fs = std::filesystem;

namespace {

fs::path temporary_path(const fs::path& store_path) {
  return fs::path(store_path).replace_extension("json.tmp");
}

// The file's store under base/state_file.h's rule: the empty store when it is absent; a damaged
// file (also an object none of whose keys is the store's) is set aside first, with a notice,
// and the empty store is used; a file that cannot be read is an error and is never written over.
base::Result<base::StateFileRead<TessorinStoreFile>> read_store(const fs::path& path) {
  return base::read_state_file<TessorinStoreFile>(path, std::numeric_limits<std::size_t>::max(),
                                                  empty_tessorin_store());
}

base::Result<void> write_store(const fs::path& path, const TessorinStoreFile& store) {
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return base::Error::io(ec.message());
  }
  return base::write_file_atomic_via(path, temporary_path(path), base::json::to_json_pretty(store));
}

}  // namespace

fs::path tessorin_store_path(const fs::path& workspaces_dir) {
  if (workspaces_dir.has_parent_path() && workspaces_dir.parent_path() != workspaces_dir) {
    return workspaces_dir.parent_path() / "tessorin-store.json";
  }
  return workspaces_dir / "tessorin-store.json";
}

TessorinStoreFile empty_tessorin_store() { return TessorinStoreFile{}; }

std::mutex& tessorin_store_lock() {
  static std::mutex lock;
  return lock;
}

base::Result<TessorinStoreFile> read_tessorin_store_locked(const fs::path& workspaces_dir) {
  const fs::path path = tessorin_store_path(workspaces_dir);
  auto read = TRY(read_store(path));
  TessorinStoreFile store = std::move(read.value);
  const std::uint64_t now = base::unix_ms();
  bool seeded = false;
  if (store.providers.empty()) {
    store.providers = default_signing_providers(now);
    seeded = true;
  }
  if (store.templates.empty()) {
    store.templates = default_sign_templates(now);
    seeded = true;
  }
  // A failed seeding write is not reported: the next load seeds again. While a damaged file lies
  // set aside nothing is written until a change: the notice stays until then.
  if (seeded && !read.notice) (void)write_store(path, store);
  return store;
}

TessorinStoreFile load_tessorin_store_locked(const fs::path& workspaces_dir) {
  auto store = read_tessorin_store_locked(workspaces_dir);
  if (store) return std::move(*store);
  base::log_warn("e-signature store not read; an empty store is shown meanwhile",
                 {{"error", store.error()}});
  TessorinStoreFile empty = empty_tessorin_store();
  const std::uint64_t now = base::unix_ms();
  empty.providers = default_signing_providers(now);
  empty.templates = default_sign_templates(now);
  return empty;
}

base::Result<void> save_tessorin_store_locked(const fs::path& workspaces_dir,
                                              const TessorinStoreFile& store) {
  return write_store(tessorin_store_path(workspaces_dir), store);
}

base::Result<TessorinStoreFile> read_tessorin_store(const fs::path& workspaces_dir) {
  std::lock_guard lock(tessorin_store_lock());
  return read_tessorin_store_locked(workspaces_dir);
}

std::optional<std::string> tessorin_store_notice(const fs::path& workspaces_dir) {
  return base::pending_state_file_notice(tessorin_store_path(workspaces_dir));
}

TessorinStoreFile load_tessorin_store(const fs::path& workspaces_dir) {
  std::lock_guard lock(tessorin_store_lock());
  return load_tessorin_store_locked(workspaces_dir);
}

base::Result<void> save_tessorin_store(const fs::path& workspaces_dir,
                                       const TessorinStoreFile& store) {
  std::lock_guard lock(tessorin_store_lock());
  TRY(base::check_state_file_writable<TessorinStoreFile>(tessorin_store_path(workspaces_dir),
                                                         std::numeric_limits<std::size_t>::max()));
  return save_tessorin_store_locked(workspaces_dir, store);
}

}  // namespace varmello::sign::store
