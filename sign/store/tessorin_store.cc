#include "sign/store/tessorin_store.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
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
// file is set aside first, with a notice, and the empty store is used; a file that cannot be
// read is an error and is never written over.
base::Result<base::StateFileRead<TessorinStoreFile>> read_store(const fs::path& path) {
  return base::read_state_file<TessorinStoreFile>(path, std::numeric_limits<std::size_t>::max(),
                                                  empty_tessorin_store());
}

// What tells one version of the store file from another: its length and a hash of its text.
// Reading and hashing the text is a small part of parsing it.
struct FileIdentity {
  std::size_t size = 0;
  std::size_t hash = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

FileIdentity identity_of_text(std::string_view text) {
  return FileIdentity{.size = text.size(), .hash = std::hash<std::string_view>{}(text)};
}

std::optional<FileIdentity> identity_of(const fs::path& path) {
  auto text = base::read_file(path);
  if (!text) return std::nullopt;
  return identity_of_text(*text);
}

// The store as last read or written, kept under the store lock: with thousands of envelopes,
// parsing the file again took as long as writing it, on every change and every read. It is used
// only while the file is the very version it came from; any other writer's file is read again.
// `used` tells forget_unused_tessorin_store how long it has lain idle.
struct CachedStore {
  fs::path path;
  FileIdentity identity;
  TessorinStoreFile store;
  std::string unknown_members = "{}";  // the file's keys this version does not know
  std::chrono::steady_clock::time_point used = std::chrono::steady_clock::now();
};

std::optional<CachedStore>& cached_store() {
  static std::optional<CachedStore> cached;
  return cached;
}

// `read_as`: the file's identity before it was read; a file replaced since is not remembered.
void remember(const fs::path& path, const TessorinStoreFile& store,
              std::optional<FileIdentity> read_as, std::string unknown_members) {
  auto identity = identity_of(path);
  if (!identity || (read_as && *read_as != *identity)) {
    cached_store().reset();
    return;
  }
  cached_store() = CachedStore{.path = path,
                               .identity = *identity,
                               .store = store,
                               .unknown_members = std::move(unknown_members)};
}

std::optional<TessorinStoreFile> cached_copy(const fs::path& path) {
  auto& cached = cached_store();
  if (!cached || cached->path != path || identity_of(path) != cached->identity) return std::nullopt;
  cached->used = std::chrono::steady_clock::now();
  return cached->store;
}

base::Result<void> write_store(const fs::path& path, const TessorinStoreFile& store) {
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return base::Error::io(ec.message());
  }
  // Keys another version wrote into the file are written back as they were.
  std::string unknown = "{}";
  if (auto stored = base::read_file(path)) {
    const auto& cached = cached_store();
    if (cached && cached->path == path && cached->identity == identity_of_text(*stored)) {
      unknown = cached->unknown_members;
    } else {
      unknown =
          base::unknown_state_file_members(*stored, base::state_record_keys<TessorinStoreFile>());
    }
  }
  cached_store().reset();
  const std::string text =
      base::with_unknown_state_file_members(base::json::to_json_pretty(store), unknown);
  TRY(base::write_file_atomic_via(path, temporary_path(path), text));
  cached_store() = CachedStore{.path = path,
                               .identity = identity_of_text(text),
                               .store = store,
                               .unknown_members = std::move(unknown)};
  return base::ok();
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
  TessorinStoreFile store;
  std::optional<std::string> notice;
  std::optional<FileIdentity> read_as;
  std::string unknown_members = "{}";
  if (auto cached = cached_copy(path)) {
    store = std::move(*cached);
  } else {
    read_as = identity_of(path);
    auto read = TRY(read_store(path));
    store = std::move(read.value);
    notice = std::move(read.notice);
    unknown_members = std::move(read.unknown_members);
  }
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
  if (seeded && !notice) {
    (void)write_store(path, store);
  } else if (!seeded && !notice && read_as) {
    remember(path, store, read_as, std::move(unknown_members));
  }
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

bool forget_unused_tessorin_store(std::chrono::steady_clock::time_point now,
                                  std::chrono::steady_clock::duration unused) {
  std::optional<CachedStore> forgotten;
  {
    std::lock_guard lock(tessorin_store_lock());
    auto& cached = cached_store();
    if (!cached || now - cached->used < unused) return false;
    forgotten = std::move(cached);
    cached.reset();
  }
  // Its records are freed here, after the lock: a large store is tens of thousands of them.
  forgotten.reset();
  return true;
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
