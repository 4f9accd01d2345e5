#include "vault/privacy/containers.h"

#include <sys/stat.h>

#include <system_error>

#include "base/encoding.h"
#include "base/file_io.h"
#include "base/ids.h"
#include "base/path_within.h"
#include "base/syscall.h"
#include "base/text.h"
#include "base/walled_folders.h"
#include "crypto/blake3.h"
#include "crypto/secure_memory.h"
#include "vault/db/record_rows.h"
#include "vault/labels.h"
#include "vault/privacy/device_keys.h"

namespace varmello::vault {
namespace {

constexpr std::string_view kFallbackName = "asset.bin";

// Wipes a whole-file buffer when the operation ends, whatever the outcome.
struct WipedText {
  std::string text;
  ~WipedText() { crypto::secure_zero(text); }
};

std::string container_aad(std::string_view id, std::string_view name, std::string_view digest) {
  std::string aad(kPqContainerAadLabel);
  aad.append(id).append(":").append(name).append(":").append(digest);
  return aad;
}

std::string original_name_of(const std::filesystem::path& source) {
  std::string name = source.filename().string();
  if (name.empty() || !base::is_valid_utf8(name)) return std::string(kFallbackName);
  return name;
}

std::string_view as_text(crypto::ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Inserts the row with full synchronisation when the source is to be deleted next: in WAL mode
// with synchronous = NORMAL a commit can be lost to a power cut, and the source must not go
// before its container is durably recorded.
base::Result<void> insert_row(db::Connection& connection, const VaultContainerMetaDto& meta,
                              SourceFile source_file) {
  const bool durable = source_file == SourceFile::remove;
  if (durable) TRY(connection.execute_batch("PRAGMA synchronous = FULL"));
  auto inserted = db::execute_record(
      connection,
      "INSERT INTO vault_containers (id, label, original_name, original_path, original_size, "
      "original_blake3, container_path, container_size, pq_alg, pq_key_id, created_at_ms) "
      "VALUES (:id, :label, :original_name, :original_path, :original_size, :original_blake3, "
      ":container_path, :container_size, :pq_alg, :pq_key_id, :created_at_ms)",
      meta);
  if (durable) {
    auto restored = connection.execute_batch("PRAGMA synchronous = NORMAL");
    if (inserted && !restored) return restored;
  }
  return inserted;
}

// Whether `path` names the vault folder or a file inside it (links resolved, a tail still to be
// created folded as the kernel will resolve it). Those files are the catalog, the key files and
// the containers themselves: opening a container over one, or removing one after sealing it,
// would destroy the vault.
bool is_in_vault_folder(const VaultManager& vault, const std::filesystem::path& path) {
  const std::filesystem::path target = base::canonical_or_normal(path).lexically_normal();
  // By identity too: under a second mount of a folder that holds the vault its files have
  // another canonical path.
  return base::WalledFolders({vault.vault_dir()}).holds(target);
}

// The path an open writes: its folder in canonical form (links resolved, a tail still to be made
// with its ".." folded), so that the folders made for it and the rename are those of the path
// the walls judged. Made as written, "missing/../x" would first make "missing", wherever it
// lies, though the kernel alone would never reach "x" through it. The final name is kept as
// given (a link there is replaced, not followed); a path that ends in "/", "." or ".." names a
// folder and stays one, so that writing a file there fails as before.
std::filesystem::path open_target(const std::filesystem::path& destination) {
  const std::filesystem::path name = destination.filename();
  if (name.empty() || name == "." || name == "..") {
    return base::canonical_or_normal(destination).lexically_normal() / "";
  }
  if (!destination.has_parent_path()) return destination;
  return base::canonical_or_normal(destination.parent_path()).lexically_normal() / name;
}

}  // namespace

base::Result<VaultContainerMetaDto> seal_file_to_vault_container(
    VaultManager& vault, const std::filesystem::path& source, std::optional<std::string_view> label,
    SourceFile source_file) {
  HybridPqKeypair keypair = TRY(device_hybrid_pq_keypair(vault));
  const std::string source_text = base::path_to_text(source);
  if (source_file == SourceFile::remove && is_in_vault_folder(vault, source)) {
    return base::Error::permission("Refusing to remove a file of the vault folder: " + source_text);
  }
  auto status = base::sys::stat(source);
  if (!status) {
    return base::Error::not_found("Source file not found: " + source_text)
        .with_cause(status.error());
  }
  if (!S_ISREG(status->st_mode)) {
    return base::Error::invalid("Container source must be a regular file: " + source_text);
  }
  const auto size = static_cast<std::uint64_t>(status->st_size);
  if (size > kMaxContainerSourceBytes) {
    return base::Error::invalid("File exceeds 128 MiB container limit (" + std::to_string(size) +
                                " bytes)");
  }
  WipedText contents{TRY(base::read_file_limited(source, kMaxContainerSourceBytes))};
  crypto::ByteView bytes = crypto::byte_view(contents.text);

  VaultContainerMetaDto meta;
  meta.id = base::new_prefixed_id("vc_");
  meta.original_name = original_name_of(source);
  std::string_view trimmed_label = label ? base::trim_white_space(*label) : std::string_view();
  meta.label = trimmed_label.empty() ? meta.original_name : std::string(trimmed_label);
  meta.original_path = source_text;
  meta.original_size = bytes.size();
  meta.original_blake3 = base::hex_encode(crypto::blake3(bytes));

  VaultContainerBlob sealed = TRY(encode_vault_container_blob(
      keypair, container_aad(meta.id, meta.original_name, meta.original_blake3), bytes));
  const std::filesystem::path folder = vault.vault_dir() / kContainersFolderName;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    return base::Error::io("create " + base::path_to_text(folder) + ": " + error.message());
  }
  const std::filesystem::path container = folder / (meta.id + std::string(kContainerExtension));
  // Flushed, renamed and the folder flushed: the container is on disk before its row is stored
  // and before the source may be deleted.
  TRY(base::write_file_atomic_via(container, folder / (meta.id + ".qvvault.tmp"),
                                  as_text(sealed.blob), base::FileMode::private_0600));
  meta.container_path = base::path_to_text(container);
  meta.container_size = sealed.blob.size();
  meta.pq_alg = sealed.envelope.alg;
  meta.pq_key_id = sealed.envelope.key_id;
  meta.created_at_ms = vault.now_ms();
  {
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::vault_core));
    TRY(insert_row(lock.connection(), meta, source_file));
  }
  if (source_file == SourceFile::remove) {
    std::error_code ignored;
    std::filesystem::remove(source, ignored);
  }
  return meta;
}

