/*
 * Runs queue jobs through creation, dispatch, completion, pause, retry, deletion and clearing
 * against a vault database, and checks both the returned records and the raw tables. The credit
 * figures rest on the starting credit of 250 that an opened vault's ledger already holds: network
 * jobs take their hold from it, and completions book releases or earnings. Failures are provoked
 * by temporary triggers, so that a rollback can be seen in the row counts. The fixture's clock is
 * advanced by hand where rows should fall into different milliseconds.
 */
#include "vault/queue/jobs.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "crypto/blake3.h"
#include "vault/catalog/catalog_test_support.h"
#include "vault/queue/credits.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

class QueueJobsTest : public testing::VaultTest {};

CreateQueueJobReq network_job(std::uint32_t shards, double reward) {
  return {.title = "Batch",
          .distribution_mode = "vurad_network",
          .shard_count = shards,
          .reward_per_shard = reward};
}

TEST_F(QueueJobsTest, CreationDerivesInputsAndClampsShardCount) {
  auto vault = open_vault();
  EXPECT_EQ(create_queue_job(vault, {.title = "  "}).error().message(), "A feladat címe kötelező.");
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM queue_jobs"), 0);

  struct Case {
    CreateQueueJobReq request;
    std::vector<std::string> inputs;
  };
  // In order: trailing slashes are stripped before the batch name is added; a folder of spaces
  // counts as none; a count of 0 still makes one shard; given inputs override the count, so 5 is
  // ignored for two inputs.
  std::vector<Case> cases{
      {{.title = "a", .source_folder_uri = "/data/in//", .shard_count = 3},
       {"/data/in/batch_01", "/data/in/batch_02", "/data/in/batch_03"}},
      {{.title = "b", .source_folder_uri = "  ", .shard_count = 2},
       {"shard-batch-01", "shard-batch-02"}},
      {{.title = "c", .shard_count = 0}, {"shard-batch-01"}},
      {{.title = "d", .shard_count = 5, .shard_inputs = {"x", "y"}}, {"x", "y"}},
  };
  for (auto& [request, inputs] : cases) {
    SCOPED_TRACE(request.title);
    auto job = create_queue_job(vault, request).value();
    EXPECT_TRUE(testing::has_shape(job.id, "qjob_hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh"));
    EXPECT_EQ(job.status, "queued");
    EXPECT_EQ(job.total_shards, inputs.size());
    ASSERT_EQ(job.shards.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      EXPECT_EQ(job.shards[i].input_ref, inputs[i]);
      EXPECT_EQ(job.shards[i].shard_index, i);
      EXPECT_EQ(job.shards[i].status, "pending");
    }
  }
  // Generated shards stop at 32; a given list has no such cap, as the test with 1500 inputs shows.
  EXPECT_EQ(create_queue_job(vault, {.title = "e", .shard_count = 40}).value().total_shards, 32u);
}

TEST_F(QueueJobsTest, CommitmentsFollowTheScheme) {
  auto vault = open_vault();
  // Padding and capitals in the scheme are accepted, and it is stored as "none".
  auto plain =
      create_queue_job(vault, {.title = "p", .encryption_scheme = " NONE ", .shard_inputs = {"in"}})
          .value();
  EXPECT_EQ(plain.encryption_scheme, "none");
  EXPECT_EQ(plain.shards[0].pq_envelope_id, "");
  EXPECT_EQ(plain.shards[0].payload_commitment_hash,
            crypto::to_hex(crypto::blake3(plain.id + ":0:in")));

  // Locked vault: the stand-in key seals; two equal inputs still get distinct commitments.
  auto sealed = create_queue_job(
                    vault, {.title = "s", .encryption_scheme = "aes", .shard_inputs = {"in", "in"}})
                    .value();
  // An unknown scheme such as "aes" is not an error: the job is sealed and stored under the
  // default scheme.
  EXPECT_EQ(sealed.encryption_scheme, "mlkem768_x25519_blake3_chacha20");
  for (const auto& shard : sealed.shards) {
    EXPECT_TRUE(testing::has_shape(shard.payload_commitment_hash, std::string(64, 'h')));
    EXPECT_EQ(shard.pq_envelope_id, "qvpq_mlkem768_" + shard.payload_commitment_hash.substr(0, 16));
  }
  EXPECT_NE(sealed.shards[0].payload_commitment_hash, sealed.shards[1].payload_commitment_hash);
}

