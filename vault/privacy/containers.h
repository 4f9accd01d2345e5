#pragma once
// Sealed file containers: a regular file of at most 128 MiB read whole, sealed to the device's
// hybrid post-quantum key (device_keys.h) and written as "<id>.qvvault" in the vault's
// "containers" folder, with a row in `vault_containers`. Listed, opened back to any path with a
// BLAKE3 check against the digest taken at sealing, and deleted. The associated data binds each
// container to its id, name and digest.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "vault/vault_manager.h"

namespace varmello::vault {

inline constexpr std::string_view kContainersFolderName = "containers";
inline constexpr std::string_view kContainerExtension = ".qvvault";
inline constexpr std::uint64_t kMaxContainerSourceBytes = 134'217'728;  // 128 MiB

// One container row as the interface sees it.
struct VaultContainerMetaDto {
  std::string id;  // "vc_" and 32 lower-case hex digits
  std::string label;
  std::string original_name;
  std::string original_path;
  std::uint64_t original_size = 0;
  std::string original_blake3;
  std::string container_path;
  std::uint64_t container_size = 0;
  std::string pq_alg;
  std::string pq_key_id;
  std::uint64_t created_at_ms = 0;
};
VARMELLO_RECORD(VaultContainerMetaDto, JREQ(id), JREQ(label), JREQ(original_name),
                JREQ(original_path), JREQ(original_size), JREQ(original_blake3),
                JREQ(container_path), JREQ(container_size), JREQ(pq_alg), JREQ(pq_key_id),
                JREQ(created_at_ms));

struct VaultContainerOpenDto {
  std::string id;
  std::string dest_path;
  std::uint64_t bytes_written = 0;
  bool blake3_verified = true;  // a mismatch is an error, never a result
  std::string blake3;
};
VARMELLO_RECORD(VaultContainerOpenDto, JREQ(id), JREQ(dest_path), JREQ(bytes_written),
                JREQ(blake3_verified), JREQ(blake3));

// What sealing does with the source file once the container is stored.
enum class SourceFile { keep, remove };

// Seals `source` (symbolic links followed) into a new container. With SourceFile::remove the
// source is deleted only once the container file and its row are on disk.
base::Result<VaultContainerMetaDto> seal_file_to_vault_container(
    VaultManager& vault, const std::filesystem::path& source, std::optional<std::string_view> label,
    SourceFile source_file);

// Decrypts container `id` (used as given) to `destination`, replacing any file there.
base::Result<VaultContainerOpenDto> open_vault_container_to_path(
    VaultManager& vault, std::string_view id, const std::filesystem::path& destination);

// Every container, newest first. Needs no key.
base::Result<std::vector<VaultContainerMetaDto>> list_vault_containers(VaultManager& vault);

// Removes the row, then the file; false when there was no row. Needs no key.
base::Result<bool> delete_vault_container(VaultManager& vault, std::string_view id);

}  // namespace varmello::vault
