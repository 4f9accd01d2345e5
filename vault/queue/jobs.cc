/*
 * Creates a queue job with its shards and escrow hold, and reads jobs and shard pages back.
 * Creation settles the inputs, reward and scheme, seals each input to a commitment in memory, and
 * only then locks the database and writes the job, its shards and, for a network job, one ledger
 * row in a single transaction. The slow sealing therefore does not hold the lock, and an error on
 * the way leaves no partial job. The job reader works on a connection its caller has already
 * locked, so creation can use it before committing; the shard pager takes the lock itself.
 */
#include "vault/queue/jobs.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/ids.h"
#include "base/text.h"
#include "crypto/blake3.h"
#include "crypto/secure_memory.h"
#include "vault/db/record_rows.h"
#include "vault/db/row_count.h"
#include "vault/labels.h"
#include "vault/privacy/device_keys.h"
#include "vault/privacy/pq_envelope.h"
#include "vault/queue/ledger_internal.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

constexpr std::string_view kNetworkMode = "vurad_network";
constexpr std::uint32_t kMaxGeneratedShards = 32;
// Used when the request's reward is zero, negative or not a number.
constexpr double kDefaultReward = 2.5;
// The most credits one network job may hold in escrow. The ledger is summed on every read and
// never corrected: a hold that overflowed to infinity (two shards of 1e308 each), or holds whose
// sum did, would turn the balance into a number JSON cannot carry for good.
constexpr double kMaxJobCredits = 1'000'000'000.0;

constexpr std::string_view kSelectJob =
    "SELECT id, title, job_type, distribution_mode, encryption_scheme, zero_knowledge_blind, "
    "source_folder_uri, output_folder_uri, model_id, params_json, total_shards, "
    "completed_shards, status, estimated_credits, settled_credits, created_at_ms, updated_at_ms "
    "FROM queue_jobs WHERE id=?1";
constexpr std::string_view kSelectShards =
    "SELECT id, job_id, shard_index, input_ref, payload_commitment_hash, pq_envelope_id, "
    "assigned_node_id, assigned_node_name, is_community_worker, status, result_summary, "
    "reward_credits, updated_at_ms FROM queue_shards WHERE job_id=?1 ORDER BY shard_index ASC "
    "LIMIT ?2 OFFSET ?3";

std::string two_digits(std::uint32_t k) {
  return k < 10 ? "0" + std::to_string(k) : std::to_string(k);
}

// Inputs given in the request win over shard_count and are not capped. Otherwise names are
// generated: a count of 0 becomes 1 and 40 becomes 32, so two digits are enough for the names to
// sort as text.
std::vector<std::string> shard_inputs_of(const CreateQueueJobReq& request) {
  if (!request.shard_inputs.empty()) return request.shard_inputs;
  std::uint32_t count = request.shard_count == 0 ? 1 : request.shard_count;
  if (count > kMaxGeneratedShards) count = kMaxGeneratedShards;
  std::string folder = request.source_folder_uri;
  // Judged before the slashes are stripped: for "/" the folder ends up empty yet still counts as
  // given, which yields "/batch_01" rather than "shard-batch-01".
  const bool no_folder = base::trim_white_space(folder).empty();
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  std::vector<std::string> inputs;
  for (std::uint32_t k = 1; k <= count; ++k) {
    inputs.push_back(no_folder ? "shard-batch-" + two_digits(k)
                               : folder + "/batch_" + two_digits(k));
  }
  return inputs;
}

// The device's key while the vault is unlocked; otherwise a key pair derived from the job id,
// whose private half is wiped at once. Anyone who knows the job id can derive that key, so a
// commitment made with it binds the input but hides nothing from such a party.
HybridPqPublicKeyDto sealing_key_for(VaultManager& vault, std::string_view job_id) {
  if (auto device = device_hybrid_pq_public_key(vault)) return std::move(*device);
  crypto::Blake3Digest seed =
      crypto::blake3_derive_key(kQueueFallbackWorkerContext, crypto::byte_view(job_id));
  HybridPqPublicKeyDto key = HybridPqKeypair::derive_from_seed(seed).public_dto();
  crypto::secure_zero(seed);
  return key;
}

struct QueueShardCount {
  std::uint64_t total_shards = 0;
};
VARMELLO_RECORD(QueueShardCount, JREQ(total_shards));

struct ShardRow;
base::Result<void> seal_shards(std::vector<ShardRow>& shards, const std::string& job_id, bool plain,
                               const HybridPqPublicKeyDto& key);

// One row for queue_shards. The field names match the named parameters of the INSERT in
// create_queue_job, so the two must change together.
struct ShardRow {
  std::string id;
  std::string job_id;
  std::uint32_t shard_index = 0;
  std::string input_ref;
  std::string payload_commitment_hash;
  std::string pq_envelope_id;
  bool is_community_worker = false;
  double reward_credits = 0;
  std::uint64_t updated_at_ms = 0;
};
VARMELLO_RECORD(ShardRow, JREQ(id), JREQ(job_id), JREQ(shard_index), JREQ(input_ref),
                JREQ(payload_commitment_hash), JREQ(pq_envelope_id), JREQ(is_community_worker),
                JREQ(reward_credits), JREQ(updated_at_ms));