// A job of many given inputs is sealed on several threads: every shard still gets its own
// commitment, in the order and with the input it was given.
TEST_F(QueueJobsTest, ManyGivenInputsAreEachSealedInOrder) {
  auto vault = open_vault();
  CreateQueueJobReq request{.title = "many", .encryption_scheme = "aes"};
  // 1500 / 256 gives 5, so up to five threads share the work, 300 shards each; a machine reporting
  // a single core seals them serially.
  for (int i = 0; i < 1500; ++i) request.shard_inputs.push_back("/in/" + std::to_string(i));
  auto job = create_queue_job(vault, request).value();
  ASSERT_EQ(job.shards.size(), 1500u);
  std::set<std::string> commitments;
  for (std::size_t i = 0; i < job.shards.size(); ++i) {
    const auto& shard = job.shards[i];
    EXPECT_EQ(shard.shard_index, i);
    EXPECT_EQ(shard.input_ref, "/in/" + std::to_string(i));
    ASSERT_TRUE(testing::has_shape(shard.payload_commitment_hash, std::string(64, 'h'))) << i;
    EXPECT_EQ(shard.pq_envelope_id, "qvpq_mlkem768_" + shard.payload_commitment_hash.substr(0, 16));
    commitments.insert(shard.payload_commitment_hash);
  }
  EXPECT_EQ(commitments.size(), 1500u);
}

TEST_F(QueueJobsTest, NetworkJobHoldsEscrowAndBooksEachShardOnce) {
  auto vault = open_vault();
  // The leading space makes the mode differ from "vurad_network", so this job is not a network job
  // and holds no credits.
  auto own = create_queue_job(
                 vault, {.title = "o", .distribution_mode = " vurad_network", .shard_count = 3})
                 .value();
  EXPECT_EQ(own.estimated_credits, 0);
  EXPECT_FALSE(own.shards[0].is_community_worker);

  clock().advance(std::chrono::milliseconds(1));
  auto job = create_queue_job(vault, network_job(3, 0)).value();
  // Reward 0 turns into the default 2.5, and 3 * 2.5 = 7.5 goes into escrow, leaving 242.5 of the
  // starting 250.
  EXPECT_EQ(job.estimated_credits, 7.5);
  EXPECT_EQ(job.shards[0].reward_credits, 2.5);
  EXPECT_TRUE(job.shards[0].is_community_worker);
  auto summary = get_vurad_credit_summary(vault).value();
  EXPECT_EQ(summary.balance, 250 - 7.5);
  EXPECT_EQ(summary.escrow_held, 7.5);
  EXPECT_EQ(summary.entries[0].note,
            "Letétbe helyezett Zozuz Kredit: Batch (3 db vak-titkosított szelet)");

  // With worker_is_self false the shard's 2.5 is released from escrow and counted as settled; the
  // job stays "running" while shards remain.
  auto after = complete_queue_shard(vault, job.id, job.shards[0].id, "done", false).value();
  EXPECT_EQ(after.status, "running");
  EXPECT_EQ(after.completed_shards, 1u);
  EXPECT_EQ(after.settled_credits, 2.5);
  // A repeated completion replaces the summary and books nothing.
  after = complete_queue_shard(vault, job.id, job.shards[0].id, "again", false).value();
  EXPECT_EQ(after.settled_credits, 2.5);
  EXPECT_EQ(after.shards[0].result_summary, "again");
  EXPECT_EQ(query_int(vault,
                      "SELECT COUNT(*) FROM vurad_credit_ledger WHERE "
                      "direction='escrow_release'"),
            1);
  EXPECT_EQ(query_text(vault,
                       "SELECT node_name FROM vurad_credit_ledger WHERE "
                       "direction='escrow_release'"),
            "Zozuz Worker");
  // With worker_is_self true the shard books an earn row instead. The filter on job_id leaves out
  // the starting credit, which belongs to no job.
  complete_queue_shard(vault, job.id, job.shards[1].id, "", true).value();
  EXPECT_EQ(query_text(vault,
                       "SELECT node_name FROM vurad_credit_ledger WHERE direction='earn' "
                       "AND job_id <> ''"),
            "Saját gép");
  after = complete_queue_shard(vault, job.id, job.shards[2].id, "", false).value();
  EXPECT_EQ(after.status, "completed");
  // Two shards were done by other workers: 2 * 2.5 = 5 is settled and spent, and 7.5 - 5 = 2.5 is
  // still held. Earned is the starting 250 plus 2.5 for the own machine's shard.
  EXPECT_EQ(after.settled_credits, 5.0);
  summary = get_vurad_credit_summary(vault).value();
  EXPECT_EQ(summary.spent_total, 5.0);
  EXPECT_EQ(summary.escrow_held, 2.5);
  EXPECT_EQ(summary.earned_total, 252.5);

  // A shard id is looked up within the named job, so an existing shard of another job is not
  // found.
  EXPECT_EQ(complete_queue_shard(vault, job.id, own.shards[0].id, "", false).error().message(),
            "Shard " + own.shards[0].id + " not found");
}

