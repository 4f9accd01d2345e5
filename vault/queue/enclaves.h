#pragma once
// The register of confidential enclaves with their hybrid post-quantum public keys, and the
// sealing probe that proves a stored key can receive an envelope. Nothing here contacts an
// enclave.

#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/queue/queue_records.h"

namespace varmello::vault {

class VaultManager;

// Newest created first.
base::Result<std::vector<ConfidentialEnclaveDto>> list_confidential_enclaves(VaultManager& vault);
// Fails with "Confidential enclave name is required." for a blank name.
base::Result<ConfidentialEnclaveDto> upsert_confidential_enclave(
    VaultManager& vault, UpsertConfidentialEnclaveReq request);
base::Result<bool> delete_confidential_enclave(VaultManager& vault, std::string_view id);
base::Result<EnclaveAttestationVerifyDto> verify_enclave_pq_roundtrip(VaultManager& vault,
                                                                      std::string_view id);

}  // namespace varmello::vault