// One shard's commitment: a hash of the input for plain jobs, else the input sealed for the key.
base::Result<void> seal_shard(ShardRow& row, const std::string& job_id, bool plain,
                              const HybridPqPublicKeyDto& key) {
  // The job id and index enter both forms, which ties a commitment to its place in the job. For
  // job "qjob_1", index 0 and input "in", the plain hash covers "qjob_1:0:in".
  const std::string index = std::to_string(row.shard_index);
  if (plain) {
    row.payload_commitment_hash =
        crypto::to_hex(crypto::blake3(job_id + ":" + index + ":" + row.input_ref));
    return {};
  }
  const std::string aad = std::string(kQueueShardAadLabel) + job_id + ":" + index;
  auto envelope = TRY(seal_hybrid_pq_envelope(key, aad, crypto::byte_view(row.input_ref)));
  // The envelope is dropped here and its commitment kept. The envelope id reuses the first 16 hex
  // digits of that commitment; a plain shard leaves it empty.
  row.payload_commitment_hash = std::move(envelope.payload_commitment_hex);
  row.pq_envelope_id = "qvpq_mlkem768_" + row.payload_commitment_hash.substr(0, 16);
  return {};
}

// Every shard sealed; a job of many given inputs spreads the work over the machine's cores
// (each seal is a post-quantum key encapsulation, about a third of a millisecond). The first
// failure, in shard order, is the answer.
base::Result<void> seal_shards(std::vector<ShardRow>& shards, const std::string& job_id, bool plain,
                               const HybridPqPublicKeyDto& key) {
  constexpr std::size_t kShardsPerThread = 256;
  // Whole groups of 256 decide the thread count: 511 shards give 1 and run serially, 512 give 2,
  // and 1500 give 5 if there are that many cores. hardware_concurrency() may report 0, hence the
  // floor of 1.
  const std::size_t wanted = shards.size() / kShardsPerThread;
  const std::size_t threads =
      std::min<std::size_t>(wanted, std::max(1u, std::thread::hardware_concurrency()));
  if (threads <= 1) {
    for (ShardRow& row : shards) TRY(seal_shard(row, job_id, plain, key));
    return {};
  }
  // One slot per worker: each thread writes its own, so no lock is needed.
  std::vector<std::optional<base::Error>> failures(threads);
  {
    // The inner scope matters: leaving it destroys the jthreads, which joins them, so the failures
    // are read only after the workers have finished.
    std::vector<std::jthread> workers;
    workers.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        // Contiguous slices: slice t holds shards [t*n/threads, (t+1)*n/threads).
        const std::size_t begin = t * shards.size() / threads;
        // With 1000 shards and 3 threads the slices are [0, 333), [333, 666) and [666, 1000):
        // multiplying before dividing leaves no gap and no overlap.
        const std::size_t end = (t + 1) * shards.size() / threads;
        for (std::size_t i = begin; i < end; ++i) {
          auto sealed = seal_shard(shards[i], job_id, plain, key);
          if (!sealed) {
            failures[t] = std::move(sealed).error();
            return;
          }
        }
      });
    }
  }
  // A worker stops at its first failure, the lowest failing index of its slice. As the slices
  // follow shard order, the first filled slot holds the first failure of the whole job.
  for (auto& failure : failures) {
    if (failure) return std::move(*failure);
  }
  return {};
}

}  // namespace

// Returns an empty optional, not an error, for an unknown id. It takes no lock and opens no
// transaction, so it also sees the uncommitted rows of a transaction on the same connection.
base::Result<std::optional<QueueJobDto>> read_queue_job_by_id(db::Connection& connection,
                                                              std::string_view job_id,
                                                              std::uint64_t shard_limit) {
  auto job = TRY(db::query_record<QueueJobDto>(connection, kSelectJob, job_id));
  if (!job) return std::optional<QueueJobDto>{};
  job->shards = TRY(db::query_records<QueueShardDto>(
      connection, kSelectShards, job_id, db::row_count_value(shard_limit), std::int64_t{0}));
  return job;
}

base::Result<std::optional<QueueShardsSlice>> list_queue_job_shards_slice(VaultManager& vault,
                                                                          std::string_view job_id,
                                                                          std::uint64_t offset,
                                                                          std::uint64_t limit) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  // The total comes from the job's own row, which also tells an unknown job (no value) from an
  // offset past the end (an empty page with the total).
  auto total = TRY(db::query_record<QueueShardCount>(
      connection, "SELECT total_shards FROM queue_jobs WHERE id=?1", job_id));
  if (!total) return std::optional<QueueShardsSlice>{};
  QueueShardsSlice slice{.total = total->total_shards};
  slice.shards = TRY(db::query_records<QueueShardDto>(
      connection, kSelectShards, job_id, db::row_count_value(limit), db::row_count_value(offset)));
  return slice;
}