// A network job's escrow is bounded: a total reward that overflows (or that, summed with other
// holds, would) is refused before anything is written, so the balance stays a number.
TEST_F(QueueJobsTest, AnOverflowingRewardIsRefusedAndTheBalanceStaysANumber) {
  auto vault = open_vault();
  struct Case {
    std::uint32_t shards;
    double reward;
  };
  // The three cases exceed the bound in different ways: 2 * 1e308 overflows to infinity, 1e308 is
  // finite but huge, and 4 * 3e8 = 1.2e9 is an ordinary number slightly too large.
  for (const Case& refused : {Case{2, 1e308}, Case{1, 1e308}, Case{4, 3e8}}) {
    SCOPED_TRACE(refused.reward);
    auto job = create_queue_job(vault, network_job(refused.shards, refused.reward));
    ASSERT_FALSE(job.has_value()) << job->estimated_credits;
    EXPECT_EQ(job.error().message(),
              "A feladat jutalma túl nagy: legfeljebb 1000000000 Zozuz Kredit (job reward too "
              "large).");
  }
  // Nothing of the refused jobs is written.
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM queue_jobs"), 0);
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM vurad_credit_ledger"), 1);
  auto summary = get_vurad_credit_summary(vault).value();
  EXPECT_EQ(summary.balance, 250);

  // At the bound, and for a job off the network (which books nothing), the job is made.
  EXPECT_EQ(create_queue_job(vault, network_job(4, 2.5e8)).value().estimated_credits, 1e9);
  // The bound applies to the escrow total, which is 0 off the network, so even a huge reward per
  // shard passes.
  EXPECT_EQ(create_queue_job(vault, {.title = "own", .shard_count = 2, .reward_per_shard = 1e308})
                .value()
                .estimated_credits,
            0);
  summary = get_vurad_credit_summary(vault).value();
  EXPECT_EQ(summary.balance, 250 - 1e9);
  EXPECT_EQ(summary.escrow_held, 1e9);
}

TEST_F(QueueJobsTest, PauseResumeRetryDispatchDeleteAndClear) {
  auto vault = open_vault();
  auto job = create_queue_job(vault, {.title = "j", .shard_count = 3}).value();
  // Sets up three different shards for the pause below: shard 0 untouched, shard 1 assigned, shard
  // 2 completed.
  job = assign_queue_shards(vault, job.id, {{job.shards[1].id, "n1", "Node", false}}).value();
  EXPECT_EQ(job.status, "dispatched");
  complete_queue_shard(vault, job.id, job.shards[2].id, "", false).value();

  EXPECT_EQ(set_queue_job_status(vault, job.id, "Paused").error().message(),
            "Nem támogatott feladat-sor állapot: Paused");
  EXPECT_EQ(set_queue_job_status(vault, "qjob_x", "paused").error().message(),
            "Queue job not found");
  auto paused = set_queue_job_status(vault, job.id, " paused ").value();
  EXPECT_EQ(paused.status, "paused");
  // Pausing takes the unfinished shards with it, assigned or not, and leaves the completed one
  // alone.
  EXPECT_EQ(paused.shards[0].status, "paused");
  EXPECT_EQ(paused.shards[1].status, "paused");
  EXPECT_EQ(paused.shards[2].status, "completed");
  auto resumed = set_queue_job_status(vault, job.id, "queued").value();
  // Resuming puts the assigned shard back to pending, yet keeps the node's name.
  EXPECT_EQ(resumed.shards[1].status, "pending");
  EXPECT_EQ(resumed.shards[1].assigned_node_name, "Node");

  auto retried = retry_queue_job(vault, job.id).value();
  EXPECT_EQ(retried.status, "queued");
  // Retry keeps finished work: the completed shard still counts.
  EXPECT_EQ(retried.completed_shards, 1u);
  EXPECT_EQ(assign_queue_shards(vault, "qjob_x", {}).error().message(),
            "Queue job qjob_x not found");

  // A later millisecond makes this job the most recently updated, so it must come first in the
  // list.
  clock().advance(std::chrono::milliseconds(1));
  auto done = create_queue_job(vault, {.title = "k", .shard_count = 1}).value();
  complete_queue_shard(vault, done.id, done.shards[0].id, "", false).value();
  auto jobs = list_queue_jobs(vault).value();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].id, done.id);
  // Clearing removes the finished job alone, which leaves the other to delete; a second delete
  // answers false instead of failing.
  EXPECT_EQ(clear_completed_queue_jobs(vault).value(), 1u);
  EXPECT_TRUE(delete_queue_job(vault, job.id).value());
  EXPECT_FALSE(delete_queue_job(vault, job.id).value());
  EXPECT_TRUE(list_queue_jobs(vault).value().empty());
}

