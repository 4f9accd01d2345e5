#pragma once
// The job queue's stored records: jobs with their shards, the requests that create a job and an
// enclave, the credit ledger summary and the confidential-enclave register.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace varmello::vault {

inline std::string default_job_type() { return "photo_ai_batch"; }
inline std::string default_dist_mode() { return "own_machines"; }
inline std::string default_pq_scheme() { return "mlkem768_x25519_blake3_chacha20"; }
inline std::string default_enclave_provider() { return "quendrial_eu_enclave"; }
inline std::string default_enclave_region() { return "EU-DE"; }
inline std::string default_max_sens() { return "restricted"; }

struct QueueShardDto {
  std::string id;
  std::string job_id;
  std::uint32_t shard_index = 0;
  std::string input_ref;
  std::string payload_commitment_hash;
  std::string pq_envelope_id;
  std::string assigned_node_id;
  std::string assigned_node_name;
  bool is_community_worker = false;
  std::string status;
  std::string result_summary;
  double reward_credits = 0;
  std::uint64_t updated_at_ms = 0;
};
VARMELLO_RECORD(QueueShardDto, JREQ(id), JREQ(job_id), JREQ(shard_index), JREQ(input_ref),
                JREQ(payload_commitment_hash), JREQ(pq_envelope_id), JREQ(assigned_node_id),
                JREQ(assigned_node_name), JREQ(is_community_worker), JREQ(status),
                JREQ(result_summary), JREQ(reward_credits), JREQ(updated_at_ms));

struct QueueJobDto {
  std::string id;
  std::string title;
  std::string job_type;
  std::string distribution_mode;
  std::string encryption_scheme;
  bool zero_knowledge_blind = false;
  std::string source_folder_uri;
  std::string output_folder_uri;
  std::string model_id;
  std::string params_json;
  std::uint32_t total_shards = 0;
  std::uint32_t completed_shards = 0;
  std::string status;
  double estimated_credits = 0;
  double settled_credits = 0;
  std::vector<QueueShardDto> shards;
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
};
VARMELLO_RECORD(QueueJobDto, JREQ(id), JREQ(title), JREQ(job_type), JREQ(distribution_mode),
                JREQ(encryption_scheme), JREQ(zero_knowledge_blind), JREQ(source_folder_uri),
                JREQ(output_folder_uri), JREQ(model_id), JREQ(params_json), JREQ(total_shards),
                JREQ(completed_shards), JREQ(status), JREQ(estimated_credits),
                JREQ(settled_credits), JREQ(shards), JREQ(created_at_ms), JREQ(updated_at_ms));

struct CreateQueueJobReq {
  std::string title;
  std::string job_type = default_job_type();
  std::string distribution_mode = default_dist_mode();
  std::string encryption_scheme = default_pq_scheme();
  bool zero_knowledge_blind = true;
  std::string source_folder_uri;
  std::string output_folder_uri;
  std::string model_id;
  std::uint32_t shard_count = 4;
  std::vector<std::string> shard_inputs;
  double reward_per_shard = 2.5;
};
VARMELLO_RECORD(CreateQueueJobReq, JREQ(title), JDEF(job_type), JDEF(distribution_mode),
                JDEF(encryption_scheme), JDEF(zero_knowledge_blind), JDEF(source_folder_uri),
                JDEF(output_folder_uri), JDEF(model_id), JDEF(shard_count), JDEF(shard_inputs),
                JDEF(reward_per_shard));

// One shard handed to a worker.
struct QueueShardAssignment {
  std::string shard_id;
  std::string node_id;
  std::string node_name;
  bool is_community_worker = false;
};

struct VuradCreditEntryDto {
  std::string id;
  std::string direction;
  double amount = 0;
  std::string job_id;
  std::string shard_id;
  std::string node_name;
  std::string note;
  std::uint64_t created_at_ms = 0;
};
VARMELLO_RECORD(VuradCreditEntryDto, JREQ(id), JREQ(direction), JREQ(amount), JREQ(job_id),
                JREQ(shard_id), JREQ(node_name), JREQ(note), JREQ(created_at_ms));

struct VuradCreditSummaryDto {
  double balance = 0;
  double earned_total = 0;
  double spent_total = 0;
  double escrow_held = 0;
  std::vector<VuradCreditEntryDto> entries;
};
VARMELLO_RECORD(VuradCreditSummaryDto, JREQ(balance), JREQ(earned_total), JREQ(spent_total),
                JREQ(escrow_held), JREQ(entries));

struct ConfidentialEnclaveDto {
  std::string id;
  std::string name;
  std::string provider;
  std::string region;
  std::string endpoint_url;
  std::string attestation_hash;
  std::string pq_key_id;
  std::string mlkem768_ek_hex;
  std::string x25519_pk_hex;
  bool ram_only_zero_retention = true;
  std::string max_sensitivity;
  double hourly_vad_rate = 0;
  bool enabled = true;
  std::uint64_t verified_at_ms = 0;
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
};
VARMELLO_RECORD(ConfidentialEnclaveDto, JREQ(id), JREQ(name), JREQ(provider), JREQ(region),
                JREQ(endpoint_url), JREQ(attestation_hash), JREQ(pq_key_id),
                JREQ(mlkem768_ek_hex), JREQ(x25519_pk_hex), JREQ(ram_only_zero_retention),
                JREQ(max_sensitivity), JREQ(hourly_vad_rate), JREQ(enabled),
                JREQ(verified_at_ms), JREQ(created_at_ms), JREQ(updated_at_ms));

struct UpsertConfidentialEnclaveReq {
  std::optional<std::string> id;
  std::string name;
  std::string provider = default_enclave_provider();
  std::string region = default_enclave_region();
  std::string endpoint_url;
  std::string attestation_hash;
  std::string pq_key_id;
  std::string mlkem768_ek_hex;
  std::string x25519_pk_hex;
  bool ram_only_zero_retention = true;
  std::string max_sensitivity = default_max_sens();
  double hourly_vad_rate = 4.0;
  bool enabled = true;
};
VARMELLO_RECORD(UpsertConfidentialEnclaveReq, JREQ(id), JREQ(name), JDEF(provider),
                JDEF(region), JDEF(endpoint_url), JDEF(attestation_hash), JDEF(pq_key_id),
                JDEF(mlkem768_ek_hex), JDEF(x25519_pk_hex), JDEF(ram_only_zero_retention),
                JDEF(max_sensitivity), JDEF(hourly_vad_rate), JDEF(enabled));

struct EnclaveAttestationVerifyDto {
  bool ok = true;
  std::string enclave_id;
  std::string pq_alg;
  std::string pq_key_id;
  std::string attestation_hash;
  std::string payload_commitment_hex;
  std::uint64_t ciphertext_bytes = 0;
  std::uint64_t verified_at_ms = 0;
};
VARMELLO_RECORD(EnclaveAttestationVerifyDto, JREQ(ok), JREQ(enclave_id), JREQ(pq_alg),
                JREQ(pq_key_id), JREQ(attestation_hash), JREQ(payload_commitment_hex),
                JREQ(ciphertext_bytes), JREQ(verified_at_ms));

}  // namespace varmello::vault
