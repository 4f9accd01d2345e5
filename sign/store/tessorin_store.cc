#include "sign/store/tessorin_store.h"

#include <system_error>

#include "base/clock.h"
#include "base/file_io.h"
#include "base/json.h"
#include "base/set_aside.h"
#include "sign/store/store_seeds.h"

namespace varmello::sign::store {

namespace fs = std::filesystem;

namespace {

fs::path temporary_path(const fs::path& store_path) {
  return fs::path(store_path).replace_extension("json.tmp");
}

// The file's store; nothing when it is absent; the empty store after setting a damaged file
// aside. `writable` turns false when a damaged file could not be moved away: it must not be
// written over.
TessorinStoreFile read_store(const fs::path& path, bool& writable) {
  writable = true;
  std::error_code ec;
  if (!fs::exists(path, ec)) return empty_tessorin_store();
  auto text = base::read_file(path);
  base::Result<TessorinStoreFile> parsed =
      text ? base::json::from_json<TessorinStoreFile>(*text)
           : base::Result<TessorinStoreFile>(std::move(text).error());
  if (parsed) return std::move(*parsed);
  if (!base::set_damaged_file_aside(path, parsed.error().message())) writable = false;
  return empty_tessorin_store();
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

TessorinStoreFile load_tessorin_store_locked(const fs::path& workspaces_dir) {
  const fs::path path = tessorin_store_path(workspaces_dir);
  bool writable = true;
  TessorinStoreFile store = read_store(path, writable);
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
  // A failed seeding write is not reported: the next load seeds again.
  if (seeded && writable) (void)write_store(path, store);
  return store;
}

base::Result<void> save_tessorin_store_locked(const fs::path& workspaces_dir,
                                              const TessorinStoreFile& store) {
  return write_store(tessorin_store_path(workspaces_dir), store);
}

TessorinStoreFile load_tessorin_store(const fs::path& workspaces_dir) {
  std::lock_guard lock(tessorin_store_lock());
  return load_tessorin_store_locked(workspaces_dir);
}

base::Result<void> save_tessorin_store(const fs::path& workspaces_dir,
                                       const TessorinStoreFile& store) {
  std::lock_guard lock(tessorin_store_lock());
  return save_tessorin_store_locked(workspaces_dir, store);
}

}  // namespace varmello::sign::store