base::Result<VaultContainerOpenDto> open_vault_container_to_path(
    VaultManager& vault, std::string_view id, const std::filesystem::path& destination) {
  HybridPqKeypair keypair = TRY(device_hybrid_pq_keypair(vault));
  const std::filesystem::path target = open_target(destination);
  if (is_in_vault_folder(vault, destination) || is_in_vault_folder(vault, target)) {
    return base::Error::permission("Refusing to write an opened container into the vault folder: " +
                                   base::path_to_text(destination));
  }
  std::optional<VaultContainerMetaDto> stored;
  {
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::vault_core));
    stored = TRY(db::query_record<VaultContainerMetaDto>(
        lock.connection(),
        "SELECT original_name, original_blake3, container_path FROM vault_containers "
        "WHERE id = ?1",
        id));
  }
  if (!stored) return base::Error::not_found("Encrypted container not found: " + std::string(id));
  const std::string& original_name = stored->original_name;
  const std::string& original_blake3 = stored->original_blake3;
  const std::string& container_path = stored->container_path;
  auto blob = base::read_file(container_path);
  if (!blob) {
    return base::Error::not_found("Missing encrypted container file: " + container_path)
        .with_cause(blob.error());
  }
  crypto::SecretBuffer plaintext = TRY(decode_vault_container_blob(
      keypair, crypto::byte_view(container_aad(id, original_name, original_blake3)),
      crypto::byte_view(*blob)));
  const std::string digest = base::hex_encode(crypto::blake3(plaintext.view()));
  if (digest != original_blake3) {
    return base::Error::invalid("Vault container BLAKE3 integrity mismatch (expected " +
                                original_blake3 + ", got " + digest + ")");
  }
  if (target.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    if (error) {
      return base::Error::io("create " + base::path_to_text(target.parent_path()) + ": " +
                             error.message());
    }
  }
  TRY(base::write_file_atomic_via(target,
                                  std::filesystem::path(target).replace_extension("qvopen.tmp"),
                                  as_text(plaintext.view())));
  VaultContainerOpenDto opened;
  opened.id = std::string(id);
  opened.dest_path = base::path_to_text(destination);
  opened.bytes_written = plaintext.size();
  opened.blake3 = digest;
  return opened;
}

base::Result<std::vector<VaultContainerMetaDto>> list_vault_containers(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::vault_core));
  return db::query_records<VaultContainerMetaDto>(
      lock.connection(),
      "SELECT id, label, original_name, original_path, original_size, original_blake3, "
      "container_path, container_size, pq_alg, pq_key_id, created_at_ms FROM vault_containers "
      "ORDER BY created_at_ms DESC, rowid DESC");
}

base::Result<bool> delete_vault_container(VaultManager& vault, std::string_view id) {
  std::optional<std::string> container_path;
  {
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::vault_core));
    auto stored = TRY(db::query_record<VaultContainerMetaDto>(
        lock.connection(), "SELECT container_path FROM vault_containers WHERE id = ?1", id));
    if (stored) container_path = std::move(stored->container_path);
    TRY(lock.connection().execute("DELETE FROM vault_containers WHERE id = ?1", id));
  }
  if (!container_path) return false;
  std::error_code ignored;
  std::filesystem::remove(*container_path, ignored);
  return true;
}

}  // namespace varmello::vault