base::Result<QueueJobDto> create_queue_job(VaultManager& vault, CreateQueueJobReq request) {
  std::string title(base::trim_white_space(request.title));
  if (title.empty()) return base::Error::invalid("A feladat címe kötelező.");
  const std::vector<std::string> inputs = shard_inputs_of(request);
  const std::size_t count = inputs.size();
  const double reward = request.reward_per_shard > 0 ? request.reward_per_shard : kDefaultReward;
  // Compared exactly: " vurad_network" with a leading space is not a network job and books no
  // credits.
  const bool network = request.distribution_mode == kNetworkMode;
  const double estimated = network ? static_cast<double>(count) * reward : 0.0;
  // Written as a negated <= so that NaN would be refused as well as infinity. Four shards at 2.5e8
  // make exactly 1e9 and pass; four at 3e8 do not.
  if (!(estimated <= kMaxJobCredits)) {
    return base::Error::invalid(
        "A feladat jutalma túl nagy: legfeljebb 1000000000 Zozuz Kredit (job reward too large).");
  }
  const std::string job_id = base::new_prefixed_id("qjob_");
  // Case and outer spaces do not matter here. Any scheme other than "none", a blank one included,
  // becomes the default post-quantum scheme.
  const bool plain =
      base::ascii_lowercase(base::trim_white_space(request.encryption_scheme)) == "none";
  const std::string scheme = plain ? "none" : default_pq_scheme();
  const HybridPqPublicKeyDto key = sealing_key_for(vault, job_id);

  // Seal before taking the lock: the sealing is the costly step.
  std::vector<ShardRow> shards;
  shards.reserve(count);
  const std::uint64_t now = vault.now_ms();
  for (std::size_t i = 0; i < count; ++i) {
    shards.push_back({.id = base::new_prefixed_id("qsh_"),
                      .job_id = job_id,
                      .shard_index = static_cast<std::uint32_t>(i),
                      .input_ref = inputs[i],
                      .is_community_worker = network,
                      .reward_credits = network ? reward : 0.0,
                      .updated_at_ms = now});
  }
  // Fills in the commitments and envelope ids left empty above; a failure returns before anything
  // is written.
  TRY(seal_shards(shards, job_id, plain, key));

  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  auto transaction = TRY(db::Transaction::begin(connection));
  TRY(connection.execute(
      "INSERT INTO queue_jobs (id, title, job_type, distribution_mode, encryption_scheme, "
      "zero_knowledge_blind, source_folder_uri, output_folder_uri, model_id, params_json, "
      "total_shards, completed_shards, status, estimated_credits, settled_credits, "
      "created_at_ms, updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, '{}', ?10, 0, "
      "'queued', ?11, 0.0, ?12, ?12)",
      job_id, title, request.job_type, request.distribution_mode, scheme,
      request.zero_knowledge_blind, std::string(base::trim_white_space(request.source_folder_uri)),
      std::string(base::trim_white_space(request.output_folder_uri)),
      std::string(base::trim_white_space(request.model_id)), static_cast<std::int64_t>(count),
      estimated, now));
  for (const ShardRow& row : shards) {
    TRY(db::execute_record(
        connection,
        "INSERT INTO queue_shards (id, job_id, shard_index, input_ref, payload_commitment_hash, "
        "pq_envelope_id, assigned_node_id, assigned_node_name, is_community_worker, status, "
        "result_summary, reward_credits, updated_at_ms) VALUES (:id, :job_id, :shard_index, "
        ":input_ref, :payload_commitment_hash, :pq_envelope_id, '', '', :is_community_worker, "
        "'pending', '', :reward_credits, :updated_at_ms)",
        row));
  }
  // The hold covers the shard rewards exactly, as each network shard carries the same reward:
  // three shards at 2.5 hold 7.5.
  if (network && estimated > 0) {
    TRY(insert_ledger_row(connection,
                          {.direction = "escrow_hold",
                           .amount = estimated,
                           .job_id = job_id,
                           .node_name = "Zozuz Network Escrow",
                           .note = "Letétbe helyezett Zozuz Kredit: " + title + " (" +
                                   std::to_string(count) + " db vak-titkosított szelet)",
                           .created_at_ms = now}));
  }
  // Read back inside the transaction: a failure here returns before the commit, so no job is kept
  // that the caller was told had failed.
  auto job = TRY(read_queue_job_by_id(connection, job_id));
  if (!job) return base::Error::internal("Created queue job missing");
  TRY(transaction.commit());
  return std::move(*job);
}

}  // namespace varmello::vault