// A statement that fails part-way through an operation leaves the tables as they were: no job
// without all its shards or its escrow row, no completed shard without its ledger row or recount.
// Deleting a job keeps the credit rows booked for it.
TEST_F(QueueJobsTest, AFailurePartWayLeavesNothingHalfWritten) {
  auto vault = open_vault();
  // A fingerprint of the tables: rows of jobs, shards and ledger, completed shards, and the jobs'
  // own counts. Comparing it before and after a failure reveals a leftover write.
  auto rows = [&] {
    return std::vector<std::int64_t>{
        query_int(vault, "SELECT COUNT(*) FROM queue_jobs"),
        query_int(vault, "SELECT COUNT(*) FROM queue_shards"),
        query_int(vault, "SELECT COUNT(*) FROM vurad_credit_ledger"),
        query_int(vault, "SELECT COUNT(*) FROM queue_shards WHERE status='completed'"),
        query_int(vault, "SELECT COALESCE(SUM(completed_shards), 0) FROM queue_jobs")};
  };
  auto job = create_queue_job(vault, network_job(2, 1.0)).value();
  const auto before = rows();

  // Index 2 is the third shard, so the job row and two shards are already inserted when the
  // failure hits; the rollback has to remove all three.
  exec(vault,
       "CREATE TRIGGER fail_third_shard BEFORE INSERT ON queue_shards WHEN NEW.shard_index = 2 "
       "BEGIN SELECT RAISE(ABORT, 'shard refused'); END;");
  EXPECT_FALSE(create_queue_job(vault, network_job(3, 1.0)).has_value());
  EXPECT_EQ(rows(), before);
  exec(vault, "DROP TRIGGER fail_third_shard");

  // Here the ledger insert fails, so the shard's completed status and the job's recount must not
  // survive without it.
  exec(vault,
       "CREATE TRIGGER fail_release BEFORE INSERT ON vurad_credit_ledger WHEN "
       "NEW.direction = 'escrow_release' BEGIN SELECT RAISE(ABORT, 'ledger refused'); END;");
  EXPECT_FALSE(complete_queue_shard(vault, job.id, job.shards[0].id, "done", false).has_value());
  EXPECT_EQ(rows(), before);
  // The counts above do not cover the job's status, so it is checked by itself.
  EXPECT_EQ(query_text(vault, "SELECT status FROM queue_jobs WHERE id='" + job.id + "'"), "queued");
  exec(vault, "DROP TRIGGER fail_release");

  auto done = complete_queue_shard(vault, job.id, job.shards[0].id, "done", false).value();
  EXPECT_EQ(done.settled_credits, 1.0);
  EXPECT_TRUE(delete_queue_job(vault, job.id).value());
  // The two rows are the job's escrow hold and the release for its first shard.
  EXPECT_EQ(
      query_int(vault, "SELECT COUNT(*) FROM vurad_credit_ledger WHERE job_id='" + job.id + "'"),
      2);
}

// Ledger entries booked within one millisecond keep the order they were booked in, newest first,
// and the bounded list (80 entries) keeps the newest: here 26 groups of three escrow holds
// after the starting credit.
TEST_F(QueueJobsTest, LedgerEntriesOfOneMillisecondListNewestBookedFirst) {
  auto vault = open_vault();
  const std::string starting_credit = get_vurad_credit_summary(vault).value().entries.at(0).id;
  clock().advance(std::chrono::milliseconds(1));
  // 26 * 3 = 78 holds plus the starting credit make 79 entries, which fit in the list of 80, so
  // the whole list can be compared.
  auto holds = testing::make_rows_in_shared_milliseconds(
      clock(), 26, 3, [&](int) { return create_queue_job(vault, network_job(1, 1)).value().id; });
  const auto summary = get_vurad_credit_summary(vault).value();
  std::vector<std::string> booked;
  // Holds are matched by job id, since that is what the callback returns; the starting credit has
  // no job and is matched by its own id.
  for (const auto& entry : summary.entries) {
    booked.push_back(entry.job_id.empty() ? entry.id : entry.job_id);
  }
  auto expected = testing::newest_made_first(std::move(holds));
  expected.push_back(starting_credit);
  EXPECT_EQ(booked, expected);
}

}  // namespace
}  // namespace varmello::vault
